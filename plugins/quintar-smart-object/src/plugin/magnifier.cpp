/*
 * Draws a zoomed disc of the area around a toy box's centre in the picture's top-right corner,
 * ringed in anti-aliased white. magnifier_radius sizes the source area, and magnifier_patch gives
 * the rectangle the drawing touches. draw_magnifier can write into a target window placed at
 * origin within the picture.
 */
#include "plugin/toy_zoom.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quintar::so {

double magnifier_radius(uint32_t width, uint32_t height, double area_ratio, double zoom)
{
  const auto shorter = static_cast<double>(std::min(width, height));
  // Example: 1920x1080, area_ratio 0.5, zoom 2: 1080*0.5*0.5 = 270, radius 135, so the drawn disc
  // radius zoom*radius is 270.
  return static_cast<double>(static_cast<int>(shorter * 0.5 * area_ratio)) / zoom;
}

cv::Rect magnifier_patch(int cols, int rows, double radius, double zoom)
{
  const int R = static_cast<int>(zoom * radius);
  const int d = cols - 2 * R - kMagnifierMargin;
  // The disc's square and the anti-aliased ring around it.
  const int ring = kMagnifierRingThickness + 1;
  // The disc's left edge d lies 2R plus the margin from the right side and its top at the margin;
  // the square is clipped to the picture.
  const cv::Rect square(d - ring, kMagnifierMargin - ring, 2 * R + 2 * ring + 1, 2 * R + 2 * ring + 1);
  return square & cv::Rect(0, 0, cols, rows);
}

bool draw_magnifier(cv::Mat &picture, const ToyBox &box, double radius, double zoom)
{
  // resize copies the region before any pixel is written, so the picture can be both source and
  // target.
  return draw_magnifier(picture, picture, cv::Point(0, 0), box, radius, zoom);
}

bool draw_magnifier(const cv::Mat &picture, cv::Mat &target, cv::Point origin, const ToyBox &box,
                    double radius, double zoom)
{
  const int cols = picture.cols;
  const int rows = picture.rows;
  const int R = static_cast<int>(zoom * radius);
  const int d = cols - 2 * R - kMagnifierMargin;

  const double cx = static_cast<double>(box.width / 2 + box.x);
  const double cy = static_cast<double>(box.height / 2 + box.y);
  const int left = static_cast<int>(cx - radius);
  const int top = static_cast<int>(cy - radius);

  const int x0 = left > 0 ? left : 0;
  const int y0 = top > 0 ? top : 0;
  // A region cut at the left or top edge is lengthened on the other side so it keeps its full
  // width or height before clipping, e.g. cx 50, radius 135: left -85, x0 0, xe 270.
  int xe = static_cast<int>(radius + cx);
  if (left < 0)
    xe += -left;
  xe = std::min(xe, cols);
  int ye = static_cast<int>(radius + cy);
  if (top < 0)
    ye += -top;
  ye = std::min(ye, rows);

  const cv::Mat region = picture(cv::Rect(x0, y0, xe - x0, ye - y0));
  cv::Mat zoomed;
  cv::resize(region, zoomed, cv::Size(), zoom, zoom, cv::INTER_LINEAR);

  const int row_base = top < 0 ? R + top : R;
  const int col_base = left < 0 ? R + left : R;
  for (int dy = -R; dy < R; ++dy) {
    const int sr = row_base + dy;
    if (sr < 0 || sr >= zoomed.rows)
      continue;
    const int row = kMagnifierMargin + R + dy;
    if (row >= rows || row < origin.y || row >= origin.y + target.rows)
      continue;
    for (int dx = -R; dx < R; ++dx) {
      const int sc = col_base + dx;
      if (sc < 0 || sc >= zoomed.cols)
        continue;
      if (std::sqrt(static_cast<double>(dx * dx + dy * dy)) >= R)
        continue;
      const int col = d + R + dx;
      // On a picture narrower than the disc its left part lies before the row's start.
      if (col < 0 || col >= cols || col < origin.x || col >= origin.x + target.cols)
        continue;
      std::memcpy(target.ptr<uint8_t>(row - origin.y) + (col - origin.x) * 4,
                  zoomed.ptr<uint8_t>(sr) + sc * 4, 4);
    }
  }
  cv::circle(target, cv::Point(d + R, kMagnifierMargin + R) - origin, R, cv::Scalar(255, 255, 255, 255),
             kMagnifierRingThickness, cv::LINE_AA);
  return true;
}

} // namespace quintar::so
