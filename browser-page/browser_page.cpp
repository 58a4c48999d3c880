/*
 * Starts the browser page process. When a parent pid is given, it opens that process and starts a
 * thread that quits the CEF message loop once the parent ends. It then runs CEF with a BrowserApp.
 * After CEF returns, it signals shutdownEvent so the thread can finish, and only then closes the
 * event.
 */
#include "browser_page.hpp"

#include "browser_app.hpp"
#include "parent_watch.hpp"

#include <unistd.h>

#include <cstdio>
#include <system_error>
#include <thread>

int RunBrowserPage(int argc, char **argv)
{
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromArgv(argc, argv);
  const std::string parentPidText = commandLine->GetSwitchValue(kParentPidSwitch).ToString();

  std::thread watch;
  if (!parentPidText.empty()) {
    // A value that is not a 32-bit number names no process: the page then runs unwatched.
    const std::optional<int32_t> parentPid = ParseParentPid(parentPidText);
    // "-5" parses, but it turns negative again as pid_t, so OpenParentProcess refuses it.
    const int parent = parentPid ? OpenParentProcess(static_cast<uint32_t>(*parentPid)) : -1;
    if (parent >= 0 && shutdownEvent.Create()) {
      try {
        watch = std::thread(WatchParentProcess, parent, CefQuitMessageLoop);
      } catch (const std::system_error &e) {
        fprintf(stderr, "browser page: running without a parent watch: %s\n", e.what());
      }
    }
    // Only a started thread takes ownership of the handle; otherwise it is closed here.
    if (parent >= 0 && !watch.joinable())
      close(parent);
  }

  CefRefPtr<BrowserApp> app(new BrowserApp);
  CefMainArgs mainArgs(argc, argv);
  const int result = CefExecuteProcess(mainArgs, app, nullptr);

  // Signalling wakes the thread from its poll or ends its grace wait, so the join does not hang.
  if (watch.joinable()) {
    shutdownEvent.Signal();
    watch.join();
  }
  shutdownEvent.Close();
  app = nullptr;
  commandLine = nullptr;
  return result;
}
