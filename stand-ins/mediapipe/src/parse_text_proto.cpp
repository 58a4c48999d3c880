#include "mediapipe/framework/port/parse_text_proto.h"

#include <iostream>
#include <memory>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

namespace mediapipe::port_internal {

namespace {

// The framework's .proto files as a serialized FileDescriptorSet.
constexpr unsigned char kDescriptorSet[] = {
#include "descriptor_set.inc"
};

// One line on standard error. Not glog: glog brings in gflags, whose flag registry is left
// behind on the heap when the library loading this one is unloaded.
void LogLine(const char *severity, const std::string &text)
{
  std::cerr << "mediapipe " << severity << ": " << text << std::endl;
}

// Sends the parser's complaints to the framework log instead of protobuf's own.
class LoggingErrorCollector : public google::protobuf::io::ErrorCollector {
public:
  void AddError(int line, google::protobuf::io::ColumnNumber column, const std::string &message) override
  {
    LogLine("error", "text proto parse error at " + std::to_string(line + 1) + ":" +
                         std::to_string(column + 1) + ": " + message);
  }
  void AddWarning(int line, google::protobuf::io::ColumnNumber column, const std::string &message) override
  {
    LogLine("warning", "text proto parse warning at " + std::to_string(line + 1) + ":" +
                           std::to_string(column + 1) + ": " + message);
  }
};

} // namespace

bool ParseTextProtoMessage(const std::string &input, google::protobuf::MessageLite *message)
{
  namespace pb = google::protobuf;
  if (message == nullptr)
    return false;
  // A pool of our own (not the generated pool) so nothing outlives this call.
  pb::FileDescriptorSet files;
  if (!files.ParseFromArray(kDescriptorSet, sizeof(kDescriptorSet))) {
    LogLine("error", "the embedded graph schema does not parse");
    return false;
  }
  pb::DescriptorPool pool;
  for (const pb::FileDescriptorProto &file : files.file())
    if (pool.BuildFile(file) == nullptr) {
      LogLine("error", "the embedded graph schema does not build: " + file.name());
      return false;
    }
  const pb::Descriptor *type = pool.FindMessageTypeByName(message->GetTypeName());
  if (type == nullptr) {
    LogLine("error", "no text format schema for " + message->GetTypeName());
    return false;
  }
  pb::DynamicMessageFactory factory(&pool);
  std::unique_ptr<pb::Message> parsed(factory.GetPrototype(type)->New());
  LoggingErrorCollector errors;
  pb::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  if (!parser.ParseFromString(input, parsed.get()))
    return false;
  std::string bytes;
  return parsed->SerializeToString(&bytes) && message->ParseFromString(bytes);
}

} // namespace mediapipe::port_internal
