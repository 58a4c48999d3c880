/*
 * Provides the snapshot detector and the subscriber that backs it: VideoSnapshot::detect leaves
 * every result empty, so a subscriber sees only the picture in on_frame. The subscriber keeps at
 * most one picture per interval_ milliseconds in a newest-first deque capped at count_ entries,
 * guarded by ring_mutex_. select reads pictures back around a requested time, and the encoding
 * functions turn them into base64 WebP frames. The heartbeat decides liveness, and a lapse sends
 * the disabled notice through ServerHandler.
 */
#include "plugin/video_snapshot.hpp"

#include "plugin/server_handler.hpp"

#include "common/util/base64.hpp"
#include "common/util/clock.hpp"
#include "core/subscribers.hpp"

#include <opencv2/imgproc.hpp>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

namespace quintar::so {

// ---- detector ------------------------------------------------------------------------------

VideoSnapshot::VideoSnapshot()
{
  // The Detector worker starts here, so this detector runs from construction without a separate
  // start call.
  start();
}

VideoSnapshot::~VideoSnapshot()
{
  // The worker calls detect: it must be gone before this object is.
  stop();
}

void VideoSnapshot::reset() {}

bool VideoSnapshot::detect(cv::Mat, int, DetectResult &)
{
  // Returns true without touching the result.
  return true;
}

// ---- subscriber ----------------------------------------------------------------------------

VideoSnapshootSubscriber::VideoSnapshootSubscriber(std::string name, int32_t interval, int32_t count,
                                                   int32_t quality, int32_t heart_interval)
    : name_(std::move(name)), interval_(interval), count_(count), quality_(quality),
      heartbeat_(heart_interval > 0 ? heart_interval : kDefaultSnapshotHeart)
{
}

bool VideoSnapshootSubscriber::check_alive(int64_t now)
{
  if (heartbeat_.alive(now, kSnapshotHeartGrace))
    return true;
  // Each call that finds the heartbeat lapsed sends the notice again.
  send_snapshot_disabled(kHeartStopped);
  return false;
}

void VideoSnapshootSubscriber::on_frame(cv::Mat picture, const DetectResult &)
{
  const int64_t now = now_millis();
  // Throttles storage: with interval_ 1000 and the last picture at 5000, a frame at 5600 is
  // dropped and one at 6000 is kept. Because last_stored_ starts at 0, the first frame is stored.
  if (now - last_stored_.load() < interval_)
    return;
  {
    std::lock_guard lock(ring_mutex_);
    ring_.push_front({std::move(picture), now});
    // Trims the oldest pictures beyond count_. A count of 0 or below leaves the ring empty after
    // every push.
    while (ring_.size() > static_cast<size_t>(std::max(count_, 0)))
      ring_.pop_back();
  }
  last_stored_ = now;
}

bool VideoSnapshootSubscriber::wants_picture(int64_t now_ms) const
{
  // Uses the same test as on_frame, so a picture is asked for only when it would be stored.
  return now_ms - last_stored_.load() >= interval_;
}

int32_t VideoSnapshootSubscriber::on_event(int32_t type, const json11::Json &payload)
{
  switch (type) {
  case kEventHeartbeat:
    heartbeat_.beat();
    return 0;
  case kEventDisabled:
    try {
      send_snapshot_disabled(payload["message"].string_value());
    } catch (...) {
      // A failure to send the notice is reported to the caller as code 11.
      return 11;
    }
    return 0;
  default:
    return kCodeEventNotHandled;
  }
}

std::vector<SnapshotPicture> VideoSnapshootSubscriber::select(int32_t count, int64_t time) const
{
  std::vector<SnapshotPicture> list;
  // Clamps a negative count to 0.
  const size_t c = static_cast<size_t>(std::max(count, 0));
  std::lock_guard lock(ring_mutex_);
  if (time <= 0) {
    // The newest c pictures (the newest one alone when c is 0).
    for (const auto &entry : ring_) {
      list.push_back(entry);
      if (list.size() >= c)
        break;
    }
    return list;
  }
  // Times descend: e is the first picture taken at or before time.
  auto e = std::partition_point(ring_.begin(), ring_.end(),
                                [time](const SnapshotPicture &p) { return p.time > time; });
  // Up to c pictures newer than time, those nearest to it.
  for (auto it = ring_.begin(); it != e; ++it) {
    list.push_back(*it);
    if (list.size() > c)
      list.erase(list.begin());
  }
  // The picture at time (uncounted) and up to c older ones.
  size_t older = 0;
  for (auto it = e; it != ring_.end(); ++it) {
    list.push_back(*it);
    if (it->time != time)
      ++older;
    // If no picture has exactly the requested time, the first one pushed counts as older. With c
    // 0, only that first at-or-before picture is returned.
    if (older >= c)
      break;
  }
  return list;
}

size_t VideoSnapshootSubscriber::stored() const
{
  std::lock_guard lock(ring_mutex_);
  return ring_.size();
}

void VideoSnapshootSubscriber::refresh()
{
  // Refreshing renews the subscription without replacing it.
  if (heartbeat_.interval() >= 1)
    heartbeat_.beat();
}

bool VideoSnapshootSubscriber::same_as(const Subscriber *other) const
{
  // The name is not compared, and a subscriber of another type never matches.
  const auto *o = dynamic_cast<const VideoSnapshootSubscriber *>(other);
  return o && o->interval_ == interval_ && o->count_ == count_ && o->quality_ == quality_ &&
         o->heartbeat_.interval() == heartbeat_.interval();
}

// ---- encoding ------------------------------------------------------------------------------

bool encode_webp(const cv::Mat &picture, int32_t quality, std::vector<unsigned char> &bytes)
{
  // Lossy WebP of pictures with 1, 3 or 4 channels (grey as BGR, other depths saturated to
  // 8 bits), quality at least 1: the bytes OpenCV's image encoder writes for the same quality
  // parameter.
  if (picture.empty() || picture.dims != 2 ||
      (picture.channels() != 1 && picture.channels() != 3 && picture.channels() != 4))
    return false;
  try {
    // bgr shares the caller's pixels. Converting to another depth or channel count gives bgr a new
    // buffer, so the stored picture is not written.
    cv::Mat bgr = picture;
    if (bgr.depth() != CV_8U)
      bgr.convertTo(bgr, CV_8U);
    if (bgr.channels() == 1)
      cv::cvtColor(bgr, bgr, cv::COLOR_GRAY2BGR);
    // Raises quality to at least 1, so a quality of 0 encodes at 1.
    const float q = static_cast<float>(std::max(quality, 1));
    // Passes the row stride so that padded or sub-matrix pictures are read correctly.
    const int stride = static_cast<int>(bgr.step[0]);
    uint8_t *out = nullptr;
    // By this point only 3- or 4-channel 8-bit pictures remain.
    const size_t size = bgr.channels() == 3 ? WebPEncodeBGR(bgr.ptr(), bgr.cols, bgr.rows, stride, q, &out)
                                            : WebPEncodeBGRA(bgr.ptr(), bgr.cols, bgr.rows, stride, q, &out);
    if (size > 0)
      bytes.assign(out, out + size);
    WebPFree(out);
    return size > 0;
  } catch (const std::exception &) {
    return false;
  }
}

std::vector<SnapshotFrame> encode_snapshot_frames(const std::vector<SnapshotPicture> &pictures,
                                                  int32_t quality)
{
  std::vector<SnapshotFrame> frames;
  frames.reserve(pictures.size());
  // Reuses one byte buffer for every picture.
  std::vector<unsigned char> bytes;
  for (const auto &entry : pictures) {
    bytes.clear();
    // A picture that fails to encode is skipped, so the result can be shorter than the input.
    if (!encode_webp(entry.picture, quality, bytes))
      continue;
    frames.push_back({base64_encode(bytes.data(), static_cast<unsigned int>(bytes.size())), entry.time});
  }
  return frames;
}

void send_snapshot_disabled(const std::string &reason)
{
  ServerHandler::Send(make_snapshot_disabled(reason));
}

} // namespace quintar::so
