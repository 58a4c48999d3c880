#pragma once
// Toy zoom overlay: a magnified disc of the area around the last seen toy, drawn in the
// picture's top-right corner and shown as the smart-object filter's output.

#include "core/toy_result.hpp"

#include "common/obs/frame_readback.hpp"

#include <opencv2/core.hpp>

#include <cstdint>
#include <optional>

namespace quintar::so {

struct SmartObjectFilter;

// Distance of the disc from the picture's top and right edges, and its ring.
inline constexpr int kMagnifierMargin = 20;
inline constexpr int kMagnifierRingThickness = 3;

// Radius of the source square around the toy: int(min(width, height) * 0.5 * area) / zoom.
double magnifier_radius(uint32_t width, uint32_t height, double area_ratio, double zoom);

// Draws the disc (radius int(zoom * radius)) showing the square of radius `radius` around the
// box's centre magnified by zoom, with a white ring, into a BGRA picture. Parts of the disc
// that fall outside the picture are left out. Throws cv::Exception when the square lies wholly
// outside the picture.
bool draw_magnifier(cv::Mat &picture, const ToyBox &box, double radius, double zoom);
// The same, reading picture and writing only into target, a patch of the picture's area whose
// top-left corner lies at origin (magnifier_patch gives the one that holds all of the disc).
bool draw_magnifier(const cv::Mat &picture, cv::Mat &target, cv::Point origin, const ToyBox &box,
                    double radius, double zoom);
// The part of a cols x rows picture that the disc and its ring can touch.
cv::Rect magnifier_patch(int cols, int rows, double radius, double zoom);

// Graphics thread, once per picture of the filter: the box the magnifier shows on a picture of
// width x height, from the filter's toy subscriber's kept result or the held box (kept for
// delay_toy_frame pictures while the toy is missing); none when no zoom is to be drawn.
std::optional<ToyBox> toy_zoom_box(SmartObjectFilter *filter, uint32_t width, uint32_t height);

// Graphics thread, inside the filter's render: draws the texture rendered for the read-back as
// the filter's output and over it the magnifier's patch around box, taken from picture (the
// read-back of the previous frame; no patch when it is missing or of another size). Only the
// patch is copied and changed. false when nothing could be drawn.
bool draw_toy_zoom(SmartObjectFilter *filter, const ToyBox &box, const BgraPicture *picture);

} // namespace quintar::so
