#pragma once
// The result codes shared by the module servers of the suite, with their English texts.

#include <cstdint>

namespace quintar::ws {

enum ErrorCode : int32_t {
  kSuccess = 0,
  kParamsError = 13,
  kProxyTokenBusy = 1001,
  kProxyServerConnectFailed = 1002,
  kProxyClientInitFailed = 1003,
  kProxyHandleTimeout = 1004,
  kProxyConnectFailed = 1005,
  kOpenZipFailed = 2001,
  kZipGlobalInfoFailed = 2002,
  kZipItemInfoFailed = 2003,
  kOpenZipItemFailed = 2004,
  kRemoteFileMissing = 2203,
  kExtraPluginDirFailed = 2300,
  kInvalidPluginZip = 2301,
  kNotObsPlugin = 2302,
  kPluginFileNotFound = 2303,
  kLoadPluginFailed = 2304,
  kIncompatibleVersion = 2305,
  kOldObsBrowserIgnored = 2306,
  kInitPluginFailed = 2307,
  kCopyPluginFilesFailed = 2308,
  kSetupPluginException = 2309,
  kVirtualCameraUnsupported = 2500,
  kNoCameraDeviceInSource = 2501,
  kNoPhysicalCameras = 2502,
  kNoPluginForCameraSource = 2503,
  kMicrophoneNotFound = 2520,
  kFeedbackSourceMissing = 2630,
  kNoiseGatePluginMissing = 2700,
  kJsonParseError = 10000,
  kProtocolTypeError = 10001,
  kModuleMethodMissing = 10002,
  kParamError = 10003,
  kHandleFailed = 10004,
  kMissData = 10005,
  kUnknownCommand = 10006,
  kCameraNotFound = 11000,
  kSdkCallFailed = 11001,
};

// The table's text for code; "unkonwn" for any code not in it.
const char *error_name(int code);

} // namespace quintar::ws
