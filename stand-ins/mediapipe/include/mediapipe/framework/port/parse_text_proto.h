// Reading protobuf messages of the framework's schema from text format. Failures are
// reported, never fatal.
#pragma once

#include <string>

#include <google/protobuf/message_lite.h>

namespace mediapipe {

namespace port_internal {
bool ParseTextProtoMessage(const std::string &input, google::protobuf::MessageLite *message);
}

// Parses input into *proto; false (with the parser's complaints logged) when it does not parse.
template <typename T> bool ParseTextProto(const std::string &input, T *proto)
{
  return port_internal::ParseTextProtoMessage(input, proto);
}

} // namespace mediapipe
