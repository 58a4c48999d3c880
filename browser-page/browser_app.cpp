/*
 * Implements the application object of the browser page process. In every process it adjusts the
 * command line, and in the browser process it passes its own pid to each child. In renderers,
 * OnContextCreated installs an `obsstudio` object whose functions all route to Execute, which
 * turns each call into a process message and keeps any page callback under a numeric id. Replies
 * arrive through OnProcessMessageReceived and go to ExecuteCallback, DispatchJSEvent or
 * CallPageFunction. Each of these enters the main-frame context, runs fixed scripts with host text
 * passed as values, and exits again. callbackCounter and callbackMap are shared by all frames of
 * the renderer process.
 */
#include "browser_app.hpp"

#include "parent_watch.hpp"

#include <json11.hpp>

#include <unistd.h>

#include <algorithm>

// Execute checks each call's name against this list, so a name here is both installed on the
// object and accepted. The list's order is the object's key order after pluginVersion.
const std::vector<std::string> exposedFunctions = {
    "quintar_request",      "getHeadObjectPoints", "sendSpecialEffects",
    "getControlLevel",      "getCurrentScene",     "getStatus",
    "startRecording",       "stopRecording",       "startStreaming",
    "stopStreaming",        "pauseRecording",      "unpauseRecording",
    "startReplayBuffer",    "stopReplayBuffer",    "saveReplayBuffer",
    "startVirtualcam",      "stopVirtualcam",      "getScenes",
    "setCurrentScene",      "getTransitions",      "getCurrentTransition",
    "setCurrentTransition",
};

namespace {

// Name of the global that the page sees and that CallPageFunction looks up again on every message.
constexpr const char *kObjectName = "obsstudio";
constexpr const char *kPluginVersionKey = "pluginVersion";
constexpr const char *kPluginVersion = "2.19.0";

// Messages from the browser process.
constexpr const char *kVisibilityMessage = "Visibility";
constexpr const char *kActiveMessage = "Active";
constexpr const char *kDispatchJSEventMessage = "DispatchJSEvent";
constexpr const char *kExecuteCallbackMessage = "executeCallback";
// Page handlers are looked up on obsstudio when a message arrives, so the page may assign or
// replace them at any time.
constexpr const char *kOnVisibilityChange = "onVisibilityChange";
constexpr const char *kOnActiveChange = "onActiveChange";

// Fixed page scripts. The host's texts (event names, JSON) are passed to them as string values,
// never written into script source, so any text reaches the page as it was sent.
constexpr const char *kMakeEventScript =
    "(function (type, init) { return new CustomEvent(type, JSON.parse(init)); })";
// Text that is not JSON makes JSON.parse throw, so the call yields no value and ExecuteCallback
// passes undefined instead.
constexpr const char *kParseJsonScript = "(function (text) { return JSON.parse(text); })";

// Evaluates one of the fixed scripts in the context and calls the function it yields; null when
// either step fails.
CefRefPtr<CefV8Value> CallFixedScript(CefRefPtr<CefV8Context> context, const CefString &url,
                                      const char *script, const CefV8ValueList &arguments)
{
  CefRefPtr<CefV8Value> function;
  CefRefPtr<CefV8Exception> exception;
  // The script is evaluated afresh on every call and must yield a function. Its result is also
  // null when that function throws, which is how a failed JSON.parse reaches the callers.
  if (!context->Eval(script, url, 0, function, exception) || !function || !function->IsFunction())
    return nullptr;
  return function->ExecuteFunction(nullptr, arguments);
}

// The main frame of the browser and its context, entered; false when there is none.
bool EnterMainFrame(const CefRefPtr<CefBrowser> &browser, CefRefPtr<CefFrame> &frame,
                    CefRefPtr<CefV8Context> &context)
{
  frame = browser ? browser->GetMainFrame() : nullptr;
  context = frame ? frame->GetV8Context() : nullptr;
  // The context is entered only when this returns true; only then must the caller call Exit on it.
  return context && context->Enter();
}

} // namespace

// ---- command line and schemes ------------------------------------------------------------

void BrowserApp::OnBeforeCommandLineProcessing(const CefString &, CefRefPtr<CefCommandLine> command_line)
{
  // Only the browser process has no "type" switch, so GPU compositing is turned off there alone,
  // and not even there when --enable-gpu was given.
  if (!command_line->HasSwitch("enable-gpu") && command_line->GetSwitchValue("type").empty())
    command_line->AppendSwitch("disable-gpu-compositing");
  // Appending an existing switch replaces its value, so the old list is carried over:
  // --disable-features=A,B becomes A,B,HardwareMediaKeyHandling, and an empty value gives
  // ,HardwareMediaKeyHandling.
  if (command_line->HasSwitch("disable-features")) {
    const std::string features = command_line->GetSwitchValue("disable-features").ToString();
    command_line->AppendSwitchWithValue("disable-features", features + ",HardwareMediaKeyHandling");
  } else {
    command_line->AppendSwitchWithValue("disable-features", "HardwareMediaKeyHandling");
  }
  command_line->AppendSwitchWithValue("autoplay-policy", "no-user-gesture-required");
  command_line->AppendSwitch("enable-media-stream");
  command_line->AppendSwitch("use-fake-ui-for-media-stream");
}

void BrowserApp::OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar)
{
  registrar->AddCustomScheme("http", CEF_SCHEME_OPTION_STANDARD | CEF_SCHEME_OPTION_CORS_ENABLED);
}

void BrowserApp::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line)
{
  // Every child process learns this process's id under kParentPidSwitch, which RunBrowserPage
  // reads back to watch its parent.
  command_line->AppendSwitchWithValue(kParentPidSwitch, std::to_string(getpid()));
}

CefRefPtr<CefBrowserProcessHandler> BrowserApp::GetBrowserProcessHandler()
{
  // The app is its own handler; the returned CefRefPtr adds a reference to this same object rather
  // than creating a new one.
  return this;
}

CefRefPtr<CefRenderProcessHandler> BrowserApp::GetRenderProcessHandler()
{
  return this;
}

// ---- the obsstudio object ----------------------------------------------------------------

void BrowserApp::OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context> context)
{
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  if (!global)
    return;
  // A new object for every context, so each frame and each new main-frame document start with only
  // the version and the functions.
  CefRefPtr<CefV8Value> object = CefV8Value::CreateObject(nullptr, nullptr);
  if (!object)
    return;
  // Written with no attributes, so the page may change it, as it does when it assigns
  // onVisibilityChange or onActiveChange.
  global->SetValue(kObjectName, object, V8_PROPERTY_ATTRIBUTE_NONE);
  object->SetValue(kPluginVersionKey, CefV8Value::CreateString(kPluginVersion), V8_PROPERTY_ATTRIBUTE_NONE);
  for (const std::string &name : exposedFunctions)
    object->SetValue(name, CefV8Value::CreateFunction(name, this), V8_PROPERTY_ATTRIBUTE_NONE);
}

bool BrowserApp::Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &arguments,
                         CefRefPtr<CefV8Value> &, CefString &)
{
  // Names outside the list return false, leaving the call unhandled and sending nothing; the
  // comparison is case-sensitive.
  if (std::find(exposedFunctions.begin(), exposedFunctions.end(), name.ToString()) == exposedFunctions.end())
    return false;

  // Only a function in first position counts as a callback; a function anywhere else is neither
  // kept nor sent.
  const bool withCallback = !arguments.empty() && arguments[0] && arguments[0]->IsFunction();
  if (withCallback) {
    // Ids wrap around rather than overflow.
    callbackCounter = static_cast<int32_t>(static_cast<uint32_t>(callbackCounter) + 1u);
    // The callback stays here until ExecuteCallback receives an answer carrying this id.
    callbackMap[callbackCounter] = arguments[0];
  }

  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  // Slot 0 always holds the counter. For a call without a callback this is the id of the latest
  // callback (0 if there has been none), and the counter is not advanced.
  args->SetInt(0, callbackCounter);
  for (size_t i = 0; i < arguments.size(); ++i) {
    // With a callback, argument i lands at slot i and the callback writes nothing, so slot 0 keeps
    // the id. Without one, arguments shift up by one: getStatus('x', f) gives [0, 'x'] and f is
    // not sent.
    const size_t pos = withCallback ? i : i + 1;
    const CefRefPtr<CefV8Value> &value = arguments[i];
    // A skipped value leaves its slot unset, which reads as null. A skipped last value does not
    // lengthen the list.
    if (!value)
      continue;
    // IsInt is asked before IsDouble, so 3.0 and -2147483648 go as ints while 2147483648 and -0 go
    // as doubles.
    if (value->IsString())
      args->SetString(pos, value->GetStringValue());
    else if (value->IsInt())
      args->SetInt(pos, value->GetIntValue());
    else if (value->IsBool())
      args->SetBool(pos, value->GetBoolValue());
    else if (value->IsDouble())
      args->SetDouble(pos, value->GetDoubleValue());
    // Anything else (functions, objects, arrays, null, undefined) is not written.
  }

  // The message always leaves through the main frame of the calling context's browser, also for
  // calls made in a sub-frame. retval is left unset, so the page sees undefined.
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
  CefRefPtr<CefFrame> mainFrame = browser ? browser->GetMainFrame() : nullptr;
  if (mainFrame)
    mainFrame->SendProcessMessage(PID_BROWSER, message);
  return true;
}

// ---- messages from the browser process ---------------------------------------------------

bool BrowserApp::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefProcessId,
                                          CefRefPtr<CefProcessMessage> message)
{
  // Names are compared exactly, so a differently cased name such as "visibility" falls through to
  // false.
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  const std::string name = message->GetName().ToString();
  if (name == kVisibilityMessage) {
    // The boolean at slot 0 is handed to the page's handler, if the page has set one.
    CallPageFunction(browser, kOnVisibilityChange, {CefV8Value::CreateBool(args->GetBool(0))});
    return true;
  }
  if (name == kActiveMessage) {
    CallPageFunction(browser, kOnActiveChange, {CefV8Value::CreateBool(args->GetBool(0))});
    return true;
  }
  if (name == kDispatchJSEventMessage) {
    DispatchJSEvent(browser, args);
    return true;
  }
  if (name == kExecuteCallbackMessage) {
    ExecuteCallback(browser, args);
    return true;
  }
  return false;
}

void BrowserApp::DispatchJSEvent(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args)
{
  CefRefPtr<CefFrame> mainFrame;
  CefRefPtr<CefV8Context> context;
  if (!EnterMainFrame(browser, mainFrame, context))
    return;
  CefRefPtr<CefV8Value> global = context->GetGlobal();

  std::string error;
  // json11 yields null for text that does not parse, so a broken or empty detail arrives as null.
  const json11::Json detail = json11::Json::parse(args->GetString(1).ToString(), error);
  // With no slot 1 the init is {}, and the event gets CustomEvent's default detail. Otherwise the
  // detail is dumped again: {"x":1} becomes {"detail":{"x":1}}, with object keys in json11's
  // sorted order.
  const json11::Json init = args->GetSize() > 1 ? json11::Json(json11::Json::object{{"detail", detail}})
                                                : json11::Json(json11::Json::object{});

  // The event name and the init reach the fixed script as string values and are never spliced into
  // script text.
  CefRefPtr<CefV8Value> event =
      CallFixedScript(context, mainFrame->GetURL(), kMakeEventScript,
                      {CefV8Value::CreateString(args->GetString(0)), CefV8Value::CreateString(init.dump())});
  // The event is dispatched on the global object, where listeners added with addEventListener
  // receive it.
  CefRefPtr<CefV8Value> dispatch = global && event ? global->GetValue("dispatchEvent") : nullptr;
  if (dispatch && dispatch->IsFunction())
    dispatch->ExecuteFunction(nullptr, {event});
  // Matches the Enter made by EnterMainFrame; every path past the check above reaches it.
  context->Exit();
}

void BrowserApp::ExecuteCallback(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args)
{
  // The callback is forgotten on every path, also when its page can no longer be entered.
  const int32_t id = args->GetInt(0);
  CefRefPtr<CefV8Value> callback;
  // An unknown id, or an answer arriving a second time, finds no entry. The text is still parsed,
  // but nothing is called.
  if (auto it = callbackMap.find(id); it != callbackMap.end()) {
    callback = it->second;
    callbackMap.erase(it);
  }
  CefRefPtr<CefFrame> mainFrame;
  CefRefPtr<CefV8Context> context;
  if (!EnterMainFrame(browser, mainFrame, context))
    return;
  const CefString text = args->GetString(1);
  // The answer is parsed in the main frame's context even when the callback came from a sub-frame;
  // the callback still runs with its own frame's globals.
  CefRefPtr<CefV8Value> value =
      CallFixedScript(context, mainFrame->GetURL(), kParseJsonScript, {CefV8Value::CreateString(text)});
  if (callback) {
    // An answer that is not JSON reaches the callback as undefined.
    callback->ExecuteFunction(nullptr, {value ? value : CefV8Value::CreateUndefined()});
  }
  context->Exit();
}

void BrowserApp::CallPageFunction(CefRefPtr<CefBrowser> browser, const char *name,
                                  const CefV8ValueList &arguments)
{
  CefRefPtr<CefFrame> mainFrame;
  CefRefPtr<CefV8Context> context;
  if (!EnterMainFrame(browser, mainFrame, context))
    return;
  CefRefPtr<CefV8Value> global = context->GetGlobal();
  CefRefPtr<CefV8Value> object = global ? global->GetValue(kObjectName) : nullptr;
  // The handler is read from window.obsstudio at call time. A missing object or a value that is
  // not a function is silently ignored.
  CefRefPtr<CefV8Value> function = object && object->IsObject() ? object->GetValue(name) : nullptr;
  if (function && function->IsFunction())
    function->ExecuteFunction(nullptr, arguments);
  context->Exit();
}

// ---- reference count ---------------------------------------------------------------------

void BrowserApp::AddRef() const
{
  // Relaxed ordering suffices for increments, because a new reference is only ever taken from an
  // existing one.
  refCount.fetch_add(1, std::memory_order_relaxed);
}

bool BrowserApp::Release() const
{
  // The count starts at 0 and the first CefRefPtr raises it to 1. acq_rel makes every earlier use
  // by other threads visible before the last holder deletes the object.
  if (refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    delete this;
    return true;
  }
  return false;
}

bool BrowserApp::HasOneRef() const
{
  // Only a snapshot when other threads may change the count at the same time.
  return refCount.load(std::memory_order_acquire) == 1;
}

bool BrowserApp::HasAtLeastOneRef() const
{
  return refCount.load(std::memory_order_acquire) != 0;
}
