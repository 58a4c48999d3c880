/*
 * Builds the JSON that both trackers share. MakeEnvelope wraps any result in the fixed AI-mode
 * envelope, and PointsPayload turns landmark lists into integer pairs for subscribers.
 * UsablePoints screens out stray or non-finite points before that conversion, and CanvasBaseSize
 * reads the canvas size that effect points are scaled to.
 */
#include "core/envelope.hpp"

#include <obs-frontend-api.h>
#include <util/config-file.h>

#include <algorithm>

namespace quintar::ac {

json11::Json MakeEnvelope(const char *type, const char *version, json11::Json result)
{
  return json11::Json::object{
      {"data", json11::Json::object{{"command", "AIDetectData"},
                                    {"function", "InvokeOBSAICameraHandle"},
                                    {"result", std::move(result)},
                                    {"version", version}}},
      {"type", type},
  };
}

json11::Json PointsPayload(const char *key, const std::vector<std::vector<cv::Point2f>> &lists, int width,
                           int height)
{
  json11::Json::array all;
  all.reserve(lists.size());
  for (const auto &points : lists) {
    json11::Json::array list;
    list.reserve(points.size());
    for (const cv::Point2f &p : points)
      list.push_back(json11::Json::array{static_cast<int>(p.x + 0.5f), static_cast<int>(p.y + 0.5f)});
    all.push_back(std::move(list));
  }
  return json11::Json::object{{key, std::move(all)}, {"height", height}, {"width", width}};
}

bool UsablePoints(const std::vector<cv::Point2f> &points, int width, int height)
{
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  // Comparisons with NaN are false, so a NaN fails too.
  return std::all_of(points.begin(), points.end(), [&](const cv::Point2f &p) {
    // With width 640, x may run from -640 to 1280 inclusive, so 1300 fails and the whole list is
    // rejected.
    return p.x >= -w && p.x <= 2 * w && p.y >= -h && p.y <= 2 * h;
  });
}

bool CanvasBaseSize(uint32_t &cx, uint32_t &cy)
{
  config_t *config = obs_frontend_get_profile_config();
  if (!config)
    return false;
  // The result is true whenever a profile configuration exists; the values read are passed on
  // without any check for 0.
  cx = static_cast<uint32_t>(config_get_uint(config, "Video", "BaseCX"));
  cy = static_cast<uint32_t>(config_get_uint(config, "Video", "BaseCY"));
  return true;
}

} // namespace quintar::ac
