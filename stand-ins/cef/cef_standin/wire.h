// The stream protocol between a sub-process run by CefExecuteProcess and its host.
//
// Each frame is a 32-bit little-endian length followed by that many bytes: kind (1 byte),
// browser id (int32), frame id (int64), name (string), argument count (uint32) and the
// arguments, each a type byte (the numbering of cef_value_type_t) and its value: nothing for
// null, 1 byte for bool, int32, IEEE double, or a string. Strings are a uint32 length and UTF-8
// bytes; numbers are little-endian.
//
// The host sends commands and reads one reply per command, in order; process messages that the
// pages send arrive as Message frames, always before the reply of the command that caused them.
#ifndef CEF_STANDIN_WIRE_H_
#define CEF_STANDIN_WIRE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cef_standin::wire {

// Switch that names the descriptor of the connected host socket.
inline constexpr const char *kHostFdSwitch = "host-fd";

enum class Kind : uint8_t {
  Command = 1, // host -> sub-process
  Reply = 2,   // sub-process -> host, one per command
  Message = 3, // sub-process -> host: a process message a frame sent to the browser process
};

// Commands (Frame::name), their arguments and reply arguments:
//   create-browser  [url]                    -> [browser id, main frame id]
//   create-frame    browser; [url, main?]    -> [frame id] (0 when the browser is unknown);
//                   a main frame replaces the browser's main frame (the old context is released)
//   message         browser, frame (0: main); [name, list entries...] -> [handled]
//                   delivers a process message from the browser process
//   eval            browser, frame (0: main); [code] -> [true, value] or [false, error text];
//                   the value is converted like a list entry (objects give their JSON text)
//   command-line    -> [switch name, value, ...] of the processed command line, sorted by name
//   schemes         -> [scheme name, options, ...] as registered by the application
//   ignore-quit     [bool] -> []: quit requests are ignored while set (for tests)
//   quit            [exit code] -> []: the run ends and CefExecuteProcess returns the code
// A command that cannot be served is answered by a Reply named "error" with [text].
inline constexpr const char *kCreateBrowser = "create-browser";
inline constexpr const char *kCreateFrame = "create-frame";
inline constexpr const char *kMessage = "message";
inline constexpr const char *kEval = "eval";
inline constexpr const char *kCommandLine = "command-line";
inline constexpr const char *kSchemes = "schemes";
inline constexpr const char *kIgnoreQuit = "ignore-quit";
inline constexpr const char *kQuit = "quit";
inline constexpr const char *kError = "error";

enum class Type : uint8_t { Null = 1, Bool = 2, Int = 3, Double = 4, String = 5 };

struct Value {
  Type type = Type::Null;
  bool b = false;
  int32_t i = 0;
  double d = 0;
  std::string s;

  static Value Null() { return {}; }
  static Value Bool(bool v) { return {Type::Bool, v, 0, 0, {}}; }
  static Value Int(int32_t v) { return {Type::Int, false, v, 0, {}}; }
  static Value Double(double v) { return {Type::Double, false, 0, v, {}}; }
  static Value String(std::string v) { return {Type::String, false, 0, 0, std::move(v)}; }
  bool operator==(const Value &) const = default;
};

struct Frame {
  Kind kind = Kind::Command;
  int32_t browser = 0;
  int64_t frame = 0;
  std::string name;
  std::vector<Value> args;
};

// Largest frame body accepted.
inline constexpr uint32_t kMaxFrame = 64u << 20;

std::string Encode(const Frame &frame);           // with the length prefix
bool Decode(std::string_view body, Frame &frame); // the body after the length prefix

enum class ReadResult { Ok, Closed, Bad };

// Blocking I/O on a stream socket; retried on EINTR. WriteFrame never raises SIGPIPE.
bool WriteFrame(int fd, const Frame &frame);
ReadResult ReadFrame(int fd, Frame &frame);

} // namespace cef_standin::wire

#endif
