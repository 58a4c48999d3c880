// A renderer process inside the calling process, for CefExecuteProcess and for tests.
//
// One JavaScript heap (Duktape) serves every browser and frame; each frame has its own global
// environment with a small prelude: window, CustomEvent, addEventListener, removeEventListener
// and dispatchEvent. Values held from native code (CefV8Value objects and functions) are kept in
// the heap-wide stash. Everything runs on the thread that created the Renderer; only one
// Renderer may exist at a time.
#ifndef CEF_STANDIN_RENDERER_H_
#define CEF_STANDIN_RENDERER_H_

#include <functional>
#include <memory>
#include <string>

#include "include/cef_app.h"
#include "include/cef_v8.h"

namespace cef_standin {

class Renderer {
public:
  // Receives each process message a frame sends (the frame it was sent from, and the target).
  using MessageSink = std::function<void(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                         CefProcessId target, CefRefPtr<CefProcessMessage> message)>;

  // Takes the application's render-process handler (none: pages get only the prelude) and
  // calls its OnWebKitInitialized.
  Renderer(CefRefPtr<CefApp> app, MessageSink sink);
  // Destroys every browser (OnBrowserDestroyed) and drops the handlers' references; values the
  // application still holds stay usable until released.
  ~Renderer();
  Renderer(const Renderer &) = delete;
  Renderer &operator=(const Renderer &) = delete;

  // A browser with a main frame at the URL (OnBrowserCreated, then OnContextCreated).
  CefRefPtr<CefBrowser> CreateBrowser(const std::string &url);
  // A new main frame (replacing the old one and its sub-frames, whose contexts are released) or
  // a sub-frame of the main frame, with a fresh context (OnContextCreated). Null when the
  // browser is not one of this renderer's.
  CefRefPtr<CefFrame> CreateFrame(CefRefPtr<CefBrowser> browser, const std::string &url, bool main);
  CefRefPtr<CefBrowser> GetBrowser(int id);
  // Releases a frame's context (OnContextReleased) and leaves the frame without a usable one, as
  // while a frame navigates away (for tests).
  void ReleaseContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);

  // Delivers a message from the browser process to the frame (null: the main frame); the
  // result of OnProcessMessageReceived.
  bool DeliverMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefProcessMessage> message);

  struct EvalResult {
    bool ok = false;
    CefRefPtr<CefV8Value> value;
    std::string text; // ok: the value as JSON ("undefined" when it has none); else the error
  };
  // Runs page script in the frame's context (for tests).
  EvalResult Eval(CefRefPtr<CefFrame> frame, const std::string &code);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sets what CefCommandLine::GetGlobalCommandLine returns.
void SetGlobalCommandLine(CefRefPtr<CefCommandLine> command_line);

} // namespace cef_standin

#endif
