// JavaScript contexts, values and native function handlers.
#ifndef CEF_INCLUDE_CEF_V8_H_
#define CEF_INCLUDE_CEF_V8_H_

#include <vector>

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_frame.h"

class CefV8Exception;
class CefV8Handler;
class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;

// The JavaScript context (global environment) of one frame. Use on the renderer main thread.
class CefV8Context : public virtual CefBaseRefCounted {
public:
  // The context whose code is running, or the one last entered; null outside every context.
  static CefRefPtr<CefV8Context> GetCurrentContext();
  static CefRefPtr<CefV8Context> GetEnteredContext();
  static bool InContext();

  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  virtual bool Enter() = 0;
  virtual bool Exit() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
  // Runs the code in this context; true with its completion value in retval, or false with the
  // error in exception.
  virtual bool Eval(const CefString &code, const CefString &script_url, int start_line,
                    CefRefPtr<CefV8Value> &retval, CefRefPtr<CefV8Exception> &exception) = 0;
};

// Native code behind a JavaScript function made by CefV8Value::CreateFunction.
class CefV8Handler : public virtual CefBaseRefCounted {
public:
  // Called for each call of the function; return true when handled. A non-empty exception is
  // thrown in the caller; otherwise the call returns retval (undefined when unset).
  virtual bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
                       CefRefPtr<CefV8Value> &retval, CefString &exception) = 0;
};

class CefV8Accessor : public virtual CefBaseRefCounted {
public:
  virtual bool Get(const CefString &name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value> &retval,
                   CefString &exception) = 0;
  virtual bool Set(const CefString &name, const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value, CefString &exception) = 0;
};

class CefV8Interceptor : public virtual CefBaseRefCounted {
public:
  virtual bool Get(const CefString &name, const CefRefPtr<CefV8Value> object, CefRefPtr<CefV8Value> &retval,
                   CefString &exception) = 0;
  virtual bool Set(const CefString &name, const CefRefPtr<CefV8Value> object,
                   const CefRefPtr<CefV8Value> value, CefString &exception) = 0;
};

class CefV8Exception : public virtual CefBaseRefCounted {
public:
  virtual CefString GetMessage() = 0;
  virtual CefString GetSourceLine() = 0;
  virtual CefString GetScriptResourceName() = 0;
  virtual int GetLineNumber() = 0;
};

class CefV8StackTrace : public virtual CefBaseRefCounted {
public:
  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
};

// A JavaScript value. Objects and functions stay alive while a CefV8Value refers to them.
class CefV8Value : public virtual CefBaseRefCounted {
public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString &value);
  // Accessors and interceptors are not supported here: pass null.
  static CefRefPtr<CefV8Value> CreateObject(CefRefPtr<CefV8Accessor> accessor,
                                            CefRefPtr<CefV8Interceptor> interceptor);
  static CefRefPtr<CefV8Value> CreateArray(int length);
  static CefRefPtr<CefV8Value> CreateFunction(const CefString &name, CefRefPtr<CefV8Handler> handler);

  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  // A whole number in the signed (IsInt) or unsigned (IsUInt) 32-bit range; IsDouble is true
  // for every number.
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  virtual bool IsDouble() = 0;
  virtual bool IsDate() = 0;
  virtual bool IsString() = 0;
  virtual bool IsObject() = 0;
  virtual bool IsArray() = 0;
  virtual bool IsFunction() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;

  virtual bool HasException() = 0;
  virtual CefRefPtr<CefV8Exception> GetException() = 0;
  virtual bool ClearException() = 0;

  virtual bool HasValue(const CefString &key) = 0;
  virtual bool DeleteValue(const CefString &key) = 0;
  // Null when the key is missing or the getter threw (see HasException).
  virtual CefRefPtr<CefV8Value> GetValue(const CefString &key) = 0;
  virtual bool SetValue(const CefString &key, CefRefPtr<CefV8Value> value, PropertyAttribute attribute) = 0;
  virtual int GetArrayLength() = 0;
  virtual CefString GetFunctionName() = 0;

  // Calls the function with the given receiver (null: undefined) in the current context;
  // null when it threw (see HasException).
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                const CefV8ValueList &arguments) = 0;
  virtual CefRefPtr<CefV8Value> ExecuteFunctionWithContext(CefRefPtr<CefV8Context> context,
                                                           CefRefPtr<CefV8Value> object,
                                                           const CefV8ValueList &arguments) = 0;
};

#endif
