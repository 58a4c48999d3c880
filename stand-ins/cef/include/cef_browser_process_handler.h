// Callbacks of the browser process.
#ifndef CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
#define CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_

#include "include/cef_base.h"
#include "include/cef_command_line.h"

// Not used here; the type exists for the handler signature.
class CefClient : public virtual CefBaseRefCounted {};

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
  virtual void OnContextInitialized() {}
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) { (void)command_line; }
  virtual void OnScheduleMessagePumpWork(int64 delay_ms) { (void)delay_ms; }
  virtual CefRefPtr<CefClient> GetDefaultClient() { return nullptr; }
};

#endif
