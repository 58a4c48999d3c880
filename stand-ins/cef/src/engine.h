// The JavaScript heap behind the CefV8* interfaces.
#ifndef CEF_STANDIN_SRC_ENGINE_H_
#define CEF_STANDIN_SRC_ENGINE_H_

#include <duktape.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "include/cef_v8.h"

namespace cef_standin {

class ContextImpl;

// One Duktape heap. Native code keeps JavaScript objects alive through references in the
// heap-wide stash ("refs", keyed by number). Functions made by CefV8Value::CreateFunction carry
// the number of their entry in `functions_` (name, handler, the context they belong to).
class Engine : public std::enable_shared_from_this<Engine> {
public:
  Engine();
  ~Engine();
  Engine(const Engine &) = delete;
  Engine &operator=(const Engine &) = delete;

  // The engine of the live Renderer (main thread only); null when there is none.
  static std::shared_ptr<Engine> Current();
  static void SetCurrent(std::shared_ptr<Engine> engine);

  duk_context *Main() const { return main_; }
  // The Duktape context API calls work on: the one running native code was called from, else
  // the entered context's, else the heap's own.
  duk_context *Ctx() const;

  uint32_t Keep(duk_context *ctx, duk_idx_t idx);
  void Push(duk_context *ctx, uint32_t ref);
  void Drop(uint32_t ref);

  // A CefV8Value for the value at idx (objects are kept by reference).
  CefRefPtr<CefV8Value> Wrap(duk_context *ctx, duk_idx_t idx);
  // Pushes the value (null: undefined).
  void PushValue(duk_context *ctx, const CefRefPtr<CefV8Value> &value);
  // JSON text of the value, "undefined" when it has none (functions, undefined, failures).
  std::string ToJson(const CefRefPtr<CefV8Value> &value);

  void PushFunction(duk_context *ctx, const CefString &name, CefRefPtr<CefV8Handler> handler);

  int AddContext(ContextImpl *context);
  void RemoveContext(int id);
  void Enter(ContextImpl *context);
  bool Exit(ContextImpl *context);
  ContextImpl *CurrentContext() const;

  // Drops every handler reference; functions called later return undefined.
  void Close();

private:
  struct Function {
    CefString name;
    CefRefPtr<CefV8Handler> handler;
    int context = 0;
  };

  static duk_ret_t Trampoline(duk_context *ctx);
  static duk_ret_t Finalize(duk_context *ctx);
  bool RunHandler(duk_context *ctx, uint32_t id, duk_idx_t nargs) noexcept;
  std::string ClassOf(duk_context *ctx, duk_idx_t idx);

  duk_context *main_ = nullptr;
  uint32_t nextRef_ = 1;
  uint32_t nextFunction_ = 1;
  int nextContext_ = 1;
  bool closed_ = false;
  bool destroying_ = false;
  std::map<uint32_t, Function> functions_;
  std::map<int, ContextImpl *> contexts_;
  std::vector<ContextImpl *> entered_;
  std::vector<duk_context *> running_;
};

// The global environment of one frame.
class ContextImpl : public CefV8Context {
public:
  ContextImpl(std::shared_ptr<Engine> engine, CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame);
  ~ContextImpl() override;

  int id() const { return id_; }
  duk_context *thread() const { return thread_; }
  // Releases the browser and frame; the context is no longer valid.
  void Invalidate();

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }
  // The start line is not applied: Duktape numbers lines from 1 in every script.
  bool Eval(const CefString &code, const CefString &script_url, int start_line, CefRefPtr<CefV8Value> &retval,
            CefRefPtr<CefV8Exception> &exception) override;

private:
  std::shared_ptr<Engine> engine_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  duk_context *thread_ = nullptr;
  uint32_t threadRef_ = 0;
  int id_ = 0;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(ContextImpl);
};

} // namespace cef_standin

#endif
