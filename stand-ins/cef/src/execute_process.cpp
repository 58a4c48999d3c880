// CefExecuteProcess: the sub-process serves its host over a socket until the run ends.
#include "include/cef_app.h"

#include "cef_standin/renderer.h"
#include "cef_standin/wire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <set>

namespace {

using cef_standin::Renderer;
namespace wire = cef_standin::wire;

// The quit request: an event counter the message loop polls.
int QuitFd()
{
  // Function-local static, so the counter is made once on the first call with thread-safe
  // initialization; non-blocking means reading a zero counter fails instead of waiting, and
  // close-on-exec keeps it out of executed programs.
  static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}

// Keeps schemes in registration order; a repeated name is refused, so the first registration's
// options stay in effect.
class SchemeRegistrar : public CefSchemeRegistrar {
public:
  bool AddCustomScheme(const CefString &scheme_name, int options) override
  {
    for (const auto &[name, opts] : schemes)
      if (name == scheme_name.ToString())
        return false;
    schemes.emplace_back(scheme_name.ToString(), options);
    return true;
  }
  std::vector<std::pair<std::string, int>> schemes;
};

// Converts one list entry; any type without a wire form becomes Null, so the wire message keeps
// the same number of entries as the list.
wire::Value ToWire(CefRefPtr<CefListValue> list, size_t i)
{
  switch (list->GetType(i)) {
  case VTYPE_BOOL:
    return wire::Value::Bool(list->GetBool(i));
  case VTYPE_INT:
    return wire::Value::Int(list->GetInt(i));
  case VTYPE_DOUBLE:
    return wire::Value::Double(list->GetDouble(i));
  case VTYPE_STRING:
    return wire::Value::String(list->GetString(i).ToString());
  default:
    return wire::Value::Null();
  }
}

// Inverse of ToWire; setting index i grows the list with nulls as needed, so entries can be
// written in any order.
void FromWire(CefRefPtr<CefListValue> list, size_t i, const wire::Value &v)
{
  switch (v.type) {
  case wire::Type::Bool:
    list->SetBool(i, v.b);
    break;
  case wire::Type::Int:
    list->SetInt(i, v.i);
    break;
  case wire::Type::Double:
    list->SetDouble(i, v.d);
    break;
  case wire::Type::String:
    list->SetString(i, v.s);
    break;
  case wire::Type::Null:
    list->SetNull(i);
    break;
  }
}

// Serves host commands one at a time on the calling thread. The sink lambda captures this, so a
// message a page sends while a command runs is written to the socket at once, before that
// command's reply.
class HostLoop {
public:
  HostLoop(int fd, CefRefPtr<CefApp> app, CefRefPtr<CefCommandLine> commandLine,
           const SchemeRegistrar &schemes)
      : fd_(fd), commandLine_(commandLine), schemes_(schemes),
        renderer_(app, [this](CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId,
                              CefRefPtr<CefProcessMessage> message) { Forward(browser, frame, message); })
  {
  }

  // Blocks in poll with no timeout until a quit request or host data arrives; in one wake-up the
  // quit counter is checked before a command is read.
  int Run()
  {
    // Index 0 is the quit counter and index 1 the socket; the checks below rely on this order.
    pollfd fds[2] = {{QuitFd(), POLLIN, 0}, {fd_, POLLIN, 0}};
    for (;;) {
      // A signal restarts the wait; any other poll error ends the run with code 1.
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR)
          continue;
        perror("cef: poll");
        return 1;
      }
      if (fds[0].revents & POLLIN) {
        eventfd_t count = 0;
        // Reading resets the counter to zero, so several quit requests before this read count as
        // one; while ignoreQuit_ is set the request is consumed, not kept for later.
        eventfd_read(QuitFd(), &count);
        if (!ignoreQuit_)
          return 0;
      }
      // POLLHUP and POLLERR also lead to a read, so a closed or broken socket comes back from
      // ReadFrame as Closed or Bad and ends the loop.
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        wire::Frame command;
        switch (wire::ReadFrame(fd_, command)) {
        case wire::ReadResult::Closed:
          return 0; // the host went away
        case wire::ReadResult::Bad:
          fprintf(stderr, "cef: broken host connection\n");
          return 1;
        case wire::ReadResult::Ok:
          break;
        }
        // Only Command frames are served; anything else gets an error reply and the loop goes on.
        if (command.kind != wire::Kind::Command) {
          Reply(wire::kError, {wire::Value::String("not a command")});
          continue;
        }
        // Handled here rather than in Serve because it must end Run; the reply is written first,
        // then the exit code is the first argument's int field, e.g. [Int 3] gives 3, and a
        // missing or non-Int argument gives 0.
        if (command.name == wire::kQuit) {
          Reply(command.name, {});
          return command.args.empty() ? 0 : command.args[0].i;
        }
        Serve(command);
      }
    }
  }

private:
  void Reply(const std::string &name, std::vector<wire::Value> args, int32_t browser = 0, int64_t frame = 0)
  {
    wire::Frame reply{wire::Kind::Reply, browser, frame, name, std::move(args)};
    wire::WriteFrame(fd_, reply);
  }

  // Runs through the Renderer's sink during a command; a missing browser or frame is written as id
  // 0, and the target process is not carried.
  void Forward(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefRefPtr<CefProcessMessage> message)
  {
    wire::Frame out;
    out.kind = wire::Kind::Message;
    out.browser = browser ? browser->GetIdentifier() : 0;
    out.frame = frame ? frame->GetIdentifier() : 0;
    out.name = message->GetName().ToString();
    CefRefPtr<CefListValue> list = message->GetArgumentList();
    for (size_t i = 0; i < list->GetSize(); ++i)
      out.args.push_back(ToWire(list, i));
    wire::WriteFrame(fd_, out);
  }

  // Id 0 means the main frame, as the message and eval commands define; a null browser gives null.
  CefRefPtr<CefFrame> FindFrame(CefRefPtr<CefBrowser> browser, int64_t id)
  {
    if (!browser)
      return nullptr;
    return id == 0 ? browser->GetMainFrame() : browser->GetFrame(id);
  }

  // A missing argument, or one that is not a String, gives the empty string, since only String
  // values fill s.
  static std::string Arg(const wire::Frame &f, size_t i)
  {
    return i < f.args.size() ? f.args[i].s : std::string();
  }

  void Serve(const wire::Frame &c)
  {
    // Looked up once for every command; when it is null, CreateFrame returns null and create-frame
    // replies 0, and FindFrame gives null for message and eval.
    CefRefPtr<CefBrowser> browser = renderer_.GetBrowser(c.browser);
    if (c.name == wire::kCreateBrowser) {
      CefRefPtr<CefBrowser> b = renderer_.CreateBrowser(Arg(c, 0));
      // Ids travel as wire Int, the only integer type, so the 64-bit main frame id is cast to
      // int32.
      Reply(c.name, {wire::Value::Int(b->GetIdentifier()),
                     wire::Value::Int(static_cast<int32_t>(b->GetMainFrame()->GetIdentifier()))});
    } else if (c.name == wire::kCreateFrame) {
      // A missing second argument, or one that is not a Bool, makes a sub-frame.
      const bool main = c.args.size() > 1 && c.args[1].b;
      CefRefPtr<CefFrame> f = renderer_.CreateFrame(browser, Arg(c, 0), main);
      Reply(c.name, {wire::Value::Int(f ? static_cast<int32_t>(f->GetIdentifier()) : 0)});
    } else if (c.name == wire::kMessage) {
      CefRefPtr<CefFrame> frame = FindFrame(browser, c.frame);
      // The first argument is the message name, so an empty argument list is refused like an
      // unknown frame.
      if (!frame || c.args.empty()) {
        Reply(wire::kError, {wire::Value::String("no such browser or frame")});
        return;
      }
      // The remaining arguments become list entries shifted down by one: [name, Int 1, String "x"]
      // gives entry 0 = 1 and entry 1 = "x".
      CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(c.args[0].s);
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      for (size_t i = 1; i < c.args.size(); ++i)
        FromWire(list, i - 1, c.args[i]);
      const bool handled = renderer_.DeliverMessage(browser, frame, message);
      Reply(c.name, {wire::Value::Bool(handled)});
    } else if (c.name == wire::kEval) {
      CefRefPtr<CefFrame> frame = FindFrame(browser, c.frame);
      if (!frame) {
        Reply(wire::kError, {wire::Value::String("no such browser or frame")});
        return;
      }
      Renderer::EvalResult r = renderer_.Eval(frame, Arg(c, 0));
      wire::Value value = wire::Value::String(r.text);
      if (r.ok && r.value) {
        // Null and undefined both become Null; IsInt is tested before IsDouble because IsDouble
        // holds for every number, so 7 is sent as Int 7 and 7.5 or 3000000000 as Double; objects
        // and functions keep their JSON text.
        if (r.value->IsNull() || r.value->IsUndefined())
          value = wire::Value::Null();
        else if (r.value->IsBool())
          value = wire::Value::Bool(r.value->GetBoolValue());
        else if (r.value->IsInt())
          value = wire::Value::Int(r.value->GetIntValue());
        else if (r.value->IsDouble())
          value = wire::Value::Double(r.value->GetDoubleValue());
        else if (r.value->IsString())
          value = wire::Value::String(r.value->GetStringValue().ToString());
      }
      // On failure the second argument is the error text as a String.
      Reply(c.name, {wire::Value::Bool(r.ok), value});
    } else if (c.name == wire::kCommandLine) {
      // SwitchMap is a std::map, so the switches come out sorted by name, as the command-line
      // command promises.
      CefCommandLine::SwitchMap switches;
      commandLine_->GetSwitches(switches);
      std::vector<wire::Value> args;
      for (const auto &[name, value] : switches) {
        args.push_back(wire::Value::String(name.ToString()));
        args.push_back(wire::Value::String(value.ToString()));
      }
      Reply(c.name, std::move(args));
    } else if (c.name == wire::kSchemes) {
      std::vector<wire::Value> args;
      // Name and options pairs in registration order, the options as the combined
      // CEF_SCHEME_OPTION_* bits.
      for (const auto &[name, options] : schemes_.schemes) {
        args.push_back(wire::Value::String(name));
        args.push_back(wire::Value::Int(options));
      }
      Reply(c.name, std::move(args));
    } else if (c.name == wire::kIgnoreQuit) {
      // A missing or non-Bool argument clears the flag; it affects only CefQuitMessageLoop
      // requests, since the quit command always ends the run.
      ignoreQuit_ = !c.args.empty() && c.args[0].b;
      Reply(c.name, {});
    } else {
      // An unknown name still gets exactly one reply, which keeps the host's replies matched to
      // its commands.
      Reply(wire::kError, {wire::Value::String("unknown command " + c.name)});
    }
  }

  int fd_;
  CefRefPtr<CefCommandLine> commandLine_;
  // Refers to the registrar CefExecuteProcess keeps on its stack, which outlives the loop.
  const SchemeRegistrar &schemes_;
  bool ignoreQuit_ = false;
  // Declared last, so it is built after the members the sink and Serve read and destroyed before
  // them.
  Renderer renderer_;
};

// The host socket descriptor from the switch; -1 when missing, malformed or not open.
int HostFd(CefRefPtr<CefCommandLine> commandLine)
{
  // Parses base-10 digits with an optional minus: "7" gives 7, "7x" fails the end check, "-1"
  // parses but fails fd < 0.
  const std::string text = commandLine->GetSwitchValue(wire::kHostFdSwitch).ToString();
  int fd = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || fd < 0)
    return -1;
  // Fails when the descriptor is not open, so this also checks it; close-on-exec keeps the socket
  // out of programs the process executes later.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0)
    return -1;
  return fd;
}

} // namespace

// Parses argv, lets the application edit the command line, publishes it, collects schemes, then
// serves the host; the sandbox parameter is not used.
int CefExecuteProcess(const CefMainArgs &args, CefRefPtr<CefApp> application, void *)
{
  CefRefPtr<CefCommandLine> commandLine = CefCommandLine::CreateCommandLine();
  commandLine->InitFromArgv(args.argc, args.argv);
  const CefString type = commandLine->GetSwitchValue("type");
  // No "type" switch means the browser process: -1 is returned before the application gets any
  // callback.
  if (type.empty())
    return -1;
  if (application)
    application->OnBeforeCommandLineProcessing(type, commandLine);
  // Set after OnBeforeCommandLineProcessing, so GetGlobalCommandLine returns the application's
  // edits.
  cef_standin::SetGlobalCommandLine(commandLine);
  SchemeRegistrar schemes;
  if (application)
    application->OnRegisterCustomSchemes(&schemes);

  // Read from the edited command line, so the application's changes to the host-fd switch apply
  // too.
  const int fd = HostFd(commandLine);
  if (fd < 0) {
    fprintf(stderr, "cef: no host connection (--%s=<descriptor>)\n", wire::kHostFdSwitch);
    return 1;
  }
  QuitFd(); // made before anything can ask to quit from another thread
  int result = 0;
  {
    // The inner scope destroys the loop, and with it the Renderer and its browsers, before the
    // socket is closed.
    HostLoop loop(fd, application, commandLine, schemes);
    result = loop.Run();
  }
  // Closed here and not by HostLoop, on both normal and error returns from Run.
  close(fd);
  return result;
}

void CefQuitMessageLoop()
{
  // Adds 1 to the counter, making it readable and waking the poll in Run; a request made before
  // Run starts stays counted until the first poll sees it.
  eventfd_write(QuitFd(), 1);
}
