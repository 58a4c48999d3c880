#pragma once
// Video snapshots: detector 2 hands every analysed picture to the snapshot subscriber, which
// keeps a small ring of timestamped pictures that "VideoSnapshotGet" returns as WebP.

#include "common/util/heartbeat.hpp"
#include "core/detector.hpp"
#include "core/subscriber.hpp"

#include <json11.hpp>
#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace quintar::so {

inline constexpr const char *kSnapshotSubscriberName = "_vsh_4rdg_subsribe_";
inline constexpr int32_t kMaxSnapshotCount = 32;
inline constexpr int32_t kDefaultSnapshotHeart = 300;
// Seconds a subscription outlives its heart interval.
inline constexpr int32_t kSnapshotHeartGrace = 5;

// Does no analysis: its worker only hands the pictures to the subscribers. Runs from creation.
class VideoSnapshot : public Detector {
public:
  VideoSnapshot();
  ~VideoSnapshot() override;

  void reset() override;
  // Leaves the result empty: the subscribers only keep the picture.
  bool detect(cv::Mat picture, int factor, DetectResult &result) override;
};

// A stored picture: the shrunk BGR picture (shared, never written) and its time in ms.
struct SnapshotPicture {
  cv::Mat picture;
  int64_t time = 0;
};

class VideoSnapshootSubscriber : public Subscriber {
public:
  // heart_interval <= 0 keeps the default of 300 seconds.
  VideoSnapshootSubscriber(std::string name, int32_t interval, int32_t count, int32_t quality,
                           int32_t heart_interval);

  std::string name() const override { return name_; }
  int32_t skip_frame() const override { return 0; }
  bool check_alive(int64_t now) override;
  void on_frame(cv::Mat picture, const DetectResult &result) override;
  int32_t on_event(int32_t type, const json11::Json &payload) override;
  void refresh() override;
  bool same_as(const Subscriber *other) const override;
  // Once the interval has gone by since the last stored picture.
  bool wants_picture(int64_t now_ms) const override;

  // The pictures of a selection, newest first (see the selection rules in the source).
  std::vector<SnapshotPicture> select(int32_t count, int64_t time) const;
  size_t stored() const;
  int32_t interval() const { return interval_; }
  int32_t count() const { return count_; }
  int32_t quality() const { return quality_; }
  int32_t heart_interval() const { return heartbeat_.interval(); }

private:
  std::string name_;
  int32_t interval_;
  int32_t count_;
  int32_t quality_;
  std::atomic<int64_t> last_stored_{0};
  mutable std::mutex ring_mutex_;
  std::deque<SnapshotPicture> ring_; // newest first
  Heartbeat heartbeat_;
};

// A picture of a Get's reply: base64 of its WebP bytes and its time in ms.
struct SnapshotFrame {
  std::string webp_base64;
  int64_t time = 0;
};

// WebP bytes of a BGR picture at a quality; false when encoding fails.
bool encode_webp(const cv::Mat &picture, int32_t quality, std::vector<unsigned char> &bytes);
// The pictures WebP- and base64-encoded, in the given order; a picture that cannot be encoded
// is left out.
std::vector<SnapshotFrame> encode_snapshot_frames(const std::vector<SnapshotPicture> &pictures,
                                                  int32_t quality);

// Sends the module notification "VideoSnapshootDisabled" with {"message": reason}.
void send_snapshot_disabled(const std::string &reason);

} // namespace quintar::so
