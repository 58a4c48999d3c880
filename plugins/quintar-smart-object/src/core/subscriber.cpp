/*
 * Default subscriber behaviour: always alive and wanting pictures, never the same as another, and
 * each frame's result forwarded as event 1.
 */
#include "core/subscriber.hpp"

namespace quintar::so {

bool Subscriber::check_alive(int64_t)
{
  return true;
}

void Subscriber::on_frame(cv::Mat, const DetectResult &result)
{
  on_event(kEventDetectResult, result.json());
}

void Subscriber::refresh() {}

bool Subscriber::same_as(const Subscriber *) const
{
  return false;
}

bool Subscriber::wants_picture(int64_t) const
{
  return true;
}

} // namespace quintar::so
