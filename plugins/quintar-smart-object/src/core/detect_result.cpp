/*
 * Keeps one detector result behind a shared pointer, so copies share both the typed value and its
 * lazily built JSON. The accessors pick the matching variant alternative with get_if. json()
 * builds the object once through the overloaded to_json under a once_flag and returns the cached
 * object afterwards. Every point becomes a two-element [x, y] array.
 */
#include "core/detect_result.hpp"

#include <utility>

namespace quintar::so {

namespace {

json11::Json point(const cv::Point &p)
{
  return json11::Json::array{p.x, p.y};
}

} // namespace

DetectResult::DetectResult(BodyPartResult parts) : shared_(std::make_shared<Shared>(std::move(parts))) {}

DetectResult::DetectResult(ToyResult toys) : shared_(std::make_shared<Shared>(std::move(toys))) {}

const BodyPartResult *DetectResult::body_parts() const
{
  // Returns null both for an empty result and for a result holding the other alternative.
  return shared_ ? std::get_if<BodyPartResult>(&shared_->value) : nullptr;
}

const ToyResult *DetectResult::toys() const
{
  return shared_ ? std::get_if<ToyResult>(&shared_->value) : nullptr;
}

const json11::Json &DetectResult::json() const
{
  // A function-local static gives empty results a lasting null to return by reference.
  static const json11::Json null;
  if (!shared_)
    return null;
  Shared &shared = *shared_;
  // Concurrent first callers block until one writer finishes. The value is const, so the cached
  // JSON never goes stale.
  std::call_once(shared.written, [&shared] {
    shared.json = std::visit([](const auto &v) { return to_json(v); }, shared.value);
  });
  return shared.json;
}

json11::Json to_json(const FivePoints &points)
{
  json11::Json::array out;
  out.reserve(points.size());
  for (const cv::Point &p : points)
    out.push_back(point(p));
  return out;
}

json11::Json to_json(const std::vector<cv::Point> &points)
{
  json11::Json::array out;
  out.reserve(points.size());
  for (const cv::Point &p : points)
    out.push_back(point(p));
  return out;
}

json11::Json to_json(const BodyPartResult &result)
{
  json11::Json::object out;
  for (const auto &[label, entries] : result.parts) {
    // Labels with no entries are skipped, so their keys are absent. "heads" is always written,
    // even when the list is empty.
    if (entries.empty())
      continue;
    json11::Json::array list;
    list.reserve(entries.size());
    for (const FivePoints &entry : entries)
      list.push_back(to_json(entry));
    out[label] = std::move(list);
  }
  json11::Json::array heads;
  heads.reserve(result.heads.size());
  for (const auto &head : result.heads)
    heads.push_back(to_json(head));
  out["heads"] = std::move(heads);
  out["width"] = result.width;
  out["height"] = result.height;
  out["factor"] = result.factor;
  out["ts"] = result.ts;
  return out;
}

json11::Json to_json(const ToyResult &result)
{
  json11::Json::array toys;
  toys.reserve(result.toys.size());
  // Each box is written as [x, y, width, height], in the vector's order.
  for (const ToyResult::Toy &toy : result.toys)
    toys.push_back(json11::Json::object{
        {"box", json11::Json::array{toy.box.x, toy.box.y, toy.box.width, toy.box.height}},
        {"class_id", toy.class_id},
    });
  return json11::Json::object{
      {"toys", std::move(toys)},
      {"width", result.width},
      {"height", result.height},
      {"factor", result.factor},
  };
}

} // namespace quintar::so
