// Browsers and frames of the in-process renderer.
#include "cef_standin/renderer.h"

#include "engine.h"

#include <map>
#include <vector>

namespace cef_standin {
namespace {

// State shared by the renderer and every frame it creates. Frames hold it by shared_ptr, so it
// stays alive as long as any frame does. The destructor sets closed so that frames still
// referenced elsewhere stop forwarding messages.
struct Shared {
  std::shared_ptr<Engine> engine;
  Renderer::MessageSink sink;
  bool closed = false;
};

class BrowserImpl;

// A frame of one browser. It holds strong references to its browser, parent and context until
// Invalidate drops them. Dropping them breaks the cycle with the browser's own list of frames.
class FrameImpl : public CefFrame {
public:
  FrameImpl(std::shared_ptr<Shared> shared, int64 id, std::string url, bool main,
            CefRefPtr<BrowserImpl> browser, CefRefPtr<FrameImpl> parent)
      : shared_(std::move(shared)), id_(id), url_(std::move(url)), main_(main), browser_(browser),
        parent_(parent)
  {
  }

  void SetContext(CefRefPtr<ContextImpl> context) { context_ = context; }
  CefRefPtr<ContextImpl> context() const { return context_; }
  // Detaches the frame from its browser and releases its context.
  void Invalidate()
  {
    // From here on, SendProcessMessage does nothing, and GetBrowser, GetParent and GetV8Context
    // return null.
    valid_ = false;
    // The context is invalidated before the reference is dropped, so anyone still holding it gets
    // false from Eval and Enter and null from GetGlobal.
    if (context_)
      context_->Invalidate();
    context_ = nullptr;
    browser_ = nullptr;
    parent_ = nullptr;
  }

  bool IsValid() override { return valid_; }
  bool IsMain() override { return main_; }
  int64 GetIdentifier() override { return id_; }
  // Frames carry no name, so this is always empty.
  CefString GetName() override { return CefString(); }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefFrame> GetParent() override { return parent_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
  // The result and any exception are discarded. Once the context has been released, this does
  // nothing.
  void ExecuteJavaScript(const CefString &code, const CefString &script_url, int start_line) override
  {
    CefRefPtr<CefV8Value> retval;
    CefRefPtr<CefV8Exception> exception;
    if (context_)
      context_->Eval(code, script_url, start_line, retval, exception);
  }
  void SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

private:
  std::shared_ptr<Shared> shared_;
  int64 id_;
  std::string url_;
  bool main_;
  bool valid_ = true;
  CefRefPtr<BrowserImpl> browser_;
  CefRefPtr<FrameImpl> parent_;
  CefRefPtr<ContextImpl> context_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// Frames are kept in creation order. MakeFrame clears the list for each new main frame, so the
// first entry is always the current main frame.
class BrowserImpl : public CefBrowser {
public:
  explicit BrowserImpl(int id) : id_(id) {}

  std::vector<CefRefPtr<FrameImpl>> &frames() { return frames_; }
  void SetMain(CefRefPtr<FrameImpl> frame) { main_ = frame; }
  // Drops the frames without invalidating them. The renderer's destructor invalidates each frame
  // before calling this.
  void Invalidate()
  {
    valid_ = false;
    main_ = nullptr;
    frames_.clear();
  }

  bool IsValid() override { return valid_; }
  int GetIdentifier() override { return id_; }
  // Identity is by object pointer, not by identifier.
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_; }
  // Linear search. It returns null for unknown ids, including the ids of frames discarded when a
  // new main frame replaced them.
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override
  {
    for (auto &f : frames_)
      if (f->GetIdentifier() == identifier)
        return f;
    return nullptr;
  }
  size_t GetFrameCount() override { return frames_.size(); }
  void GetFrameIdentifiers(std::vector<int64> &identifiers) override
  {
    // The output is cleared first, so it ends up holding exactly the ids of frames_, in creation
    // order.
    identifiers.clear();
    for (auto &f : frames_)
      identifiers.push_back(f->GetIdentifier());
  }

private:
  int id_;
  bool valid_ = true;
  CefRefPtr<FrameImpl> main_;
  std::vector<CefRefPtr<FrameImpl>> frames_;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

CefRefPtr<CefBrowser> FrameImpl::GetBrowser()
{
  return browser_;
}

void FrameImpl::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message)
{
  // A renderer talks to the browser process only.
  if (!valid_ || shared_->closed || target_process != PID_BROWSER || !message || !shared_->sink)
    return;
  // valid_ was checked above, so browser_ is still set here. The sink receives this frame as the
  // sender.
  shared_->sink(browser_, this, target_process, message);
}

} // namespace

// Browsers are keyed by identifier. Both counters start at 1 and only increase, so no browser or
// frame id is reused within one Renderer.
struct Renderer::Impl {
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  CefRefPtr<CefRenderProcessHandler> handler;
  std::map<int, CefRefPtr<BrowserImpl>> browsers;
  int nextBrowser = 1;
  int64 nextFrame = 1;

  // Accepts a browser only if the object stored under its identifier is that same object. A
  // browser from another Renderer that happens to share the id is rejected.
  CefRefPtr<BrowserImpl> Find(const CefRefPtr<CefBrowser> &browser)
  {
    if (!browser)
      return nullptr;
    auto it = browsers.find(browser->GetIdentifier());
    return it != browsers.end() && it->second.get() == browser.get() ? it->second : nullptr;
  }

  // The handler sees the context before it is invalidated. Afterwards the frame's context is null,
  // so a second Release of the same frame skips the callback.
  void Release(const CefRefPtr<BrowserImpl> &browser, const CefRefPtr<FrameImpl> &frame)
  {
    if (handler && frame->context())
      handler->OnContextReleased(browser, frame, frame->context());
    frame->Invalidate();
  }

  // The new frame's context is created in the shared engine, and the frame is appended to the
  // browser's list.
  CefRefPtr<FrameImpl> MakeFrame(const CefRefPtr<BrowserImpl> &browser, const std::string &url, bool main)
  {
    auto &frames = browser->frames();
    if (main) {
      // A new document: the old main frame and its sub-frames go away.
      for (auto &f : frames)
        Release(browser, f);
      frames.clear();
    }
    // Every sub-frame is parented to the main frame at the front of the list, so the tree is only
    // one level deep.
    CefRefPtr<FrameImpl> parent = (!main && !frames.empty()) ? frames.front() : nullptr;
    CefRefPtr<FrameImpl> frame = new FrameImpl(shared, nextFrame++, url, main, browser, parent);
    // The context is built after the frame so that it can refer back to the frame.
    CefRefPtr<ContextImpl> context = new ContextImpl(shared->engine, browser, frame);
    frame->SetContext(context);
    frames.push_back(frame);
    if (main)
      browser->SetMain(frame);
    // OnContextCreated runs with the context entered, so GetCurrentContext returns it and values
    // the handler creates live on this frame's thread.
    if (handler) {
      context->Enter();
      handler->OnContextCreated(browser, frame, context);
      context->Exit();
    }
    return frame;
  }
};

// The engine is made current before any handler callback runs, so OnWebKitInitialized can already
// create values.
Renderer::Renderer(CefRefPtr<CefApp> app, MessageSink sink) : impl_(std::make_unique<Impl>())
{
  impl_->shared->engine = std::make_shared<Engine>();
  impl_->shared->sink = std::move(sink);
  Engine::SetCurrent(impl_->shared->engine);
  if (app)
    impl_->handler = app->GetRenderProcessHandler();
  if (impl_->handler)
    impl_->handler->OnWebKitInitialized();
}

// Frames and their contexts are invalidated without OnContextReleased; then OnBrowserDestroyed is
// called. Setting closed silences frames that outlive the renderer. Close then releases the native
// function handlers, before the current engine is cleared.
Renderer::~Renderer()
{
  for (auto &[id, browser] : impl_->browsers) {
    for (auto &frame : browser->frames())
      frame->Invalidate();
    if (impl_->handler)
      impl_->handler->OnBrowserDestroyed(browser);
    browser->Invalidate();
  }
  impl_->browsers.clear();
  impl_->shared->closed = true;
  impl_->shared->engine->Close();
  impl_->handler = nullptr;
  Engine::SetCurrent(nullptr);
}

// An unknown browser or a null frame is ignored. A released frame stays in the browser's list but
// is no longer valid.
void Renderer::ReleaseContext(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
{
  CefRefPtr<BrowserImpl> found = impl_->Find(browser);
  if (!found || !frame)
    return;
  for (auto &f : found->frames())
    if (f.get() == frame.get())
      impl_->Release(found, f);
}

// OnBrowserCreated runs before the main frame exists, so GetMainFrame returns null inside it.
// Extra info is always null.
CefRefPtr<CefBrowser> Renderer::CreateBrowser(const std::string &url)
{
  CefRefPtr<BrowserImpl> browser = new BrowserImpl(impl_->nextBrowser++);
  impl_->browsers[browser->GetIdentifier()] = browser;
  if (impl_->handler)
    impl_->handler->OnBrowserCreated(browser, nullptr);
  impl_->MakeFrame(browser, url, true);
  return browser;
}

CefRefPtr<CefFrame> Renderer::CreateFrame(CefRefPtr<CefBrowser> browser, const std::string &url, bool main)
{
  CefRefPtr<BrowserImpl> b = impl_->Find(browser);
  if (!b)
    return nullptr;
  // A browser that has no main frame gets one, whatever main says.
  return impl_->MakeFrame(b, url, main || !b->GetMainFrame());
}

CefRefPtr<CefBrowser> Renderer::GetBrowser(int id)
{
  auto it = impl_->browsers.find(id);
  return it == impl_->browsers.end() ? nullptr : it->second;
}

// Returns false if the browser did not come from this renderer, the message is null or there is no
// handler; otherwise it returns the handler's answer. A null frame means the main frame, and the
// source is always reported as PID_BROWSER.
bool Renderer::DeliverMessage(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                              CefRefPtr<CefProcessMessage> message)
{
  CefRefPtr<BrowserImpl> b = impl_->Find(browser);
  if (!b || !message || !impl_->handler)
    return false;
  if (!frame)
    frame = b->GetMainFrame();
  return impl_->handler->OnProcessMessageReceived(b, frame, PID_BROWSER, message);
}

// Fails with "no such frame" when the frame is null or its context has been released. On success
// the text is the value as JSON; on failure it is the exception message, or "failed".
Renderer::EvalResult Renderer::Eval(CefRefPtr<CefFrame> frame, const std::string &code)
{
  EvalResult result;
  CefRefPtr<CefV8Context> context = frame ? frame->GetV8Context() : nullptr;
  if (!context) {
    result.text = "no such frame";
    return result;
  }
  CefRefPtr<CefV8Exception> exception;
  result.ok = context->Eval(code, frame->GetURL(), 1, result.value, exception);
  if (result.ok) {
    // ToJson runs on Engine::Ctx, so entering the context makes the encoding happen on this
    // frame's thread rather than on the main heap.
    context->Enter();
    result.text = impl_->shared->engine->ToJson(result.value);
    context->Exit();
  } else {
    result.text = exception ? exception->GetMessage().ToString() : "failed";
  }
  return result;
}

} // namespace cef_standin
