// A frame of a browser, with its JavaScript context.
#ifndef CEF_INCLUDE_CEF_FRAME_H_
#define CEF_INCLUDE_CEF_FRAME_H_

#include "include/cef_base.h"
#include "include/cef_process_message.h"

// Only declared: GetBrowser returns it by reference-counted pointer, which needs no full
// definition.
class CefBrowser;
class CefV8Context;

class CefFrame : public virtual CefBaseRefCounted {
public:
  virtual bool IsValid() = 0;
  virtual bool IsMain() = 0;
  virtual int64 GetIdentifier() = 0;
  virtual CefString GetName() = 0;
  virtual CefString GetURL() = 0;
  virtual CefRefPtr<CefFrame> GetParent() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  // The frame's own global environment; after Renderer::ReleaseContext the frame is left without a
  // usable one.
  virtual CefRefPtr<CefV8Context> GetV8Context() = 0;
  virtual void ExecuteJavaScript(const CefString &code, const CefString &script_url, int start_line) = 0;
  // The Renderer passes each message sent here to its MessageSink; in a sub-process that sink
  // writes it to the host as a Message frame.
  virtual void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) = 0;
};

#endif
