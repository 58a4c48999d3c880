#include "mediapipe/framework/port/parse_text_proto.h"

#include <glog/logging.h>
#include <google/protobuf/io/tokenizer.h>
#include <google/protobuf/text_format.h>

namespace mediapipe::port_internal {

namespace {

// Sends the parser's complaints to the framework log instead of protobuf's own.
class LoggingErrorCollector : public google::protobuf::io::ErrorCollector {
public:
  void AddError(int line, google::protobuf::io::ColumnNumber column, const std::string &message) override
  {
    LOG(ERROR) << "text proto parse error at " << (line + 1) << ":" << (column + 1) << ": " << message;
  }
  void AddWarning(int line, google::protobuf::io::ColumnNumber column, const std::string &message) override
  {
    LOG(WARNING) << "text proto parse warning at " << (line + 1) << ":" << (column + 1) << ": " << message;
  }
};

} // namespace

bool ParseTextProtoMessage(const std::string &input, google::protobuf::Message *message)
{
  if (message == nullptr)
    return false;
  LoggingErrorCollector errors;
  google::protobuf::TextFormat::Parser parser;
  parser.RecordErrorsTo(&errors);
  return parser.ParseFromString(input, message);
}

} // namespace mediapipe::port_internal
