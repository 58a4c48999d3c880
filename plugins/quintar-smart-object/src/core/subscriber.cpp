#include "core/subscriber.hpp"

namespace quintar::so {

bool Subscriber::check_alive(int64_t)
{
  return true;
}

void Subscriber::on_frame(cv::Mat, const json11::Json &result)
{
  on_event(kEventDetectResult, result);
}

bool Subscriber::take_result(json11::Json *, const void *)
{
  return false;
}

void Subscriber::refresh() {}

bool Subscriber::same_as(const Subscriber *) const
{
  return false;
}

} // namespace quintar::so
