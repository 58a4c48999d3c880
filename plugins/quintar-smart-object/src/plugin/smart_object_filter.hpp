#pragma once
// The video filter "quintar-smart-object-filter": while someone is subscribed it renders its
// parent camera into a BGRA texture, reads it back, hands the picture to the detection centre
// and, when the toy zoom is active, draws the picture with the magnifier as its output.

#include "plugin/toy_zoom.hpp"

#include "common/obs/frame_readback.hpp"

#include <obs.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quintar::so {

class DetectionCenter;

// Settings keys of the filter.
inline constexpr const char *kToysSubIdKey = "toys_sub_id";
inline constexpr const char *kZoomFactorKey = "zoom_factor";
inline constexpr const char *kAreaRatioKey = "area_ratio";
inline constexpr const char *kDelayToyFrameKey = "delay_toy_frame";

inline constexpr double kDefaultZoomFactor = 1.2;
inline constexpr double kDefaultAreaRatio = 0.4;
inline constexpr int32_t kDefaultDelayToyFrame = 30;

// The instance record of one filter (create_filter_record, common/obs/readback_filter.hpp).
struct SmartObjectFilter {
  obs_source_t *source = nullptr;
  FrameReadback readback; // graphics thread only
  std::mutex name_mutex;
  std::string toy_sub_name;
  // Graphics thread only.
  ToyBox held_box;
  int32_t held_count = 0;
  std::atomic<int32_t> delay_toy_frame{kDefaultDelayToyFrame};
  std::atomic<double> zoom_factor{kDefaultZoomFactor};
  std::atomic<double> area_ratio{kDefaultAreaRatio};
  std::shared_ptr<DetectionCenter> centre;
  std::atomic<bool> inactive{false};

  std::string toy_subscriber_name()
  {
    std::lock_guard lock(name_mutex);
    return toy_sub_name;
  }
};

// Registers the filter type.
void register_smart_object_filter();

// kToySubscriberPrefix ("toys_sub_") + milliseconds since 1970 + "_" + three random characters of 0-9a-z.
std::string make_toy_subscriber_name();

// Range checks of update (a value outside leaves the current one).
bool zoom_factor_accepted(double value);
bool area_ratio_accepted(double value);
bool delay_toy_frame_accepted(int64_t value);

// The body of video_render; true when the filter drew its own output: the picture it rendered
// for the read-back, with the toy zoom when that is active.
bool read_back_frame(SmartObjectFilter *filter);

} // namespace quintar::so
