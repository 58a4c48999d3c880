#include "core/toy_result.hpp"

namespace quintar::so {

bool read_toy_frame(const json11::Json &result, ToyFrame &frame)
{
  const int f = result["factor"].int_value();
  frame.width = static_cast<int64_t>(result["width"].int_value()) * f;
  frame.height = static_cast<int64_t>(result["height"].int_value()) * f;
  frame.box = ToyBox{};
  const json11::Json &toys = result["toys"];
  if (!toys.is_array() || toys.array_items().empty())
    return true;
  const json11::Json &b = toys[0]["box"];
  if (!b.is_array() || b.array_items().size() != 4)
    return false;
  for (const auto &v : b.array_items())
    if (!v.is_number())
      return false;
  frame.box.x = b[0].int_value() * f;
  frame.box.y = b[1].int_value() * f;
  frame.box.width = b[2].int_value() * f;
  frame.box.height = b[3].int_value() * f;
  return true;
}

bool box_for_picture(const ToyFrame &frame, int64_t width, int64_t height, ToyBox &box)
{
  if (frame.width != width || frame.height != height)
    return false;
  box = frame.box;
  return true;
}

} // namespace quintar::so
