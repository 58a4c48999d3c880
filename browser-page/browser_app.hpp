// The application object of the browser page process: command-line set-up in every process,
// and in renderers the `obsstudio` object of each page with its process messages.
#pragma once

#include "include/cef_app.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The functions `obsstudio` offers, in the order they are installed.
extern const std::vector<std::string> exposedFunctions;

class BrowserApp : public CefApp,
                   public CefRenderProcessHandler,
                   public CefBrowserProcessHandler,
                   public CefV8Handler {
public:
  BrowserApp() = default;

  // CefApp
  void OnBeforeCommandLineProcessing(const CefString &process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRawPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override;
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override;

  // CefRenderProcessHandler
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                CefProcessId source_process, CefRefPtr<CefProcessMessage> message) override;

  // CefBrowserProcessHandler
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;

  // CefV8Handler: every call of an `obsstudio` function.
  bool Execute(const CefString &name, CefRefPtr<CefV8Value> object, const CefV8ValueList &arguments,
               CefRefPtr<CefV8Value> &retval, CefString &exception) override;

  // CefBaseRefCounted
  void AddRef() const override;
  bool Release() const override;
  bool HasOneRef() const override;
  bool HasAtLeastOneRef() const override;

  // Calls window.obsstudio[name](arguments...) in the browser's main frame, when it is a function.
  void CallPageFunction(CefRefPtr<CefBrowser> browser, const char *name, const CefV8ValueList &arguments);

  // Page callbacks waiting for their answer.
  size_t PendingCallbackCount() const { return callbackMap.size(); }

private:
  ~BrowserApp() override = default;

  void DispatchJSEvent(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args);
  void ExecuteCallback(CefRefPtr<CefBrowser> browser, CefRefPtr<CefListValue> args);

  std::map<int32_t, CefRefPtr<CefV8Value>> callbackMap;
  int32_t callbackCounter = 0;
  mutable std::atomic<int32_t> refCount{0};
};
