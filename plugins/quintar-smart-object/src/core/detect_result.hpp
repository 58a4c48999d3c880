#pragma once
// What a detector hands its subscribers for one analysed picture: the body parts and heads of
// detector 0 or the toys of detector 1, as plain values. Coordinates are pixels of the analysed
// (shrunk) picture; times `factor` gives camera pixels. The JSON object the page events and the
// sibling plug-ins' callbacks carry is written from it only when one of them asks, once per
// result.

#include <json11.hpp>
#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quintar::so {

// [[cx, y0], [x1, cy], [cx, y1], [x0, cy], [cx, cy]] of a body-part box.
using FivePoints = std::array<cv::Point, 5>;

struct BodyPartResult {
  // "butt", "chest", "penis", "pussy": the five-point entries of each label that was found.
  std::map<std::string, std::vector<FivePoints>> parts;
  // The 87 points of every tracked head, in track order.
  std::vector<std::vector<cv::Point>> heads;
  int32_t width = 0;
  int32_t height = 0;
  int32_t factor = 1;
  double ts = 0; // milliseconds since 1970-01-01 UTC when detect began
};

struct ToyResult {
  struct Toy {
    cv::Rect box; // not clipped to the picture
    int32_t class_id = 1;
  };
  std::vector<Toy> toys; // the model's order, highest score first
  int32_t width = 0;
  int32_t height = 0;
  int32_t factor = 1;
};

// One detector result, or none (detect produced nothing). Copies share the value and its JSON.
class DetectResult {
public:
  DetectResult() = default;
  DetectResult(BodyPartResult parts);
  DetectResult(ToyResult toys);

  bool empty() const { return !shared_; }
  // The typed value, or null when the result is of the other kind or empty.
  const BodyPartResult *body_parts() const;
  const ToyResult *toys() const;

  // The result object as it leaves the plug-in (null when empty), written on the first call
  // and kept; safe to call from several threads.
  const json11::Json &json() const;

private:
  struct Shared {
    explicit Shared(std::variant<BodyPartResult, ToyResult> v) : value(std::move(v)) {}
    const std::variant<BodyPartResult, ToyResult> value;
    std::once_flag written;
    json11::Json json;
  };
  std::shared_ptr<Shared> shared_;
};

// The result objects, keys written in alphabetical order:
// {"butt"/"chest"/"penis"/"pussy": [five points, ...] (present when found), "factor", "heads":
//  [[87 points], ...], "height", "ts", "width"} and
// {"factor", "height", "toys": [{"box": [x, y, w, h], "class_id"}, ...], "width"}.
json11::Json to_json(const BodyPartResult &result);
json11::Json to_json(const ToyResult &result);
json11::Json to_json(const FivePoints &points);
json11::Json to_json(const std::vector<cv::Point> &points);

} // namespace quintar::so
