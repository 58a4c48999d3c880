// BrowserApp in an in-process renderer: pages, their obsstudio calls and the host's messages.
#include "browser_app.hpp"

#include "cef_standin/renderer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

// One message the app sent towards the browser process, as captured by the renderer's send hook.
struct Sent {
  int browser = 0;
  int64_t frame = 0;
  std::string name;
  CefRefPtr<CefListValue> args;
};

class BrowserAppTest : public ::testing::Test {
protected:
  // Each test starts with one browser whose main frame already has `obsstudio`, so the first Eval
  // can use it.
  BrowserAppTest() { browser = renderer->CreateBrowser("http://127.0.0.1/index.html"); }

  // Defaults to the main frame. A failed evaluation is recorded as a test failure, but its text is
  // still returned so the test goes on.
  std::string Eval(const std::string &code, CefRefPtr<CefFrame> frame = nullptr)
  {
    auto r = renderer->Eval(frame ? frame : browser->GetMainFrame(), code);
    EXPECT_TRUE(r.ok) << code << ": " << r.text;
    return r.text;
  }

  // The frame is null, and the result is OnProcessMessageReceived's answer, which tells whether
  // the app handled the name.
  bool Deliver(const std::string &name, std::function<void(CefRefPtr<CefListValue>)> fill = nullptr)
  {
    CefRefPtr<CefProcessMessage> m = CefProcessMessage::Create(name);
    if (fill)
      fill(m->GetArgumentList());
    return renderer->DeliverMessage(browser, nullptr, m);
  }

  // Same layout that ExecuteCallback reads: the id at slot 0 and the JSON text at slot 1.
  bool Answer(int id, const std::string &json)
  {
    return Deliver("executeCallback", [&](CefRefPtr<CefListValue> l) {
      l->SetInt(0, id);
      l->SetString(1, json);
    });
  }

  // Without json the list has only slot 0, which takes DispatchJSEvent's empty-init branch.
  bool Event(const std::string &name, std::optional<std::string> json)
  {
    return Deliver("DispatchJSEvent", [&](CefRefPtr<CefListValue> l) {
      l->SetString(0, name);
      if (json)
        l->SetString(1, *json);
    });
  }

  // Expects exactly one message and clears the capture, so each step sees only its own sends. With
  // nothing captured it returns an empty Sent.
  Sent TakeOne()
  {
    EXPECT_EQ(sent.size(), 1u);
    Sent s = sent.empty() ? Sent{} : sent.front();
    sent.clear();
    return s;
  }

  // The members are declared in this order because the renderer needs app and its hook pushes into
  // sent, so both must exist before it and outlive it.
  CefRefPtr<BrowserApp> app = new BrowserApp;
  std::vector<Sent> sent;
  std::unique_ptr<cef_standin::Renderer> renderer = std::make_unique<
      cef_standin::Renderer>(app, [this](CefRefPtr<CefBrowser> b, CefRefPtr<CefFrame> f, CefProcessId target,
                                         CefRefPtr<CefProcessMessage> m) {
    // Every message the app sends must go to the browser process.
    EXPECT_EQ(target, PID_BROWSER);
    sent.push_back({b->GetIdentifier(), f->GetIdentifier(), m->GetName().ToString(), m->GetArgumentList()});
  });
  CefRefPtr<CefBrowser> browser;
};

// Keys are pluginVersion first, then the list's order; all 22 functions are installed as
// functions.
TEST_F(BrowserAppTest, EveryContextGetsTheObjectWithVersionAndTheFunctionsInOrder)
{
  EXPECT_EQ(Eval("window.obsstudio.pluginVersion"), "\"2.19.0\"");
  std::string keys = "[\"pluginVersion\"";
  for (const std::string &name : exposedFunctions)
    keys += ",\"" + name + "\"";
  keys += "]";
  EXPECT_EQ(Eval("Object.keys(obsstudio)"), keys);
  EXPECT_EQ(exposedFunctions.size(), 22u);
  EXPECT_EQ(Eval("Object.keys(obsstudio).filter(function (k) { return typeof obsstudio[k] === 'function'; "
                 "}).length"),
            "22");
  // Execute leaves retval unset, so every call returns undefined to the page.
  EXPECT_EQ(Eval("obsstudio.getStatus()"), "undefined"); // calls return nothing
}

// Each call passes a callback, so the ids run 1, 2, 3 … in list order, and 'text' and 7 stay at
// slots 1 and 2.
TEST_F(BrowserAppTest, EachFunctionSendsItsNameTheCallbackIdAndItsArguments)
{
  int id = 0;
  for (const std::string &name : exposedFunctions) {
    SCOPED_TRACE(name);
    Eval("obsstudio." + name + "(function () {}, 'text', 7)");
    ++id;
    Sent s = TakeOne();
    EXPECT_EQ(s.name, name);
    EXPECT_EQ(s.browser, browser->GetIdentifier());
    EXPECT_EQ(s.frame, browser->GetMainFrame()->GetIdentifier());
    ASSERT_EQ(s.args->GetSize(), 3u);
    EXPECT_EQ(s.args->GetType(0), VTYPE_INT);
    EXPECT_EQ(s.args->GetInt(0), id);
    EXPECT_EQ(s.args->GetString(1).ToString(), "text");
    EXPECT_EQ(s.args->GetInt(2), 7);
  }
}

// The comparison is case-sensitive, and pluginVersion is a property, not a function name.
TEST_F(BrowserAppTest, OtherNamesAreNotHandledAndSendNothing)
{
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  CefRefPtr<CefFrame> frame = browser->GetMainFrame();
  frame->GetV8Context()->Enter();
  EXPECT_FALSE(app->Execute("getstatus", nullptr, {}, retval, exception));
  EXPECT_FALSE(app->Execute("pluginVersion", nullptr, {}, retval, exception));
  frame->GetV8Context()->Exit();
  EXPECT_TRUE(sent.empty());
}

// The first callback of a fresh app gets id 1. A second answer for it finds no entry, and an
// unknown id calls nothing.
TEST_F(BrowserAppTest, CallbackIsCalledOnceWithTheParsedAnswerThenForgotten)
{
  Eval("var calls = []; obsstudio.getStatus(function (v) { calls.push(v); });");
  Sent s = TakeOne();
  ASSERT_EQ(s.args->GetSize(), 1u);
  const int id = s.args->GetInt(0);
  EXPECT_EQ(id, 1);

  EXPECT_TRUE(Answer(id, R"({"streaming": false, "recording": true, "n": [1, 2]})"));
  EXPECT_EQ(Eval("JSON.stringify(calls)"), R"("[{\"streaming\":false,\"recording\":true,\"n\":[1,2]}]")");
  EXPECT_TRUE(Answer(id, R"({"again": 1})"));
  EXPECT_EQ(Eval("calls.length"), "1");
  EXPECT_TRUE(Answer(12345, "{}")); // no such id: nothing is called
  EXPECT_EQ(Eval("calls.length"), "1");
}

// Releasing the context makes EnterMainFrame fail. The map still shrinks, because the entry is
// erased before the context is entered.
TEST_F(BrowserAppTest, AnAnswerForAPageThatCannotBeEnteredStillForgetsItsCallback)
{
  Eval("obsstudio.getStatus(function (v) {});");
  const int id = TakeOne().args->GetInt(0);
  EXPECT_EQ(app->PendingCallbackCount(), 1u);
  renderer->ReleaseContext(browser, browser->GetMainFrame());
  EXPECT_TRUE(Answer(id, "{}"));
  EXPECT_EQ(app->PendingCallbackCount(), 0u);
}

// Two callbacks take the counter to 2. The call without a callback carries 2 at slot 0 and does
// not advance it, so the next callback gets 3.
TEST_F(BrowserAppTest, CallWithoutCallbackCarriesTheLatestIdAndKeepsTheCounter)
{
  Eval("obsstudio.getScenes(function () {}); obsstudio.getScenes(function () {});");
  sent.clear();
  Eval("obsstudio.setCurrentScene('Scene 2')");
  Sent s = TakeOne();
  EXPECT_EQ(s.name, "setCurrentScene");
  ASSERT_EQ(s.args->GetSize(), 2u);
  EXPECT_EQ(s.args->GetInt(0), 2);
  EXPECT_EQ(s.args->GetString(1).ToString(), "Scene 2");
  Eval("obsstudio.getScenes(function () {})");
  EXPECT_EQ(TakeOne().args->GetInt(0), 3);
}

// With a callback, 'req' stays at slot 1. The second call has none, so its arguments start at slot
// 1: 2147483647 is an int, 2147483648 a double, -2147483648 an int, -0 a double and 3.0 an int.
TEST_F(BrowserAppTest, ArgumentsAreConvertedByType)
{
  Eval("obsstudio.quintar_request(function () {}, 'req', 7, true, 1.5)");
  Sent s = TakeOne();
  ASSERT_EQ(s.args->GetSize(), 5u);
  EXPECT_EQ(s.args->GetInt(0), 1);
  EXPECT_EQ(s.args->GetType(1), VTYPE_STRING);
  EXPECT_EQ(s.args->GetType(2), VTYPE_INT);
  EXPECT_EQ(s.args->GetInt(2), 7);
  EXPECT_EQ(s.args->GetType(3), VTYPE_BOOL);
  EXPECT_TRUE(s.args->GetBool(3));
  EXPECT_EQ(s.args->GetType(4), VTYPE_DOUBLE);
  EXPECT_EQ(s.args->GetDouble(4), 1.5);

  // Whole numbers beyond 32 bits, and minus zero, are doubles.
  Eval("obsstudio.getStatus(2147483647, 2147483648, -2147483648, -0, 3.0)");
  s = TakeOne();
  ASSERT_EQ(s.args->GetSize(), 6u);
  EXPECT_EQ(s.args->GetType(1), VTYPE_INT);
  EXPECT_EQ(s.args->GetType(2), VTYPE_DOUBLE);
  EXPECT_EQ(s.args->GetDouble(2), 2147483648.0);
  EXPECT_EQ(s.args->GetType(3), VTYPE_INT);
  EXPECT_EQ(s.args->GetInt(3), INT32_MIN);
  EXPECT_EQ(s.args->GetType(4), VTYPE_DOUBLE);
  EXPECT_EQ(s.args->GetType(5), VTYPE_INT);
}

// No callback, so 's' goes to slot 1, the object leaves slot 2 unset and 3 fills slot 3. A
// trailing object adds nothing. When every value is skipped only the id is left, and it is 0
// because this app has stored no callback yet.
TEST_F(BrowserAppTest, ValuesThatDoNotConvertLeaveTheirPositionEmpty)
{
  Eval("obsstudio.startRecording('s', {a: 1}, 3)");
  Sent s = TakeOne();
  ASSERT_EQ(s.args->GetSize(), 4u);
  EXPECT_EQ(s.args->GetInt(0), 0);
  EXPECT_EQ(s.args->GetString(1).ToString(), "s");
  EXPECT_EQ(s.args->GetType(2), VTYPE_NULL); // nothing written
  EXPECT_EQ(s.args->GetInt(3), 3);

  Eval("obsstudio.startRecording('s', {a: 1})");
  EXPECT_EQ(TakeOne().args->GetSize(), 2u);

  Eval("obsstudio.startRecording(null, undefined, [1], new Date(0), function () {})");
  EXPECT_EQ(TakeOne().args->GetSize(), 1u);
}

// The function sits at index 1, so it is not stored and its slot is not written; answering id 0
// finds nothing to call.
TEST_F(BrowserAppTest, FunctionNotFirstIsNeitherStoredNorSent)
{
  Eval("var late = 0; obsstudio.getStatus('x', function () { late++; })");
  Sent s = TakeOne();
  EXPECT_EQ(s.args->GetInt(0), 0);
  EXPECT_EQ(s.args->GetSize(), 2u);
  Answer(0, "{}");
  EXPECT_EQ(Eval("late"), "0");
}

// Answers and events with the characters that break script text: backslashes (Windows paths),
// line breaks, both quote kinds, and texts that try to close the script's string. Each comes
// with a check of what the page must see.
struct AwkwardJson {
  // Answer or detail text sent exactly as written.
  const char *json;
  // Must evaluate to true for the value the page received.
  const char *check; // JavaScript, on the parsed value `v`
};
// Each case reaches the page as a string value. The table is shared by the callback test and the
// event test.
const AwkwardJson kAwkwardJson[] = {
    {R"({"path": "C:\\Users\\me\\Videos\\clip.mp4"})", R"(v.path === 'C:\\Users\\me\\Videos\\clip.mp4')"},
    {"{\"lines\": \"one\\ntwo\",\n \"raw\":\r\n 1}", R"(v.lines === 'one\ntwo' && v.raw === 1)"},
    {R"({"quote": "say \"hi\"", "apostrophe": "it's"})",
     R"(v.quote === 'say "hi"' && v.apostrophe === "it's")"},
    {R"({"x": "'); window.injected = true; ('"})", R"(v.x === "'); window.injected = true; ('")"},
    {R"(["\u2028", "\u00e9\u4e2d", "</script>"])",
     R"(v.length === 3 && v[0] === '\u2028' && v[1] === '\u00e9\u4e2d' && v[2] === '</script>')"},
    {R"("just a string")", R"(v === 'just a string')"},
    {"42", "v === 42"},
};

// Each round stores a new callback and answers its own id. window.injected stays undefined because
// no answer text is ever run as script.
TEST_F(BrowserAppTest, AwkwardAnswersReachTheCallbackIntact)
{
  for (const AwkwardJson &c : kAwkwardJson) {
    SCOPED_TRACE(c.json);
    Eval("var got = 'unset'; obsstudio.getStatus(function (v) { got = v; })");
    const int id = TakeOne().args->GetInt(0);
    EXPECT_TRUE(Answer(id, c.json));
    EXPECT_EQ(Eval(std::string("(function (v) { return ") + c.check + "; })(got)"), "true");
  }
  EXPECT_EQ(Eval("typeof window.injected"), "\"undefined\"");
}

// The bad text yields undefined. The second answer then finds no entry, so the callback runs only
// once.
TEST_F(BrowserAppTest, AnswerThatIsNotJsonReachesTheCallbackAsUndefinedOnce)
{
  Eval("var calls = []; obsstudio.getStatus(function (v) { calls.push(typeof v); })");
  const int id = TakeOne().args->GetInt(0);
  EXPECT_TRUE(Answer(id, "{not json"));
  EXPECT_TRUE(Answer(id, "{}"));
  EXPECT_EQ(Eval("JSON.stringify(calls)"), R"("[\"undefined\"]")");
}

// The detail is dumped again by json11, so its keys come back sorted: points before x. The event
// is a real CustomEvent, and nothing is sent back.
TEST_F(BrowserAppTest, DispatchJSEventFiresACustomEventWithTheParsedDetail)
{
  Eval("var events = []; addEventListener('event__quintar_smart_object__HeadPoints', function (e) {"
       "  events.push({type: e.type, detail: e.detail, custom: e instanceof CustomEvent}); });");
  EXPECT_TRUE(Event("event__quintar_smart_object__HeadPoints", R"({"x": 1, "points": [[1.5, 2]]})"));
  EXPECT_EQ(
      Eval("JSON.stringify(events)"),
      R"("[{\"type\":\"event__quintar_smart_object__HeadPoints\",\"detail\":{\"points\":[[1.5,2]],\"x\":1},\"custom\":true}]")");
  EXPECT_TRUE(sent.empty());
}

// No text gives an empty init and CustomEvent's default null detail. Broken text and empty text
// both parse to a json11 null.
TEST_F(BrowserAppTest, DispatchJSEventWithoutTextOrWithBadTextHasNullDetail)
{
  Eval("var details = []; addEventListener('e', function (e) { details.push(e.detail); });");
  EXPECT_TRUE(Event("e", std::nullopt));
  EXPECT_TRUE(Event("e", "{broken"));
  EXPECT_TRUE(Event("e", ""));
  EXPECT_EQ(Eval("JSON.stringify(details)"), R"("[null,null,null]")");
}

// The listener is registered by passing the name as a value to listen, so awkward names never
// enter script text in the test either. Each name must come back as the event's type.
TEST_F(BrowserAppTest, AwkwardEventNamesAndDetailsReachThePageIntact)
{
  const std::string names[] = {"it's", "a\\b", "line\nbreak", "x'); window.injected = true; ('",
                               "\"quoted\""};
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    Eval("var seen = null; window.listen = function (n) { addEventListener(n, function (e) { seen = e; }); "
         "};");
    // The listener's name comes from the event itself, so no name is ever written into script.
    CefRefPtr<CefV8Context> context = browser->GetMainFrame()->GetV8Context();
    context->Enter();
    CefRefPtr<CefV8Value> listen = context->GetGlobal()->GetValue("listen");
    listen->ExecuteFunction(nullptr, {CefV8Value::CreateString(name)});
    context->Exit();
    EXPECT_TRUE(Event(name, R"({"n": 1})"));
    auto r = renderer->Eval(browser->GetMainFrame(), "seen && seen.type");
    ASSERT_TRUE(r.ok && r.value && r.value->IsString()) << r.text;
    EXPECT_EQ(r.value->GetStringValue().ToString(), name);
    EXPECT_EQ(Eval("seen.detail.n"), "1");
  }
  for (const AwkwardJson &c : kAwkwardJson) {
    SCOPED_TRACE(c.json);
    // Each round adds one more listener for the same name, and each overwrites detail, so the last
    // one decides what the check sees.
    Eval("var detail = 'unset'; addEventListener('awkward', function (e) { detail = e.detail; });");
    EXPECT_TRUE(Event("awkward", c.json));
    EXPECT_EQ(Eval(std::string("(function (v) { return ") + c.check + "; })(detail)"), "true");
  }
  EXPECT_EQ(Eval("typeof window.injected"), "\"undefined\"");
}

// The handlers are assigned after the object was created and still receive the boolean from slot
// 0.
TEST_F(BrowserAppTest, VisibilityAndActiveCallThePageHandlers)
{
  Eval("var log = []; obsstudio.onVisibilityChange = function (v) { log.push(['visible', v]); };"
       "obsstudio.onActiveChange = function (v) { log.push(['active', v]); };");
  EXPECT_TRUE(Deliver("Visibility", [](CefRefPtr<CefListValue> l) { l->SetBool(0, true); }));
  EXPECT_TRUE(Deliver("Active", [](CefRefPtr<CefListValue> l) { l->SetBool(0, false); }));
  EXPECT_EQ(Eval("JSON.stringify(log)"), R"("[[\"visible\",true],[\"active\",false]]")");
}

// Missing handlers, a missing argument and a handler that is not a function are all handled
// silently. Wrongly cased names are not handled, and no case sends anything.
TEST_F(BrowserAppTest, MessagesWithoutPageHandlersOrUnknownNamesDoNothing)
{
  EXPECT_TRUE(Deliver("Visibility", [](CefRefPtr<CefListValue> l) { l->SetBool(0, true); }));
  EXPECT_TRUE(Deliver("Active"));
  Eval("obsstudio.onActiveChange = 'not a function';");
  EXPECT_TRUE(Deliver("Active", [](CefRefPtr<CefListValue> l) { l->SetBool(0, true); }));
  EXPECT_FALSE(Deliver("visibility"));
  EXPECT_FALSE(Deliver("ExecuteCallback"));
  EXPECT_TRUE(sent.empty());
}

// The sub-frame gets its own object, but its call leaves through the main frame. The ids come from
// the one shared counter, and the answer runs the callback with the sub-frame's globals, leaving
// the main frame's whoami untouched.
TEST_F(BrowserAppTest, SubFramesGetTheObjectAndTheirCallsLeaveThroughTheMainFrame)
{
  CefRefPtr<CefFrame> sub = renderer->CreateFrame(browser, "http://127.0.0.1/sub.html", false);
  ASSERT_TRUE(sub);
  EXPECT_EQ(Eval("obsstudio.pluginVersion", sub), "\"2.19.0\"");
  EXPECT_EQ(Eval("typeof obsstudio.getScenes", sub), "\"function\"");
  // Each frame has its own global environment.
  Eval("var whoami = 'main';");
  Eval("var whoami = 'sub'; var answer = null;", sub);

  Eval("obsstudio.getScenes(function (v) { answer = v; whoami = 'sub called'; })", sub);
  Sent s = TakeOne();
  EXPECT_EQ(s.name, "getScenes");
  EXPECT_EQ(s.frame, browser->GetMainFrame()->GetIdentifier());
  const int id = s.args->GetInt(0);

  // Ids are shared by all frames of the process.
  Eval("obsstudio.getScenes(function () {})");
  EXPECT_EQ(TakeOne().args->GetInt(0), id + 1);

  EXPECT_TRUE(Answer(id, R"({"scenes": ["A", "B"]})"));
  EXPECT_EQ(Eval("JSON.stringify(answer)", sub), R"("{\"scenes\":[\"A\",\"B\"]}")");
  EXPECT_EQ(Eval("whoami", sub), "\"sub called\"");
  EXPECT_EQ(Eval("whoami"), "\"main\"");
}

// The replacing main frame keeps the browser's main-frame identifier but receives a new object, so
// the earlier extra property is gone.
TEST_F(BrowserAppTest, ANewMainFrameGetsAFreshObject)
{
  Eval("obsstudio.extra = 1;");
  CefRefPtr<CefFrame> next = renderer->CreateFrame(browser, "http://127.0.0.1/next.html", true);
  ASSERT_TRUE(next);
  EXPECT_EQ(browser->GetMainFrame()->GetIdentifier(), next->GetIdentifier());
  EXPECT_EQ(Eval("typeof obsstudio.extra + ' ' + obsstudio.pluginVersion"), "\"undefined 2.19.0\"");
}

// ---- command line, schemes, reference count ----------------------------------------------

struct SwitchCase {
  std::vector<std::string> argv;
  bool gpuCompositingOff;
  std::string disabledFeatures;
};

// Only a process without --type and without --enable-gpu loses GPU compositing. An existing
// disable-features list, even an empty one, is extended rather than replaced.
TEST(BrowserAppCommandLine, AppendsTheSwitchesOfEachProcessKind)
{
  const SwitchCase cases[] = {
      {{"page"}, true, "HardwareMediaKeyHandling"},
      {{"page", "--enable-gpu"}, false, "HardwareMediaKeyHandling"},
      {{"page", "--type=renderer"}, false, "HardwareMediaKeyHandling"},
      {{"page", "--type=gpu-process", "--enable-gpu"}, false, "HardwareMediaKeyHandling"},
      {{"page", "--disable-features=A,B"}, true, "A,B,HardwareMediaKeyHandling"},
      {{"page", "--type=renderer", "--disable-features=A,B"}, false, "A,B,HardwareMediaKeyHandling"},
      {{"page", "--disable-features="}, true, ",HardwareMediaKeyHandling"},
  };
  CefRefPtr<BrowserApp> app = new BrowserApp;
  for (const SwitchCase &c : cases) {
    SCOPED_TRACE(c.argv.back());
    std::vector<const char *> argv;
    for (const std::string &a : c.argv)
      argv.push_back(a.c_str());
    CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
    cl->InitFromArgv(static_cast<int>(argv.size()), argv.data());
    // The type value is passed as CEF would pass it, but the method reads the switch from the
    // command line itself.
    app->OnBeforeCommandLineProcessing(cl->GetSwitchValue("type"), cl);
    EXPECT_EQ(cl->HasSwitch("disable-gpu-compositing"), c.gpuCompositingOff);
    EXPECT_EQ(cl->GetSwitchValue("disable-features").ToString(), c.disabledFeatures);
    EXPECT_EQ(cl->GetSwitchValue("autoplay-policy").ToString(), "no-user-gesture-required");
    EXPECT_TRUE(cl->HasSwitch("enable-media-stream"));
    EXPECT_TRUE(cl->HasSwitch("use-fake-ui-for-media-stream"));
  }
}

// The switch value is this test process's own pid, as a decimal string.
TEST(BrowserAppCommandLine, ChildProcessesLearnThisProcessAsTheirParent)
{
  CefRefPtr<BrowserApp> app = new BrowserApp;
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  app->GetBrowserProcessHandler()->OnBeforeChildProcessLaunch(cl);
  EXPECT_EQ(cl->GetSwitchValue("parent_pid").ToString(), std::to_string(getpid()));
}

TEST(BrowserAppSchemes, RegistersHttpAsStandardWithCors)
{
  // Records each registration instead of performing it, so the test sees exactly the name and
  // option value passed.
  struct Registrar : CefSchemeRegistrar {
    bool AddCustomScheme(const CefString &name, int options) override
    {
      added.emplace_back(name.ToString(), options);
      return true;
    }
    std::vector<std::pair<std::string, int>> added;
  } registrar;
  CefRefPtr<BrowserApp> app = new BrowserApp;
  app->OnRegisterCustomSchemes(&registrar);
  ASSERT_EQ(registrar.added.size(), 1u);
  EXPECT_EQ(registrar.added[0].first, "http");
  EXPECT_EQ(registrar.added[0].second, 17);
}

TEST(BrowserAppRefCount, HandlersAreTheAppItselfAndCountReferences)
{
  // The count starts at 0, so holding the app in one CefRefPtr gives exactly one reference.
  CefRefPtr<BrowserApp> app = new BrowserApp;
  EXPECT_TRUE(app->HasOneRef());
  {
    // Both handlers are the app itself, so each getter adds a reference to the same object, and
    // leaving the scope releases both.
    CefRefPtr<CefRenderProcessHandler> render = app->GetRenderProcessHandler();
    CefRefPtr<CefBrowserProcessHandler> browserHandler = app->GetBrowserProcessHandler();
    EXPECT_EQ(static_cast<CefRenderProcessHandler *>(app.get()), render.get());
    EXPECT_EQ(static_cast<CefBrowserProcessHandler *>(app.get()), browserHandler.get());
    EXPECT_FALSE(app->HasOneRef());
    EXPECT_TRUE(app->HasAtLeastOneRef());
  }
  EXPECT_TRUE(app->HasOneRef());
}

} // namespace
