// Command line with switches ("--name" or "--name=value") and arguments.
#ifndef CEF_INCLUDE_CEF_COMMAND_LINE_H_
#define CEF_INCLUDE_CEF_COMMAND_LINE_H_

#include <map>
#include <vector>

#include "include/cef_base.h"

class CefCommandLine : public virtual CefBaseRefCounted {
public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The command line the current process was started with (read-only); empty before
  // CefExecuteProcess has seen the process arguments.
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  virtual CefRefPtr<CefCommandLine> Copy() = 0;
  virtual void InitFromArgv(int argc, const char *const *argv) = 0;
  // Splits the text at white space (double quotes group words) and reads it as argv.
  virtual void InitFromString(const CefString &command_line) = 0;
  virtual void Reset() = 0;
  virtual void GetArgv(std::vector<CefString> &argv) = 0;
  virtual CefString GetCommandLineString() = 0;
  virtual CefString GetProgram() = 0;
  virtual void SetProgram(const CefString &program) = 0;
  virtual bool HasSwitches() = 0;
  virtual bool HasSwitch(const CefString &name) = 0;
  virtual CefString GetSwitchValue(const CefString &name) = 0;
  virtual void GetSwitches(SwitchMap &switches) = 0;
  virtual void AppendSwitch(const CefString &name) = 0;
  // Sets the switch; a switch already present takes the new value.
  virtual void AppendSwitchWithValue(const CefString &name, const CefString &value) = 0;
  virtual bool HasArguments() = 0;
  virtual void GetArguments(ArgumentList &arguments) = 0;
  virtual void AppendArgument(const CefString &argument) = 0;
};

#endif
