#pragma once
// Shared libraries opened at run time (LoadLibrary/GetProcAddress/FreeLibrary on Windows,
// dlopen/dlsym/dlclose here).

#include <memory>
#include <string>

namespace quintar::platform {

class DynamicLibrary {
public:
  // Opens the library by file name (searched the system's usual way) or by path. Returns null
  // when it cannot be opened; last_error() then says why.
  static std::unique_ptr<DynamicLibrary> open(const std::string &name);

  // The text of the last failure of open(), symbol() or close() on this thread.
  static std::string last_error();

  DynamicLibrary(const DynamicLibrary &) = delete;
  DynamicLibrary &operator=(const DynamicLibrary &) = delete;
  // Closes the library when close() was not called.
  ~DynamicLibrary();

  // Address of an exported symbol, null when the library does not export it.
  void *symbol(const char *name) const;

  template <typename Fn> Fn function(const char *name) const { return reinterpret_cast<Fn>(symbol(name)); }

  // Drops this handle's reference on the library. Returns 0 on success, otherwise a non-zero
  // error code (last_error() has the text). Later calls do nothing and return 0.
  int close();
  // Lets go of the handle without closing it: the library stays loaded for the rest of the
  // process (or until another handle to it is closed). Later calls of close() do nothing.
  void leave_loaded() { handle_ = nullptr; }
  bool is_open() const { return handle_ != nullptr; }

private:
  explicit DynamicLibrary(void *handle) : handle_(handle) {}
  void *handle_;
};

// The folder of the loaded binary (the program or a shared library) that holds address (a
// function or object of it), as the system loaded it (a link is not followed), without a
// trailing '/'. For code linked into a plug-in: the folder the plug-in was loaded from, wherever
// it is installed. Empty when no loaded binary holds the address.
std::string loaded_binary_folder(const void *address);

// Opens file_name from the folder of the binary that holds address (loaded_binary_folder) and
// from nowhere else: a shipped binary opens the parts it loads on first use only from beside
// itself. Null when it cannot; error (when given) then says which file was looked for where and
// why.
std::unique_ptr<DynamicLibrary> open_beside(const void *address, const std::string &file_name,
                                            std::string *error = nullptr);

// open_beside, then the address of the library's exported symbol; the library then stays loaded
// for the rest of the process. Null when either is missing (error says which and where).
void *symbol_beside(const void *address, const std::string &file_name, const char *symbol,
                    std::string *error = nullptr);

// Keeps the library that holds address (a function or object of it) mapped until the process
// ends, whoever closes it later: for a thread that may still run its code after unload. False
// when the library cannot be found.
bool keep_library_loaded(const void *address);

} // namespace quintar::platform
