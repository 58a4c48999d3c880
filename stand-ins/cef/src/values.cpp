// Command lines, list values and process messages.
#include "include/cef_command_line.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"

#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace {

// ---- list values -------------------------------------------------------------------------

class ListValueImpl : public CefListValue {
public:
  using Entry = std::variant<std::monostate, bool, int, double, std::string>;

  // A list reports itself valid, unowned and writable in every state, so no setter here is ever
  // refused for being read-only or detached.
  bool IsValid() override { return true; }
  bool IsOwned() override { return false; }
  bool IsReadOnly() override { return false; }
  // Equality holds only when the other list is also a ListValueImpl; the vectors are then compared
  // entry by entry, type and value both, so an int 5 and a double 5.0 differ even though GetDouble
  // reads both as 5.0.
  bool IsEqual(CefRefPtr<CefListValue> that) override
  {
    auto *other = dynamic_cast<ListValueImpl *>(that.get());
    return other && other->entries_ == entries_;
  }
  CefRefPtr<CefListValue> Copy() override
  {
    // The copy gets its own entry vector, and entries hold plain values, so later writes to either
    // list do not show in the other.
    CefRefPtr<ListValueImpl> copy = new ListValueImpl;
    copy->entries_ = entries_;
    return copy;
  }
  bool SetSize(size_t size) override
  {
    // Growing fills the new slots with std::monostate, which GetType reports as VTYPE_NULL;
    // shrinking drops the tail. It never fails.
    entries_.resize(size);
    return true;
  }
  size_t GetSize() override { return entries_.size(); }
  bool Clear() override
  {
    entries_.clear();
    return true;
  }
  bool Remove(size_t index) override
  {
    if (index >= entries_.size())
      return false;
    // Later entries shift down by one, so every index past the removed one now names the entry
    // that followed it.
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  CefValueType GetType(size_t index) override
  {
    if (index >= entries_.size())
      return VTYPE_INVALID;
    // Indexed by the variant's alternative index, so this order must match Entry exactly:
    // monostate, bool, int, double, string.
    static constexpr CefValueType kTypes[] = {VTYPE_NULL, VTYPE_BOOL, VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING};
    return kTypes[entries_[index].index()];
  }
  // Each getter returns its fallback both for an index past the end and for an entry of another
  // type, so GetBool on a string entry gives false and GetInt on a double entry gives 0.
  bool GetBool(size_t index) override { return Get<bool>(index, false); }
  int GetInt(size_t index) override { return Get<int>(index, 0); }
  double GetDouble(size_t index) override
  {
    // As in CEF, an int entry also reads as a double.
    if (index < entries_.size() && std::holds_alternative<int>(entries_[index]))
      return std::get<int>(entries_[index]);
    return Get<double>(index, 0.0);
  }
  CefString GetString(size_t index) override { return Get<std::string>(index, std::string()); }
  // Each setter writes past the end by growing the list; see Set.
  bool SetNull(size_t index) override { return Set(index, std::monostate{}); }
  bool SetBool(size_t index, bool value) override { return Set(index, value); }
  bool SetInt(size_t index, int value) override { return Set(index, value); }
  bool SetDouble(size_t index, double value) override { return Set(index, value); }
  bool SetString(size_t index, const CefString &value) override { return Set(index, value.ToString()); }

private:
  // Matches only the exact alternative T, with no conversion between types; the int-to-double case
  // is handled in GetDouble before this is reached.
  template <class T> T Get(size_t index, T fallback)
  {
    if (index < entries_.size())
      if (const T *v = std::get_if<T>(&entries_[index]))
        return *v;
    return fallback;
  }
  // Writing index 3 of an empty list resizes it to 4, leaving slots 0 to 2 null. It always returns
  // true.
  bool Set(size_t index, Entry value)
  {
    if (index >= entries_.size())
      entries_.resize(index + 1);
    entries_[index] = std::move(value);
    return true;
  }

  std::vector<Entry> entries_;
  IMPLEMENT_REFCOUNTING(ListValueImpl);
};

// ---- process messages --------------------------------------------------------------------

class ProcessMessageImpl : public CefProcessMessage {
public:
  // The argument list is held by reference, not copied, so edits made through GetArgumentList
  // change this message's arguments.
  ProcessMessageImpl(std::string name, CefRefPtr<CefListValue> args) : name_(std::move(name)), args_(args) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  // The copy gets an independent argument list through args_->Copy(); args_ must not be null,
  // which holds for messages made by CefProcessMessage::Create.
  CefRefPtr<CefProcessMessage> Copy() override { return new ProcessMessageImpl(name_, args_->Copy()); }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

private:
  std::string name_;
  CefRefPtr<CefListValue> args_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

// ---- command lines -----------------------------------------------------------------------

class CommandLineImpl : public CefCommandLine {
public:
  bool IsValid() override { return true; }
  bool IsReadOnly() override { return false; }
  CefRefPtr<CefCommandLine> Copy() override
  {
    // All four members are copied, so the copy keeps both the latest switch values and the full
    // append order used by GetArgv.
    CefRefPtr<CommandLineImpl> copy = new CommandLineImpl;
    copy->program_ = program_;
    copy->switches_ = switches_;
    copy->switchOrder_ = switchOrder_;
    copy->arguments_ = arguments_;
    return copy;
  }
  void InitFromArgv(int argc, const char *const *argv) override
  {
    // Resetting first means an empty or null argv leaves an empty command line rather than stale
    // switches.
    Reset();
    if (argc <= 0 || !argv)
      return;
    program_ = argv[0] ? argv[0] : "";
    bool switchesDone = false;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i] ? argv[i] : "";
      // Only the first "--" ends switch parsing and is dropped; any later "--" is kept as an
      // ordinary argument.
      if (!switchesDone && arg == "--") {
        switchesDone = true;
        continue;
      }
      // "--x" and "---x" give 2 (the latter leaving body "-x"), "-x" gives 1, while a lone "-" or
      // a word without a leading dash gives 0 and is kept as an argument.
      size_t dashes = arg.rfind("--", 0) == 0 ? 2 : (arg.size() > 1 && arg[0] == '-' ? 1 : 0);
      if (switchesDone || dashes == 0) {
        arguments_.push_back(arg);
        continue;
      }
      const std::string body = arg.substr(dashes);
      // The split is at the first '=': "--type=renderer" becomes type and renderer, "--a=b=c"
      // becomes a and "b=c", and "--empty=" stores an empty value just like "--flag".
      const size_t eq = body.find('=');
      if (eq == std::string::npos)
        AppendSwitchWithValue(body, CefString());
      else
        AppendSwitchWithValue(body.substr(0, eq), body.substr(eq + 1));
    }
  }
  void InitFromString(const CefString &command_line) override
  {
    // Double quotes toggle quoting and are dropped, and spaces or tabs outside quotes separate
    // words, so --x="a b" becomes the single word --x=a b; a bare "" still yields an empty word
    // because it sets inWord. Backslashes are kept as literal characters.
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : command_line.ToString()) {
      if (c == '"') {
        quoted = !quoted;
        inWord = true;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        if (inWord)
          words.push_back(std::move(word));
        word.clear();
        inWord = false;
      } else {
        word += c;
        inWord = true;
      }
    }
    if (inWord)
      words.push_back(std::move(word));
    // These pointers point into words, which stays alive until InitFromArgv returns; the first
    // word becomes the program, and an empty string gives argc 0, which just resets.
    std::vector<const char *> argv;
    for (const std::string &w : words)
      argv.push_back(w.c_str());
    InitFromArgv(static_cast<int>(argv.size()), argv.data());
  }
  void Reset() override
  {
    program_.clear();
    switches_.clear();
    switchOrder_.clear();
    arguments_.clear();
  }
  void GetArgv(std::vector<CefString> &argv) override
  {
    // The output is the program, then every appended switch in append order, repeats included, as
    // "--name" or "--name=value", then the arguments; an empty value prints as "--name".
    argv.clear();
    argv.push_back(program_);
    for (const auto &[name, value] : switchOrder_)
      argv.push_back(value.empty() ? "--" + name : "--" + name + "=" + value);
    for (const std::string &a : arguments_)
      argv.push_back(a);
  }
  CefString GetCommandLineString() override
  {
    std::vector<CefString> argv;
    GetArgv(argv);
    std::string out;
    for (const CefString &a : argv) {
      if (!out.empty())
        out += ' ';
      const std::string s = a.ToString();
      // A word containing a space or tab is wrapped in double quotes, so a program path with
      // spaces reads back as one word through InitFromString.
      out += s.find_first_of(" \t") == std::string::npos ? s : "\"" + s + "\"";
    }
    return out;
  }
  CefString GetProgram() override { return program_; }
  void SetProgram(const CefString &program) override { program_ = program.ToString(); }
  bool HasSwitches() override { return !switches_.empty(); }
  bool HasSwitch(const CefString &name) override { return switches_.count(name.ToString()) > 0; }
  CefString GetSwitchValue(const CefString &name) override
  {
    auto it = switches_.find(name.ToString());
    // A missing switch and a switch without a value both give an empty string; HasSwitch tells
    // them apart.
    return it == switches_.end() ? std::string() : it->second;
  }
  void GetSwitches(SwitchMap &switches) override
  {
    // The result is one entry per name, holding its latest value, in the map's name order rather
    // than append order.
    switches.clear();
    for (const auto &[name, value] : switches_)
      switches[name] = value;
  }
  void AppendSwitch(const CefString &name) override { AppendSwitchWithValue(name, CefString()); }
  void AppendSwitchWithValue(const CefString &name, const CefString &value) override
  {
    // The map keeps only the latest value, so a later append wins for GetSwitchValue, while
    // switchOrder_ records every append and GetArgv repeats the switch.
    switches_[name.ToString()] = value.ToString();
    switchOrder_.emplace_back(name.ToString(), value.ToString());
  }
  bool HasArguments() override { return !arguments_.empty(); }
  void GetArguments(ArgumentList &arguments) override
  {
    // Replaces whatever the caller's list held.
    arguments.assign(arguments_.begin(), arguments_.end());
  }
  void AppendArgument(const CefString &argument) override { arguments_.push_back(argument.ToString()); }

private:
  std::string program_;
  // Name to latest value, for lookups.
  std::map<std::string, std::string> switches_;
  // Every appended switch with its value, in order, for rebuilding argv.
  std::vector<std::pair<std::string, std::string>> switchOrder_;
  // Positional words, including everything after the first "--".
  std::vector<std::string> arguments_;
  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

// Guards g_global for both the lazy creation below and SetGlobalCommandLine.
std::mutex g_globalMutex;
CefRefPtr<CefCommandLine> g_global;

} // namespace

CefRefPtr<CefListValue> CefListValue::Create()
{
  return new ListValueImpl;
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString &name)
{
  // Every new message starts with an empty, independent argument list.
  return new ProcessMessageImpl(name.ToString(), CefListValue::Create());
}

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine()
{
  return new CommandLineImpl;
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
  // The first call creates an empty command line; callers keep their own references, so a later
  // replacement does not invalidate one already returned.
  std::lock_guard lock(g_globalMutex);
  if (!g_global)
    g_global = new CommandLineImpl;
  return g_global;
}

namespace cef_standin {
void SetGlobalCommandLine(CefRefPtr<CefCommandLine> command_line)
{
  std::lock_guard lock(g_globalMutex);
  // Passing null makes the next GetGlobalCommandLine create a fresh empty command line.
  g_global = command_line;
}
} // namespace cef_standin
