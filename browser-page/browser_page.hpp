// Start-up and shut-down of the browser page process.
#pragma once

// Runs the process: reads "parent_pid", watches that process, runs CEF with a BrowserApp and
// returns CEF's result as the exit code.
int RunBrowserPage(int argc, char **argv);
