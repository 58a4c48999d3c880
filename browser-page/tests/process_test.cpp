// The real Quintar-browser-page program driven by the fake browser host.
#include "castkit/testing/browser_host.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using castkit::testing::BrowserHost;
using Value = BrowserHost::Value;
using namespace std::chrono_literals;

// BROWSER_PAGE_PROGRAM is a macro that gives the path of the program under test.
constexpr const char *kProgram = BROWSER_PAGE_PROGRAM;

// A stand-in parent process, killed and reaped on demand or at the end.
class Parent {
public:
  Parent() : pid_(castkit::testing::SpawnIdleProcess()) {}
  ~Parent() { End(); }
  pid_t pid() const { return pid_; }
  std::string text() const { return std::to_string(pid_); }
  // The guard on pid_ lets End run twice, so the destructor after an explicit End does nothing.
  // Reaping means the old id no longer names a process.
  void End()
  {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

private:
  pid_t pid_;
};

// The switch "HardwareMediaKeyHandling" is always appended to any "disable-features" list the host
// passed, so "A,B" becomes "A,B,HardwareMediaKeyHandling".
TEST(BrowserPageProcess, RendererCommandLineGetsTheMediaAndFeatureSwitches)
{
  struct Case {
    std::vector<std::string> args;
    std::string disabledFeatures;
  };
  const Case cases[] = {
      {{"--type=renderer"}, "HardwareMediaKeyHandling"},
      {{"--type=renderer", "--enable-gpu"}, "HardwareMediaKeyHandling"},
      {{"--type=renderer", "--disable-features=A,B"}, "A,B,HardwareMediaKeyHandling"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.back());
    BrowserHost host;
    ASSERT_TRUE(host.Start(kProgram, c.args)) << host.error();
    auto switches = host.CommandLine();
    EXPECT_EQ(switches["disable-features"], c.disabledFeatures);
    EXPECT_EQ(switches["autoplay-policy"], "no-user-gesture-required");
    EXPECT_EQ(switches.count("enable-media-stream"), 1u);
    EXPECT_EQ(switches.count("use-fake-ui-for-media-stream"), 1u);
    EXPECT_EQ(switches.count("disable-gpu-compositing"), 0u); // only the browser process
    EXPECT_EQ(host.Schemes(), (std::vector<std::pair<std::string, int>>{{"http", 17}}));
    ASSERT_TRUE(host.Quit(0));
    EXPECT_EQ(host.WaitExit(10s), 0);
  }
}

// The exit status keeps only the low 8 bits, so a result of -1 is seen as 255.
TEST(BrowserPageProcess, AsTheBrowserProcessItEndsAtOnceWithCefsResult)
{
  BrowserHost host;
  ASSERT_TRUE(host.Start(kProgram, {})); // no "type": CEF's execute call returns -1
  EXPECT_EQ(host.WaitExit(10s), 255);
}

// The number passed to Quit becomes the process's exit code, unchanged.
TEST(BrowserPageProcess, ExitCodeIsTheResultTheRunEndsWith)
{
  Parent parent;
  BrowserHost host;
  ASSERT_TRUE(host.StartRenderer(kProgram, parent.text()));
  ASSERT_TRUE(host.CreateBrowser("http://127.0.0.1/index.html"));
  ASSERT_TRUE(host.Quit(7));
  EXPECT_EQ(host.WaitExit(10s), 7);
}

TEST(BrowserPageProcess, PagesTalkToTheHostThroughProcessMessages)
{
  BrowserHost host;
  ASSERT_TRUE(host.StartRenderer(kProgram, std::nullopt));
  auto browser = host.CreateBrowser("http://127.0.0.1/index.html");
  ASSERT_TRUE(browser);
  const auto [b, mainFrame] = *browser;

  // The JavaScript function argument reaches the host as Int(1), and a later executeCallback
  // carrying that number calls the function.
  auto r = host.Eval(b, 0, "var got = null; obsstudio.getStatus(function (v) { got = v; }, 'x', 2.5); 1");
  ASSERT_TRUE(r.ok) << r.value.s;
  auto messages = host.TakeMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].name, "getStatus");
  EXPECT_EQ(messages[0].browser, b);
  EXPECT_EQ(messages[0].frame, mainFrame);
  EXPECT_EQ(messages[0].args, (std::vector<Value>{Value::Int(1), Value::String("x"), Value::Double(2.5)}));

  // The second argument is JSON text. Its escaped backslashes decode to single ones, and the
  // single quotes pass through, which gives C:\x\'y'.
  EXPECT_EQ(
      host.SendMessage(b, 0, "executeCallback", {Value::Int(1), Value::String(R"({"path": "C:\\x\\'y'"})")}),
      true);
  r = host.Eval(b, 0, "got.path");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value, Value::String(R"(C:\x\'y')"));

  ASSERT_TRUE(host.Eval(b, 0, "var d; addEventListener('ev', function (e) { d = e.detail.n; })").ok);
  EXPECT_EQ(host.SendMessage(b, 0, "DispatchJSEvent", {Value::String("ev"), Value::String(R"({"n": 5})")}),
            true);
  EXPECT_EQ(host.Eval(b, 0, "d").value, Value::Int(5));
  // A message name the program does not handle is reported as not consumed.
  EXPECT_EQ(host.SendMessage(b, 0, "Unknown", {}), false);

  // The obsstudio object is also present in a sub-frame, not only in the main frame.
  const int64_t sub = host.CreateFrame(b, "http://127.0.0.1/sub.html", false);
  ASSERT_NE(sub, 0);
  EXPECT_EQ(host.Eval(b, sub, "obsstudio.pluginVersion").value, Value::String("2.19.0"));
  ASSERT_TRUE(host.Quit(0));
  EXPECT_EQ(host.WaitExit(10s), 0);
}

TEST(BrowserPageProcess, KilledParentEndsTheProgramWithinASecond)
{
  Parent parent;
  BrowserHost host;
  ASSERT_TRUE(host.StartRenderer(kProgram, parent.text()));
  ASSERT_TRUE(host.CreateBrowser("http://127.0.0.1/index.html"));
  parent.End();
  // Quit reaches the message loop, CEF returns 0, the watch sees the shutdown event.
  EXPECT_EQ(host.WaitExit(1500ms), 0);
}

// Once the parent ends, a program that ignores quit is still running at 4.5 s. It then ends with
// -1, seen as 255, no sooner than 5 s after the kill.
TEST(BrowserPageProcess, ProgramThatDoesNotQuitIsEndedWithMinusOneAfterTheGracePeriod)
{
  Parent parent;
  BrowserHost host;
  ASSERT_TRUE(host.StartRenderer(kProgram, parent.text()));
  ASSERT_TRUE(host.IgnoreQuit(true));
  const auto killed = std::chrono::steady_clock::now();
  parent.End();
  EXPECT_EQ(host.WaitExit(4500ms), std::nullopt);
  EXPECT_EQ(host.WaitExit(5s), 255);
  EXPECT_GE(std::chrono::steady_clock::now() - killed, 5s);
}

// Each value either names no process or is not a usable number. The program keeps running and
// keeps serving pages until the host asks it to quit.
TEST(BrowserPageProcess, UnusableParentIdsLeaveTheProgramRunningUntilTheHostEndsIt)
{
  pid_t dead;
  {
    Parent gone;
    // Parent's destructor kills and reaps the process at the end of the block, so dead names no
    // process.
    dead = gone.pid();
  }
  const std::string values[] = {std::to_string(dead), "abc", "99999999999", "-1", "0", ""};
  for (const std::string &value : values) {
    SCOPED_TRACE(value);
    BrowserHost host;
    ASSERT_TRUE(host.StartRenderer(kProgram, value));
    ASSERT_TRUE(host.CreateBrowser("http://127.0.0.1/index.html"));
    EXPECT_EQ(host.WaitExit(200ms), std::nullopt);
    EXPECT_EQ(host.Eval(1, 0, "typeof obsstudio").value, Value::String("object"));
    ASSERT_TRUE(host.Quit(3));
    EXPECT_EQ(host.WaitExit(10s), 3);
  }
}

TEST(BrowserPageProcess, HostGoingAwayEndsTheRun)
{
  BrowserHost host;
  ASSERT_TRUE(host.StartRenderer(kProgram, std::nullopt));
  ASSERT_TRUE(host.CreateBrowser("http://127.0.0.1/index.html"));
  // Losing the host's connection ends the run with 0, with no parent involved.
  host.CloseConnection();
  EXPECT_EQ(host.WaitExit(10s), 0);
}

} // namespace
