// The application object and the process entry.
#ifndef CEF_INCLUDE_CEF_APP_H_
#define CEF_INCLUDE_CEF_APP_H_

#include "include/cef_base.h"
#include "include/cef_browser_process_handler.h"
#include "include/cef_command_line.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_scheme.h"

// Not used here; the type exists for the handler signature.
class CefResourceBundleHandler : public virtual CefBaseRefCounted {};

struct CefMainArgs {
  CefMainArgs() = default;
  CefMainArgs(int argc_arg, char **argv_arg) : argc(argc_arg), argv(argv_arg) {}
  int argc = 0;
  char **argv = nullptr;
};

class CefApp : public virtual CefBaseRefCounted {
public:
  virtual void OnBeforeCommandLineProcessing(const CefString &process_type,
                                             CefRefPtr<CefCommandLine> command_line)
  {
    (void)process_type;
    (void)command_line;
  }
  virtual void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) { (void)registrar; }
  virtual CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() { return nullptr; }
  virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
  virtual CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() { return nullptr; }
};

// Runs a sub-process. Returns -1 at once in the browser process (no "type" switch); in a
// sub-process it runs until the process should end and returns its exit code.
//
// Here a sub-process serves a host over the connected socket whose descriptor the switch
// "host-fd" names (see cef_standin/wire.h): the host creates browsers and frames, delivers
// process messages and ends the run; messages the pages send go to the host.
int CefExecuteProcess(const CefMainArgs &args, CefRefPtr<CefApp> application, void *windows_sandbox_info);

// Asks the running message loop to end (CefExecuteProcess then returns 0). Safe from any
// thread, also before the loop runs.
void CefQuitMessageLoop();

#endif
