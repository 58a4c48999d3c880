/*
 * Maps each ErrorCode value to the English text that goes into the "message" field of replies when
 * the caller supplies none. The codes fall into groups: proxy codes from 1001, zip codes from
 * 2001, plugin setup codes from 2300, camera and audio codes from 2500, and request protocol codes
 * from 10000.
 */
#include "common/ws/error_code.hpp"

namespace quintar::ws {

const char *error_name(int code)
{
  // The parameter is a plain int, so any value from a client or caller is accepted and an unlisted
  // one reaches the default.
  switch (code) {
  case kSuccess:
    return "success";
  // kParamsError (13) and kParamError (10003) are different codes with their own texts; request
  // parsing in this suite reports kParamError.
  case kParamsError:
    return "params error";
  case kProxyTokenBusy:
    return "proxy token is busying";
  case kProxyServerConnectFailed:
    return "connect proxy server failed";
  case kProxyClientInitFailed:
    return "proxy client init failed";
  case kProxyHandleTimeout:
    return "proxy handle timeout";
  case kProxyConnectFailed:
    return "proxy connect failed";
  case kOpenZipFailed:
    return "open zip file failed";
  case kZipGlobalInfoFailed:
    return "get zip global info failed";
  case kZipItemInfoFailed:
    return "get zip item info failed";
  case kOpenZipItemFailed:
    return "open zip item file failed";
  case kRemoteFileMissing:
    return "remote file not exist";
  case kExtraPluginDirFailed:
    return "get extra plugin dir failed";
  case kInvalidPluginZip:
    return "not valid obs plugin zip";
  case kNotObsPlugin:
    return "not an OBS valid plugin";
  case kPluginFileNotFound:
    return "plugin file not found";
  case kLoadPluginFailed:
    return "load plugin failed";
  case kIncompatibleVersion:
    return "incompatible version";
  case kOldObsBrowserIgnored:
    return "ignoring old obs-browser.so version";
  case kInitPluginFailed:
    return "initialize plugin failed";
  case kCopyPluginFilesFailed:
    return "copy plugin files failed";
  case kSetupPluginException:
    return "setup plugin exception";
  case kVirtualCameraUnsupported:
    return "not support virtual camera";
  case kNoCameraDeviceInSource:
    return "not camera device in the source";
  case kNoPhysicalCameras:
    return "no physical cameras";
  case kNoPluginForCameraSource:
    return "no plugin for camera source";
  case kMicrophoneNotFound:
    return "microphone source not found";
  case kFeedbackSourceMissing:
    return "not exist feedback source";
  case kNoiseGatePluginMissing:
    return "not noise gate filter obs plugin";
  case kJsonParseError:
    return "Json parse error";
  case kProtocolTypeError:
    return "procotol type error";
  case kModuleMethodMissing:
    return "not exist module method";
  case kParamError:
    return "param error";
  case kHandleFailed:
    return "handle failed";
  case kMissData:
    return "miss data";
  case kUnknownCommand:
    return "unkonwn command";
  case kCameraNotFound:
    return "Camera not found";
  case kSdkCallFailed:
    return "SDK call failed";
  // The default covers every code without a case, including negative values.
  default:
    return "unkonwn";
  }
}

} // namespace quintar::ws
