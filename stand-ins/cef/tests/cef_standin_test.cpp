// The CEF stand-in's own behaviour: command lines, lists, the wire format and the JavaScript side.
#include "include/cef_app.h"
#include "include/cef_v8.h"

#include "cef_standin/renderer.h"
#include "cef_standin/wire.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// argv must start with the program name, as InitFromArgv treats its first entry as the program.
CefRefPtr<CefCommandLine> Parse(std::vector<const char *> argv)
{
  CefRefPtr<CefCommandLine> cl = CefCommandLine::CreateCommandLine();
  cl->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return cl;
}

TEST(CefCommandLine, ReadsSwitchesValuesAndArguments)
{
  // Covers a single-dash switch, an empty value after '=' that still counts as present, a plain
  // argument, and a word after "--" that stays an argument despite its dashes.
  auto cl =
      Parse({"prog", "--type=renderer", "-single", "--empty=", "--flag", "arg", "--", "--not-a-switch"});
  EXPECT_EQ(cl->GetProgram().ToString(), "prog");
  EXPECT_EQ(cl->GetSwitchValue("type").ToString(), "renderer");
  EXPECT_TRUE(cl->HasSwitch("single"));
  EXPECT_TRUE(cl->HasSwitch("empty"));
  EXPECT_TRUE(cl->HasSwitch("flag"));
  EXPECT_FALSE(cl->HasSwitch("missing"));
  EXPECT_EQ(cl->GetSwitchValue("missing").ToString(), "");
  CefCommandLine::ArgumentList args;
  cl->GetArguments(args);
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0].ToString(), "arg");
  EXPECT_EQ(args[1].ToString(), "--not-a-switch");

  cl->AppendSwitchWithValue("type", "gpu-process"); // a later value wins
  EXPECT_EQ(cl->GetSwitchValue("type").ToString(), "gpu-process");
  // The copy carries the replaced value, not the parsed one.
  EXPECT_EQ(cl->Copy()->GetSwitchValue("type").ToString(), "gpu-process");

  auto fromText = CefCommandLine::CreateCommandLine();
  // The quoted program path contains a space and must stay one word with its quotes removed;
  // --x="a b" checks quoting in the middle of a word.
  fromText->InitFromString(R"("C:\Program Files\page.exe" --parent_pid=12 --x="a b")");
  EXPECT_EQ(fromText->GetProgram().ToString(), R"(C:\Program Files\page.exe)");
  EXPECT_EQ(fromText->GetSwitchValue("parent_pid").ToString(), "12");
  EXPECT_EQ(fromText->GetSwitchValue("x").ToString(), "a b");
}

TEST(CefListValue, GrowsWithNullsAndReadsOtherTypesAsEmpty)
{
  auto list = CefListValue::Create();
  // Setting index 3 after index 0 grows the list to four entries, leaving 1 and 2 null.
  list->SetInt(0, 5);
  list->SetString(3, "s");
  ASSERT_EQ(list->GetSize(), 4u);
  EXPECT_EQ(list->GetType(1), VTYPE_NULL);
  EXPECT_EQ(list->GetType(9), VTYPE_INVALID);
  // Reading an int entry as a string gives the empty default, while reading it as a double gives
  // its value.
  EXPECT_EQ(list->GetString(0).ToString(), "");
  EXPECT_EQ(list->GetDouble(0), 5.0);
  EXPECT_FALSE(list->GetBool(3));
  EXPECT_EQ(list->GetInt(9), 0);
  EXPECT_TRUE(list->IsEqual(list->Copy()));
}

TEST(CefWire, FramesSurviveTheSocket)
{
  namespace wire = cef_standin::wire;
  int fds[2];
  // A connected stream pair lets the frame travel through a real socket.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The frame id 1 << 40 checks that the 64-bit field is not narrowed, and the string with an
  // embedded NUL checks the length-prefixed encoding.
  wire::Frame out{wire::Kind::Message,
                  3,
                  int64_t{1} << 40,
                  "name",
                  {wire::Value::Null(), wire::Value::Bool(true), wire::Value::Int(-7),
                   wire::Value::Double(0.1), wire::Value::String(std::string("a\0b", 3))}};
  ASSERT_TRUE(wire::WriteFrame(fds[0], out));
  wire::Frame in;
  ASSERT_EQ(wire::ReadFrame(fds[1], in), wire::ReadResult::Ok);
  EXPECT_EQ(in.kind, out.kind);
  EXPECT_EQ(in.browser, 3);
  EXPECT_EQ(in.frame, out.frame);
  EXPECT_EQ(in.name, "name");
  EXPECT_EQ(in.args, out.args);

  // A truncated body or a huge length is refused; a closed peer reads as closed.
  std::string bytes = wire::Encode(out);
  // Dropping the 4-byte prefix and the final byte leaves the last string one byte short, so Decode
  // must refuse the body.
  EXPECT_FALSE(wire::Decode(std::string_view(bytes).substr(4, bytes.size() - 5), in));
  const uint32_t huge = wire::kMaxFrame + 1;
  // Only a length prefix above kMaxFrame is sent; ReadFrame has to reject it without waiting for a
  // body.
  ASSERT_EQ(write(fds[0], &huge, sizeof(huge)), 4);
  EXPECT_EQ(wire::ReadFrame(fds[1], in), wire::ReadResult::Bad);
  close(fds[0]);
  // With the writing end closed, the next read returns end of stream before any byte, which
  // ReadFrame reports as Closed.
  EXPECT_EQ(wire::ReadFrame(fds[1], in), wire::ReadResult::Closed);
  close(fds[1]);
}

// A handler that records its calls and can answer or throw.
class Recorder : public CefV8Handler {
public:
  // Records each call's name and the context current during the call; "fail" sets an exception,
  // any other call with arguments echoes the first, and returning true marks the call as handled.
  bool Execute(const CefString &name, CefRefPtr<CefV8Value>, const CefV8ValueList &arguments,
               CefRefPtr<CefV8Value> &retval, CefString &exception) override
  {
    calls.push_back(name.ToString());
    current = CefV8Context::GetCurrentContext();
    if (name == "fail")
      exception = "it failed";
    else if (!arguments.empty())
      retval = arguments[0];
    return true;
  }
  std::vector<std::string> calls;
  CefRefPtr<CefV8Context> current;
  IMPLEMENT_REFCOUNTING(Recorder);
};

// Serves as its own render process handler, and on every new context installs echo and fail, both
// backed by the one recorder, plus a read-only "fixed", recording the frame id of each context
// created and released.
class App : public CefApp, public CefRenderProcessHandler {
public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override
  {
    CefRefPtr<CefV8Value> global = context->GetGlobal();
    for (const char *name : {"echo", "fail"})
      global->SetValue(name, CefV8Value::CreateFunction(name, recorder), V8_PROPERTY_ATTRIBUTE_NONE);
    global->SetValue("fixed", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_READONLY);
    contexts.push_back(frame->GetIdentifier());
  }
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context>) override
  {
    released.push_back(frame->GetIdentifier());
  }
  CefRefPtr<Recorder> recorder = new Recorder;
  std::vector<int64> contexts, released;
  IMPLEMENT_REFCOUNTING(App);
};

class CefV8Test : public ::testing::Test {
protected:
  // Results come back as text, with "error: " prefixed when evaluation fails; with no frame given,
  // the main frame is used.
  std::string Eval(const std::string &code, CefRefPtr<CefFrame> frame = nullptr)
  {
    auto r = renderer->Eval(frame ? frame : browser->GetMainFrame(), code);
    return r.ok ? r.text : "error: " + r.text;
  }

  CefRefPtr<App> app = new App;
  std::unique_ptr<cef_standin::Renderer> renderer = std::make_unique<cef_standin::Renderer>(app, nullptr);
  // The browser exists before any test body runs, so the main frame's context is already created.
  CefRefPtr<CefBrowser> browser = renderer->CreateBrowser("http://127.0.0.1/");
};

TEST_F(CefV8Test, PreludeGivesWindowEventsAndListeners)
{
  EXPECT_EQ(Eval("window === this && typeof CustomEvent"), "\"function\"");
  // Expected "[3,true,true]": f registered twice runs once and pushes 3, the throwing listener
  // does not stop the target check that pushes true, 'b' has no listeners, and after f is removed
  // the second 'a' adds only the final true.
  EXPECT_EQ(Eval("var n = []; function f(e) { n.push(e.detail); } addEventListener('a', f); "
                 "addEventListener('a', f);"
                 "addEventListener('a', function () { throw new Error('x'); });"
                 "addEventListener('a', function (e) { n.push(e.target === window); });"
                 "dispatchEvent(new CustomEvent('a', {detail: 3})); dispatchEvent(new CustomEvent('b'));"
                 "removeEventListener('a', f); dispatchEvent(new CustomEvent('a'));"
                 "JSON.stringify(n)"),
            R"("[3,true,true]")");
  // An event made without a detail reports null.
  EXPECT_EQ(Eval("new CustomEvent('c').detail"), "null");
  // rfind with position 0 checks that the text starts with this prefix.
  EXPECT_EQ(Eval("dispatchEvent(5)").rfind("error: TypeError", 0), 0u);
}

TEST_F(CefV8Test, NativeFunctionsGetArgumentsReturnValuesAndThrow)
{
  EXPECT_EQ(Eval("echo({a: [1, 'x']})"), R"({"a":[1,"x"]})");
  // With no arguments the recorder leaves retval unset, which reads as undefined.
  EXPECT_EQ(Eval("echo()"), "undefined");
  EXPECT_EQ(Eval("echo.name"), "\"echo\"");
  EXPECT_EQ(Eval("try { fail(); 'no' } catch (e) { e.message }"), "\"it failed\"");
  // Reading echo.name calls nothing, so only the three invocations are recorded.
  EXPECT_EQ(app->recorder->calls, (std::vector<std::string>{"echo", "echo", "fail"}));
  EXPECT_TRUE(app->recorder->current->IsSame(browser->GetMainFrame()->GetV8Context()));
  // Assigning to the read-only property is silently ignored, so it keeps 1.
  EXPECT_EQ(Eval("fixed = 2; fixed"), "1");
  EXPECT_EQ(Eval("syntax error here").rfind("error: SyntaxError", 0), 0u);
}

TEST_F(CefV8Test, FramesHaveTheirOwnGlobalsAndTheirFunctionsTheirOwnContext)
{
  // false adds a sub-frame next to the main frame; passing true later replaces the main frame.
  CefRefPtr<CefFrame> sub = renderer->CreateFrame(browser, "http://127.0.0.1/sub", false);
  Eval("var where = 'main';");
  Eval("var where = 'sub'; function mine() { return echo(where); }", sub);
  EXPECT_EQ(Eval("where"), "\"main\"");
  EXPECT_EQ(Eval("Object === window.Object"), "true");

  // A sub-frame function called from the main frame runs with the sub-frame's globals, and its
  // native calls see the sub-frame as current.
  CefRefPtr<CefV8Value> mine = sub->GetV8Context()->GetGlobal()->GetValue("mine");
  CefRefPtr<CefV8Context> main = browser->GetMainFrame()->GetV8Context();
  // The main frame's context is entered around the call, so the function runs while another frame
  // is current.
  ASSERT_TRUE(main->Enter());
  CefRefPtr<CefV8Value> r = mine->ExecuteFunction(nullptr, {});
  main->Exit();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetStringValue().ToString(), "sub");
  EXPECT_TRUE(app->recorder->current->IsSame(sub->GetV8Context()));
  // One context each for the main frame and the sub-frame.
  EXPECT_EQ(app->contexts.size(), 2u);

  // A new main frame releases the old contexts.
  renderer->CreateFrame(browser, "http://127.0.0.1/next", true);
  // Replacing the main frame releases both earlier contexts and invalidates the sub-frame.
  EXPECT_EQ(app->released.size(), 2u);
  EXPECT_FALSE(sub->IsValid());
  EXPECT_FALSE(sub->GetV8Context());
  EXPECT_EQ(Eval("typeof where"), "\"undefined\"");
}

TEST_F(CefV8Test, ThrowingGettersAndFunctionsAreReportedNotPropagated)
{
  Eval("var o = {}; Object.defineProperty(o, 'bad', {get: function () { throw new Error('getter'); }});"
       "function boom() { throw new Error('boom'); }");
  CefRefPtr<CefV8Value> global = browser->GetMainFrame()->GetV8Context()->GetGlobal();
  CefRefPtr<CefV8Value> o = global->GetValue("o");
  // A throwing getter yields no value and stores the exception on the object it was read from.
  EXPECT_FALSE(o->GetValue("bad"));
  EXPECT_TRUE(o->HasException());
  EXPECT_NE(o->GetException()->GetMessage().ToString().find("getter"), std::string::npos);
  CefRefPtr<CefV8Value> boom = global->GetValue("boom");
  EXPECT_FALSE(boom->ExecuteFunction(nullptr, {}));
  EXPECT_TRUE(boom->HasException());
  // A missing property yields an undefined value rather than no value.
  EXPECT_TRUE(global->GetValue("missing")->IsUndefined());
}

TEST_F(CefV8Test, HeldValuesOutliveTheRenderer)
{
  CefRefPtr<CefV8Value> f = browser->GetMainFrame()->GetV8Context()->GetGlobal()->GetValue("echo");
  // Destroying the renderer first checks that the function value held here stays usable.
  renderer.reset();
  EXPECT_TRUE(f->IsFunction());
  f = nullptr; // released after the heap's last user: nothing leaks or crashes
}

TEST(CefExecuteProcess, BrowserProcessReturnsMinusOneAtOnce)
{
  char prog[] = "page";
  char *argv[] = {prog, nullptr};
  // Without a --type switch this is the browser process, which returns -1 right away.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(1, argv), nullptr, nullptr), -1);
}

TEST(CefExecuteProcess, SubProcessWithoutHostSocketFails)
{
  char prog[] = "page", type[] = "--type=renderer", fd[] = "--host-fd=nope";
  char *argv[] = {prog, type, fd, nullptr};
  // A renderer sub-process whose --host-fd does not parse gives up and returns 1.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(3, argv), nullptr, nullptr), 1);
}

} // namespace
