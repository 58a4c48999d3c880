// CefV8Context and CefV8Value over Duktape.
#include "engine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cef_standin {
namespace {

// Property keys made with this are hidden symbols, which script cannot reach by ordinary property
// names.
#define CEF_KEY(x) DUK_HIDDEN_SYMBOL(x)

// The engine used by the static CefV8Value and CefV8Context factories. Renderer sets it on
// construction and clears it on destruction.
std::shared_ptr<Engine> g_current;

// What every frame's global environment starts with: the window and its event target.
constexpr const char kPrelude[] = R"JS(
(function (g) {
  var listeners = {};
  g.window = g;
  function CustomEvent(type, init) {
    if (arguments.length < 1)
      throw new TypeError("CustomEvent: the event type is required");
    init = (init === undefined || init === null) ? {} : init;
    this.type = String(type);
    this.detail = init.detail === undefined ? null : init.detail;
    this.bubbles = !!init.bubbles;
    this.cancelable = !!init.cancelable;
    this.defaultPrevented = false;
    this.target = null;
    this.currentTarget = null;
  }
  CustomEvent.prototype.preventDefault = function () {
    if (this.cancelable)
      this.defaultPrevented = true;
  };
  g.CustomEvent = CustomEvent;
  g.addEventListener = function (type, listener) {
    if (typeof listener !== "function")
      return;
    var list = listeners[type] || (listeners[type] = []);
    if (list.indexOf(listener) < 0)
      list.push(listener);
  };
  g.removeEventListener = function (type, listener) {
    var list = listeners[type];
    var at = list ? list.indexOf(listener) : -1;
    if (at >= 0)
      list.splice(at, 1);
  };
  g.dispatchEvent = function (event) {
    if (event === null || typeof event !== "object" || typeof event.type !== "string")
      throw new TypeError("dispatchEvent: not an event");
    event.target = g;
    event.currentTarget = g;
    var list = (listeners[event.type] || []).slice();
    for (var i = 0; i < list.length; i++) {
      try {
        list[i].call(g, event);
      } catch (e) {
        // A failing listener does not stop the others.
      }
    }
    return !event.defaultPrevented;
  };
})(this);
)JS";

// Duktape's fatal error handler. The heap cannot continue after a fatal error, so the process
// aborts.
void Fatal(void *, const char *msg)
{
  fprintf(stderr, "cef: JavaScript engine failure: %s\n", msg ? msg : "");
  abort();
}

// Runs under duk_safe_call so that a throwing getter, setter or proxy never unwinds through
// native frames.
duk_ret_t GetProp(duk_context *ctx, void *)
{
  // Replaces the key at index 1 with the looked-up value, leaving one result for duk_safe_call.
  duk_get_prop(ctx, 0); // [obj key] -> [obj value]
  return 1;
}
duk_ret_t HasProp(duk_context *ctx, void *)
{
  duk_push_boolean(ctx, duk_has_prop(ctx, 0));
  return 1;
}
duk_ret_t DelProp(duk_context *ctx, void *)
{
  duk_push_boolean(ctx, duk_del_prop(ctx, 0));
  return 1;
}
duk_ret_t DefProp(duk_context *ctx, void *udata)
{
  // udata points to the flags built in SetValue. The call consumes key and value, and no result is
  // returned.
  duk_def_prop(ctx, 0, *static_cast<duk_uint_t *>(udata)); // [obj key value]
  return 0;
}
duk_ret_t JsonEncode(duk_context *ctx, void *)
{
  // Follows JSON.stringify. Undefined and functions encode to undefined rather than a string,
  // which ToJson turns into "undefined".
  duk_json_encode(ctx, 0);
  return 1;
}

class ExceptionImpl : public CefV8Exception {
public:
  ExceptionImpl(std::string message, std::string resource)
      : message_(std::move(message)), resource_(std::move(resource))
  {
  }
  CefString GetMessage() override { return message_; }
  CefString GetSourceLine() override { return CefString(); }
  CefString GetScriptResourceName() override { return resource_; }
  // Line and source text are not tracked, so these are always 0 and empty.
  int GetLineNumber() override { return 0; }

private:
  std::string message_, resource_;
  IMPLEMENT_REFCOUNTING(ExceptionImpl);
};

// Text of the error at the top of the stack (replaced by its string form).
std::string ErrorText(duk_context *ctx)
{
  // duk_safe_to_string converts in place and catches any error raised by the conversion itself.
  return duk_safe_to_string(ctx, -1);
}

// Primitive values are copied into C++ fields. Objects are held by a reference number in the heap
// stash's refs table, which keeps the object alive until this wrapper is destroyed.
class ValueImpl : public CefV8Value {
public:
  enum class Kind { Undefined, Null, Bool, Number, String, Object };

  explicit ValueImpl(Kind kind) : kind_(kind) {}
  ~ValueImpl() override
  {
    // Only object values carry an engine. Deleting the stash entry lets the heap collect the
    // object.
    if (engine_ && ref_)
      engine_->Drop(ref_);
  }

  static CefRefPtr<ValueImpl> Number(double d)
  {
    CefRefPtr<ValueImpl> v = new ValueImpl(Kind::Number);
    v->d_ = d;
    return v;
  }
  static CefRefPtr<ValueImpl> String(std::string s)
  {
    CefRefPtr<ValueImpl> v = new ValueImpl(Kind::String);
    v->s_ = std::move(s);
    return v;
  }
  static CefRefPtr<ValueImpl> Bool(bool b)
  {
    CefRefPtr<ValueImpl> v = new ValueImpl(Kind::Bool);
    v->b_ = b;
    return v;
  }
  static CefRefPtr<ValueImpl> Object(std::shared_ptr<Engine> engine, uint32_t ref, bool function, bool array,
                                     bool date)
  {
    CefRefPtr<ValueImpl> v = new ValueImpl(Kind::Object);
    v->engine_ = std::move(engine);
    v->ref_ = ref;
    v->function_ = function;
    v->array_ = array;
    v->date_ = date;
    return v;
  }

  // Leaves exactly one value on ctx: either a primitive rebuilt from its copy or the kept object
  // fetched by its reference.
  void PushTo(duk_context *ctx)
  {
    switch (kind_) {
    case Kind::Undefined:
      duk_push_undefined(ctx);
      break;
    case Kind::Null:
      duk_push_null(ctx);
      break;
    case Kind::Bool:
      duk_push_boolean(ctx, b_);
      break;
    case Kind::Number:
      duk_push_number(ctx, d_);
      break;
    case Kind::String:
      duk_push_lstring(ctx, s_.data(), s_.size());
      break;
    case Kind::Object:
      engine_->Push(ctx, ref_);
      break;
    }
  }

  bool IsValid() override { return true; }
  bool IsUndefined() override { return kind_ == Kind::Undefined; }
  bool IsNull() override { return kind_ == Kind::Null; }
  bool IsBool() override { return kind_ == Kind::Bool; }
  // Whole numbers in int32 range, excluding negative zero. For example, 3.0 passes, while 3.5,
  // -0.0 and 2147483648.0 do not.
  bool IsInt() override
  {
    return kind_ == Kind::Number && std::trunc(d_) == d_ && d_ >= -2147483648.0 && d_ <= 2147483647.0 &&
           !(d_ == 0 && std::signbit(d_));
  }
  // Negative zero passes d_ >= 0, so the signbit check is needed to reject it.
  bool IsUInt() override
  {
    return kind_ == Kind::Number && std::trunc(d_) == d_ && d_ >= 0 && d_ <= 4294967295.0 &&
           !std::signbit(d_);
  }
  bool IsDouble() override { return kind_ == Kind::Number; }
  bool IsDate() override { return date_; }
  bool IsString() override { return kind_ == Kind::String; }
  bool IsObject() override { return kind_ == Kind::Object; }
  bool IsArray() override { return array_; }
  bool IsFunction() override { return function_; }
  // Primitives are compared in C++, so NaN is never the same as NaN. Objects are pushed and
  // compared with strict equality, so two wrappers with different refs to one object compare as
  // the same.
  bool IsSame(CefRefPtr<CefV8Value> that) override
  {
    auto *other = dynamic_cast<ValueImpl *>(that.get());
    if (!other || other->kind_ != kind_)
      return false;
    switch (kind_) {
    case Kind::Undefined:
    case Kind::Null:
      return true;
    case Kind::Bool:
      return b_ == other->b_;
    case Kind::Number:
      return d_ == other->d_;
    case Kind::String:
      return s_ == other->s_;
    case Kind::Object:
      break;
    }
    duk_context *ctx = engine_->Ctx();
    PushTo(ctx);
    other->PushTo(ctx);
    const bool same = duk_strict_equals(ctx, -1, -2);
    duk_pop_2(ctx);
    return same;
  }

  // These getters return false, 0 or empty on a kind mismatch instead of converting.
  bool GetBoolValue() override { return kind_ == Kind::Bool && b_; }
  int32_t GetIntValue() override { return IsInt() ? static_cast<int32_t>(d_) : 0; }
  uint32_t GetUIntValue() override { return IsUInt() ? static_cast<uint32_t>(d_) : 0; }
  double GetDoubleValue() override { return kind_ == Kind::Number ? d_ : 0; }
  CefString GetStringValue() override { return kind_ == Kind::String ? s_ : std::string(); }

  bool HasException() override { return exception_ != nullptr; }
  CefRefPtr<CefV8Exception> GetException() override { return exception_; }
  bool ClearException() override
  {
    exception_ = nullptr;
    return true;
  }

  // Returns false both when the key is absent and when the lookup throws; in the second case the
  // error is stored as this value's exception.
  bool HasValue(const CefString &key) override
  {
    CefRefPtr<CefV8Value> r = PropertyCall(key, HasProp);
    return r && r->GetBoolValue();
  }
  bool DeleteValue(const CefString &key) override
  {
    CefRefPtr<CefV8Value> r = PropertyCall(key, DelProp);
    return r && r->GetBoolValue();
  }
  CefRefPtr<CefV8Value> GetValue(const CefString &key) override { return PropertyCall(key, GetProp); }
  // Defines an own property rather than assigning one. Each attribute flag clears its property
  // bit: READONLY|DONTENUM gives writable false, enumerable false and configurable true. A value
  // that is not a ValueImpl is stored as undefined.
  bool SetValue(const CefString &key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) override
  {
    if (kind_ != Kind::Object)
      return false;
    duk_uint_t flags = DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_ENUMERABLE |
                       DUK_DEFPROP_HAVE_CONFIGURABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_READONLY))
      flags |= DUK_DEFPROP_WRITABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTENUM))
      flags |= DUK_DEFPROP_ENUMERABLE;
    if (!(attribute & V8_PROPERTY_ATTRIBUTE_DONTDELETE))
      flags |= DUK_DEFPROP_CONFIGURABLE;
    duk_context *ctx = engine_->Ctx();
    // The stack top is restored afterwards, so the stack is unchanged whether the call succeeds or
    // fails.
    const duk_idx_t top = duk_get_top(ctx);
    PushTo(ctx);
    const std::string k = key.ToString();
    duk_push_lstring(ctx, k.data(), k.size());
    engine_->PushValue(ctx, value);
    // Three inputs and one output. On failure the error object is left on top, where ErrorText
    // reads it.
    const bool ok = duk_safe_call(ctx, DefProp, &flags, 3, 1) == DUK_EXEC_SUCCESS;
    if (!ok)
      exception_ = new ExceptionImpl(ErrorText(ctx), std::string());
    duk_set_top(ctx, top);
    return ok;
  }
  // Returns 0 for non-arrays and whenever length is not an int32.
  int GetArrayLength() override
  {
    if (!array_)
      return 0;
    CefRefPtr<CefV8Value> len = GetValue("length");
    return len ? len->GetIntValue() : 0;
  }
  CefString GetFunctionName() override
  {
    if (!function_)
      return CefString();
    CefRefPtr<CefV8Value> name = GetValue("name");
    return name ? name->GetStringValue() : CefString();
  }

  // The stack is laid out as [function, this, args...], as duk_pcall_method expects; a null
  // receiver is pushed as undefined. On a throw the result is null, and the exception is stored on
  // this function value.
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList &arguments) override
  {
    if (!function_)
      return nullptr;
    duk_context *ctx = engine_->Ctx();
    const duk_idx_t top = duk_get_top(ctx);
    PushTo(ctx);
    engine_->PushValue(ctx, object);
    for (const CefRefPtr<CefV8Value> &a : arguments)
      engine_->PushValue(ctx, a);
    CefRefPtr<CefV8Value> result;
    if (duk_pcall_method(ctx, static_cast<duk_idx_t>(arguments.size())) == DUK_EXEC_SUCCESS)
      result = engine_->Wrap(ctx, -1);
    else
      exception_ = new ExceptionImpl(ErrorText(ctx), std::string());
    duk_set_top(ctx, top);
    return result;
  }
  // Returns null without calling if the context is null or released. Entering makes the context's
  // thread the one Ctx picks, unless a native handler is already running.
  CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                   CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList &arguments) override
  {
    if (!context || !context->Enter())
      return nullptr;
    CefRefPtr<CefV8Value> result = ExecuteFunction(object, arguments);
    context->Exit();
    return result;
  }

private:
  // Pushes [object, key] for fn, which must leave one result. Non-objects return null without
  // touching the stack.
  CefRefPtr<CefV8Value> PropertyCall(const CefString &key, duk_safe_call_function fn)
  {
    if (kind_ != Kind::Object)
      return nullptr;
    duk_context *ctx = engine_->Ctx();
    const duk_idx_t top = duk_get_top(ctx);
    PushTo(ctx);
    const std::string k = key.ToString();
    duk_push_lstring(ctx, k.data(), k.size());
    CefRefPtr<CefV8Value> result;
    if (duk_safe_call(ctx, fn, nullptr, 2, 1) == DUK_EXEC_SUCCESS)
      result = engine_->Wrap(ctx, -1);
    else
      exception_ = new ExceptionImpl(ErrorText(ctx), std::string());
    duk_set_top(ctx, top);
    return result;
  }

  Kind kind_;
  bool b_ = false;
  double d_ = 0;
  std::string s_;
  std::shared_ptr<Engine> engine_;
  uint32_t ref_ = 0;
  bool function_ = false, array_ = false, date_ = false;
  CefRefPtr<CefV8Exception> exception_;
  IMPLEMENT_REFCOUNTING(ValueImpl);
};

} // namespace

// ---- Engine ------------------------------------------------------------------------------

Engine::Engine()
{
  // The heap uses default allocators, with Fatal as its fatal handler; a null heap also ends in
  // Fatal.
  main_ = duk_create_heap(nullptr, nullptr, nullptr, nullptr, Fatal);
  if (!main_)
    Fatal(nullptr, "no heap");
  // The stash holds refs, a table from reference number to kept value, and classOf, a helper
  // compiled once.
  duk_push_heap_stash(main_);
  duk_push_object(main_);
  duk_put_prop_string(main_, -2, "refs");
  // Class of a value, read the same way for objects of every frame.
  duk_eval_string(main_, "(function (v) { return Object.prototype.toString.call(v); })");
  duk_put_prop_string(main_, -2, "classOf");
  // Pops the stash, leaving the main stack empty again.
  duk_pop(main_);
}

Engine::~Engine()
{
  // While this is set, Drop and Finalize do nothing; heap teardown runs finalizers and wrappers
  // may still die afterwards.
  destroying_ = true;
  duk_destroy_heap(main_);
  functions_.clear();
}

std::shared_ptr<Engine> Engine::Current()
{
  return g_current;
}

void Engine::SetCurrent(std::shared_ptr<Engine> engine)
{
  g_current = std::move(engine);
}

// Picks the thread of a native handler that is running, else the thread of the innermost entered
// context, else the main heap.
duk_context *Engine::Ctx() const
{
  if (!running_.empty())
    return running_.back();
  if (!entered_.empty())
    return entered_.back()->thread();
  return main_;
}

// The index is normalized first because the pushes below shift relative indices. Numbering wraps
// back to 1 rather than 0.
uint32_t Engine::Keep(duk_context *ctx, duk_idx_t idx)
{
  idx = duk_normalize_index(ctx, idx);
  uint32_t ref = nextRef_++;
  if (nextRef_ == 0)
    nextRef_ = 1;
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "refs");
  duk_dup(ctx, idx);
  duk_put_prop_index(ctx, -2, ref);
  duk_pop_2(ctx);
  return ref;
}

// The stack goes [stash refs value], then [value refs] after the replace, then [value]. A missing
// ref pushes undefined.
void Engine::Push(duk_context *ctx, uint32_t ref)
{
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "refs");
  duk_get_prop_index(ctx, -1, ref);
  duk_replace(ctx, -3);
  duk_pop(ctx);
}

void Engine::Drop(uint32_t ref)
{
  if (destroying_)
    return;
  duk_context *ctx = Ctx();
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "refs");
  duk_del_prop_index(ctx, -1, ref);
  duk_pop_2(ctx);
}

// Returns an empty string if the helper throws or returns a non-string. The stack is restored
// either way.
std::string Engine::ClassOf(duk_context *ctx, duk_idx_t idx)
{
  idx = duk_normalize_index(ctx, idx);
  const duk_idx_t top = duk_get_top(ctx);
  duk_push_heap_stash(ctx);
  duk_get_prop_string(ctx, -1, "classOf");
  duk_dup(ctx, idx);
  std::string out;
  if (duk_pcall(ctx, 1) == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1))
    out = duk_get_string(ctx, -1);
  duk_set_top(ctx, top);
  return out;
}

// Primitives are copied, while objects, lightfuncs and buffers are kept by reference. Every other
// type becomes Undefined.
CefRefPtr<CefV8Value> Engine::Wrap(duk_context *ctx, duk_idx_t idx)
{
  switch (duk_get_type(ctx, idx)) {
  case DUK_TYPE_NULL:
    return new ValueImpl(ValueImpl::Kind::Null);
  case DUK_TYPE_BOOLEAN:
    return ValueImpl::Bool(duk_get_boolean(ctx, idx));
  case DUK_TYPE_NUMBER:
    return ValueImpl::Number(duk_get_number(ctx, idx));
  case DUK_TYPE_STRING: {
    duk_size_t len = 0;
    const char *s = duk_get_lstring(ctx, idx, &len);
    return ValueImpl::String(std::string(s, len));
  }
  case DUK_TYPE_OBJECT:
  case DUK_TYPE_LIGHTFUNC:
  case DUK_TYPE_BUFFER: {
    const bool function = duk_is_function(ctx, idx);
    const bool array = duk_is_array(ctx, idx);
    // Dates are recognized by their Object.prototype.toString tag, which works even for objects
    // from another frame's global environment.
    const bool date = ClassOf(ctx, idx) == "[object Date]";
    return ValueImpl::Object(shared_from_this(), Keep(ctx, idx), function, array, date);
  }
  default:
    return new ValueImpl(ValueImpl::Kind::Undefined);
  }
}

// A null value, or a CefV8Value of another implementation, is pushed as undefined.
void Engine::PushValue(duk_context *ctx, const CefRefPtr<CefV8Value> &value)
{
  if (auto *v = dynamic_cast<ValueImpl *>(value.get()))
    v->PushTo(ctx);
  else
    duk_push_undefined(ctx);
}

// Gives "undefined" when the value encodes to nothing, for example a function, or when encoding
// throws, as it does for a cyclic object.
std::string Engine::ToJson(const CefRefPtr<CefV8Value> &value)
{
  duk_context *ctx = Ctx();
  const duk_idx_t top = duk_get_top(ctx);
  PushValue(ctx, value);
  std::string out = "undefined";
  if (duk_safe_call(ctx, JsonEncode, nullptr, 1, 1) == DUK_EXEC_SUCCESS && duk_is_string(ctx, -1))
    out = duk_get_string(ctx, -1);
  duk_set_top(ctx, top);
  return out;
}

// Leaves a new native function on top of ctx. Its handler is recorded under a fresh id, together
// with the id of the current context, or 0 if none is entered. The engine pointer and the id are
// stored as hidden properties for Trampoline and Finalize to read.
void Engine::PushFunction(duk_context *ctx, const CefString &name, CefRefPtr<CefV8Handler> handler)
{
  const uint32_t id = nextFunction_++;
  ContextImpl *context = CurrentContext();
  functions_[id] = Function{name, handler, context ? context->id() : 0};
  duk_push_c_function(ctx, Trampoline, DUK_VARARGS);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, CEF_KEY("cefEngine"));
  duk_push_uint(ctx, id);
  duk_put_prop_string(ctx, -2, CEF_KEY("cefFunction"));
  duk_push_string(ctx, "name");
  const std::string n = name.ToString();
  duk_push_lstring(ctx, n.data(), n.size());
  // FORCE makes the definition succeed even over an existing non-writable name property.
  duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_FORCE);
  // When the function object is collected, Finalize erases its handler record.
  duk_push_c_function(ctx, Finalize, 2);
  duk_set_finalizer(ctx, -2);
}

// nargs is read before anything is pushed. After pop_3 and push_this, the arguments sit at indices
// 0 to nargs-1 and the receiver at nargs, which is the layout RunHandler expects.
duk_ret_t Engine::Trampoline(duk_context *ctx)
{
  const duk_idx_t nargs = duk_get_top(ctx);
  duk_push_current_function(ctx);
  duk_get_prop_string(ctx, -1, CEF_KEY("cefEngine"));
  auto *engine = static_cast<Engine *>(duk_get_pointer(ctx, -1));
  duk_get_prop_string(ctx, -2, CEF_KEY("cefFunction"));
  const uint32_t id = duk_get_uint(ctx, -1);
  duk_pop_3(ctx);
  duk_push_this(ctx);
  if (!engine)
    return 0;
  // Returning 1 hands back the value on top. Otherwise the error object RunHandler pushed is
  // thrown.
  if (engine->RunHandler(ctx, id, nargs))
    return 1;
  return duk_throw(ctx);
}

duk_ret_t Engine::Finalize(duk_context *ctx)
{
  // Index 0 holds the object being finalized.
  duk_get_prop_string(ctx, 0, CEF_KEY("cefEngine"));
  auto *engine = static_cast<Engine *>(duk_get_pointer(ctx, -1));
  duk_get_prop_string(ctx, 0, CEF_KEY("cefFunction"));
  const uint32_t id = duk_get_uint(ctx, -1);
  duk_pop_2(ctx);
  if (engine && !engine->destroying_)
    engine->functions_.erase(id);
  return 0;
}

// Calls the handler with the arguments at [0, nargs) and the receiver at nargs; leaves the
// result, or the error to throw (false), on top of the stack.
bool Engine::RunHandler(duk_context *ctx, uint32_t id, duk_idx_t nargs) noexcept
{
  std::string error;
  try {
    auto it = functions_.find(id);
    // After Close, or once the function's record is gone, the call returns undefined without
    // error.
    if (closed_ || it == functions_.end()) {
      duk_push_undefined(ctx);
      return true;
    }
    const CefString name = it->second.name;
    CefRefPtr<CefV8Handler> handler = it->second.handler;
    auto found = contexts_.find(it->second.context);
    // The function's context may have been destroyed since the function was created; the handler
    // then runs with no context entered.
    CefRefPtr<ContextImpl> context = found == contexts_.end() ? nullptr : found->second;

    CefV8ValueList args;
    for (duk_idx_t i = 0; i < nargs; ++i)
      args.push_back(Wrap(ctx, i));
    CefRefPtr<CefV8Value> self = Wrap(ctx, nargs);
    CefRefPtr<CefV8Value> retval;
    CefString exception;

    // The function's own context is the current one while its handler runs.
    if (context)
      Enter(context.get());
    // While the handler runs, Ctx returns the caller's thread, so values the handler creates land
    // there.
    running_.push_back(ctx);
    bool handled = false;
    try {
      handled = handler->Execute(name, self, args, retval, exception);
    } catch (...) {
      // A C++ exception from the handler becomes a JavaScript error and never unwinds through
      // Duktape.
      exception = "native function failed";
      handled = true;
    }
    running_.pop_back();
    if (context)
      Exit(context.get());

    // An exception text takes precedence over retval. A call the handler did not handle returns
    // undefined.
    if (handled && !exception.empty())
      error = exception.ToString();
    else if (handled && retval)
      PushValue(ctx, retval);
    else
      duk_push_undefined(ctx);
  } catch (...) {
    // Also covers failures outside the handler, such as wrapping the arguments.
    error = "native function failed";
  }
  if (error.empty())
    return true;
  duk_push_error_object(ctx, DUK_ERR_ERROR, "%s", error.c_str());
  return false;
}

// Context ids only increase, so a stale id never refers to a newer context.
int Engine::AddContext(ContextImpl *context)
{
  const int id = nextContext_++;
  contexts_[id] = context;
  return id;
}

void Engine::RemoveContext(int id)
{
  contexts_.erase(id);
}

void Engine::Enter(ContextImpl *context)
{
  entered_.push_back(context);
}

// Removes the innermost matching entry; std::next(it).base() is the forward iterator to that
// element. With [A, B, A] entered, Exit(A) leaves [A, B]. Returns false if the context was not
// entered.
bool Engine::Exit(ContextImpl *context)
{
  for (auto it = entered_.rbegin(); it != entered_.rend(); ++it) {
    if (*it == context) {
      entered_.erase(std::next(it).base());
      return true;
    }
  }
  return false;
}

ContextImpl *Engine::CurrentContext() const
{
  return entered_.empty() ? nullptr : entered_.back();
}

// No handler runs after this. Later Finalize calls find nothing to erase.
void Engine::Close()
{
  closed_ = true;
  std::map<uint32_t, Function> functions;
  functions.swap(functions_);
  // Handlers are released here, after the map no longer holds them: a handler's destructor may
  // release values of this heap.
  for (auto &[id, f] : functions)
    f.handler = nullptr;
}

// ---- ContextImpl -------------------------------------------------------------------------

ContextImpl::ContextImpl(std::shared_ptr<Engine> engine, CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame)
    : engine_(std::move(engine)), browser_(browser), frame_(frame)
{
  // Each context gets its own Duktape thread with a fresh global environment, so frames do not
  // share globals. The thread is kept in the stash for as long as the context lives.
  duk_context *ctx = engine_->Main();
  duk_push_thread_new_globalenv(ctx);
  thread_ = duk_get_context(ctx, -1);
  threadRef_ = engine_->Keep(ctx, -1);
  duk_pop(ctx);
  id_ = engine_->AddContext(this);
  // A prelude failure is only logged. The frame continues without the window and event helpers.
  if (duk_peval_string(thread_, kPrelude) != 0)
    fprintf(stderr, "cef: page prelude failed: %s\n", duk_safe_to_string(thread_, -1));
  // Pops either the prelude's result or its error.
  duk_pop(thread_);
}

ContextImpl::~ContextImpl()
{
  engine_->RemoveContext(id_);
  engine_->Drop(threadRef_);
}

// Only the browser and frame references are dropped; the thread stays until the destructor.
void ContextImpl::Invalidate()
{
  valid_ = false;
  browser_ = nullptr;
  frame_ = nullptr;
}

CefRefPtr<CefV8Value> ContextImpl::GetGlobal()
{
  if (!valid_)
    return nullptr;
  duk_push_global_object(thread_);
  CefRefPtr<CefV8Value> global = engine_->Wrap(thread_, -1);
  duk_pop(thread_);
  return global;
}

bool ContextImpl::Enter()
{
  if (!valid_)
    return false;
  engine_->Enter(this);
  return true;
}

bool ContextImpl::Exit()
{
  return engine_->Exit(this);
}

// The start line is ignored. The code is compiled as eval code with script_url as its file name
// and called with the global object as this. If the context is invalid, it returns false with both
// outputs null.
bool ContextImpl::Eval(const CefString &code, const CefString &script_url, int, CefRefPtr<CefV8Value> &retval,
                       CefRefPtr<CefV8Exception> &exception)
{
  retval = nullptr;
  exception = nullptr;
  if (!valid_)
    return false;
  // Keeps this object alive until the end, even if the script causes the last other reference to
  // be dropped.
  CefRefPtr<ContextImpl> hold(this);
  // Entering makes native functions called by the script see this context as current.
  engine_->Enter(this);
  const duk_idx_t top = duk_get_top(thread_);
  const std::string src = code.ToString(), url = script_url.ToString();
  duk_push_lstring(thread_, url.data(), url.size());
  bool ok = duk_pcompile_lstring_filename(thread_, DUK_COMPILE_EVAL, src.data(), src.size()) == 0;
  if (ok) {
    duk_push_global_object(thread_);
    ok = duk_pcall_method(thread_, 0) == DUK_EXEC_SUCCESS;
  }
  if (ok)
    retval = engine_->Wrap(thread_, -1);
  else
    exception = new ExceptionImpl(ErrorText(thread_), url);
  duk_set_top(thread_, top);
  engine_->Exit(this);
  return ok;
}

} // namespace cef_standin

using cef_standin::Engine;
using cef_standin::ValueImpl;

// Returns null when there is no engine or no entered context. Here the entered and the current
// context are the same one.
CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext()
{
  auto engine = Engine::Current();
  return engine ? engine->CurrentContext() : nullptr;
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext()
{
  return GetCurrentContext();
}

bool CefV8Context::InContext()
{
  return GetCurrentContext() != nullptr;
}

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined()
{
  return new ValueImpl(ValueImpl::Kind::Undefined);
}
CefRefPtr<CefV8Value> CefV8Value::CreateNull()
{
  return new ValueImpl(ValueImpl::Kind::Null);
}
CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value)
{
  return ValueImpl::Bool(value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value)
{
  // Integers are stored as doubles; IsInt and IsUInt recover them from the value.
  return ValueImpl::Number(value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value)
{
  return ValueImpl::Number(value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value)
{
  return ValueImpl::Number(value);
}
CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString &value)
{
  return ValueImpl::String(value.ToString());
}

// The accessor and interceptor are ignored. The object is made on the Ctx thread, but all threads
// share one heap.
CefRefPtr<CefV8Value> CefV8Value::CreateObject(CefRefPtr<CefV8Accessor>, CefRefPtr<CefV8Interceptor>)
{
  auto engine = Engine::Current();
  if (!engine)
    return nullptr;
  duk_context *ctx = engine->Ctx();
  duk_push_object(ctx);
  CefRefPtr<CefV8Value> v = engine->Wrap(ctx, -1);
  duk_pop(ctx);
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateArray(int length)
{
  auto engine = Engine::Current();
  if (!engine)
    return nullptr;
  duk_context *ctx = engine->Ctx();
  duk_push_array(ctx);
  // A negative length becomes 0. Setting length on an empty array leaves it sparse.
  duk_push_int(ctx, length < 0 ? 0 : length);
  duk_put_prop_string(ctx, -2, "length");
  CefRefPtr<CefV8Value> v = engine->Wrap(ctx, -1);
  duk_pop(ctx);
  return v;
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString &name, CefRefPtr<CefV8Handler> handler)
{
  auto engine = Engine::Current();
  // Returns null without a current engine or without a handler.
  if (!engine || !handler)
    return nullptr;
  duk_context *ctx = engine->Ctx();
  engine->PushFunction(ctx, name, handler);
  // The function is kept through Wrap before it is popped, so the wrapper holds the only reference
  // the stack had.
  CefRefPtr<CefV8Value> v = engine->Wrap(ctx, -1);
  duk_pop(ctx);
  return v;
}
