# Module tests come with the module's own test file.
