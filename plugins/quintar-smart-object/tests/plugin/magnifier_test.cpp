// Geometry of the toy zoom overlay on plain pictures.
#include "plugin/toy_zoom.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

using quintar::so::draw_magnifier;
using quintar::so::magnifier_radius;
using quintar::so::ToyBox;

namespace {

// A BGRA picture whose pixel (x, y) is (x mod 256, y mod 256, 77, 255).
cv::Mat gradient(int width, int height)
{
  cv::Mat m(height, width, CV_8UC4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      m.at<cv::Vec4b>(y, x) = cv::Vec4b(static_cast<uchar>(x & 255), static_cast<uchar>(y & 255), 77, 255);
  return m;
}

quintar::so::ToyResult toy_result(int w, int h, int f, std::vector<cv::Rect> boxes)
{
  quintar::so::ToyResult result{{}, w, h, f};
  for (const cv::Rect &box : boxes)
    result.toys.push_back({box, 1});
  return result;
}

} // namespace

TEST(MagnifierTest, DefaultsOnAFullHdPicture)
{
  const double r = magnifier_radius(1920, 1080, 0.4, 1.2);
  EXPECT_DOUBLE_EQ(r, 180.0);
  cv::Mat picture = gradient(1920, 1080);
  const cv::Mat source = picture.clone();
  ASSERT_TRUE(draw_magnifier(picture, ToyBox{900, 500, 100, 60}, r, 1.2));
  // R = 216: the disc's centre (1684, 236) shows the toy's centre (950, 530).
  const cv::Vec4b centre = picture.at<cv::Vec4b>(236, 1684);
  EXPECT_NEAR(centre[0], 950 & 255, 1);
  EXPECT_NEAR(centre[1], 530 & 255, 1);
  // 100 zoomed pixels right of the centre show about 83 source pixels right of the toy.
  EXPECT_NEAR(picture.at<cv::Vec4b>(236, 1784)[0], (950 + 83) & 255, 2);
  // The ring: top of the disc at row 20, white.
  EXPECT_EQ(picture.at<cv::Vec4b>(20, 1684), cv::Vec4b(255, 255, 255, 255));
  // Outside the disc and the ring nothing changed.
  EXPECT_EQ(picture.at<cv::Vec4b>(10, 10), source.at<cv::Vec4b>(10, 10));
  EXPECT_EQ(picture.at<cv::Vec4b>(500, 1684), source.at<cv::Vec4b>(500, 1684));
  EXPECT_EQ(picture.at<cv::Vec4b>(236, 1460), source.at<cv::Vec4b>(236, 1460));
}

TEST(MagnifierTest, AToyAtTheLeftEdgeWidensTheSourceRegion)
{
  cv::Mat picture = gradient(640, 360);
  const double r = magnifier_radius(640, 360, 0.4, 1.2); // 60
  // Centre (10, 100): left = -50, the region starts at column 0.
  ASSERT_TRUE(draw_magnifier(picture, ToyBox{0, 90, 20, 20}, r, 1.2));
  const int R = 72;
  const int d = 640 - 2 * R - 20;
  // Row offset R, column offset R + left = 22: destination column d + R + dx with
  // dx = 0 shows zoomed column 22, about source column 18.
  const cv::Vec4b shown = picture.at<cv::Vec4b>(20 + R, d + R);
  EXPECT_NEAR(shown[0], 18, 2);
  EXPECT_NEAR(shown[1], 100, 2);
}

TEST(MagnifierTest, ANarrowPictureNeverWritesLeftOfItsRows)
{
  // A 40-column view in the middle of a wider buffer: the disc's left edge would lie at
  // column 40 - 2R - 20 < 0, before the row's start.
  cv::Mat buffer(60, 120, CV_8UC4, cv::Scalar(1, 2, 3, 4));
  cv::Mat view = buffer(cv::Rect(40, 0, 40, 60));
  gradient(40, 60).copyTo(view);
  const double r = magnifier_radius(40, 60, 0.59, 1.2);
  ASSERT_LT(40 - 2 * static_cast<int>(1.2 * r) - 20, 0);
  ASSERT_TRUE(draw_magnifier(view, ToyBox{10, 10, 10, 10}, r, 1.2));
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(buffer.at<cv::Vec4b>(y, x), cv::Vec4b(1, 2, 3, 4)) << x << "," << y;
  // The visible part of the disc was drawn.
  EXPECT_NE(view.at<cv::Vec4b>(25, 2), gradient(40, 60).at<cv::Vec4b>(25, 2));
}

// The filter copies and changes only the patch: drawing into it gives exactly what drawing on
// the whole picture gives, and the whole-picture drawing changes nothing outside the patch.
TEST(MagnifierTest, ThePatchHoldsEverythingTheDiscChanges)
{
  struct Case {
    int width, height;
    ToyBox box;
    double area, zoom;
  } cases[] = {
      {1920, 1080, {900, 500, 120, 80}, 0.4, 1.2},
      {320, 180, {0, 0, 10, 10}, 0.59, 5.0},
      {40, 60, {10, 10, 10, 10}, 0.59, 1.2}, // the disc reaches past the left edge
  };
  for (const Case &c : cases) {
    const cv::Mat original = gradient(c.width, c.height);
    const double r = magnifier_radius(c.width, c.height, c.area, c.zoom);
    cv::Mat whole = original.clone();
    ASSERT_TRUE(draw_magnifier(whole, c.box, r, c.zoom));

    const cv::Rect area = quintar::so::magnifier_patch(c.width, c.height, r, c.zoom);
    cv::Mat patch = original(area).clone();
    ASSERT_TRUE(draw_magnifier(original, patch, area.tl(), c.box, r, c.zoom));
    EXPECT_EQ(cv::norm(patch, whole(area), cv::NORM_INF), 0) << c.width;

    cv::Mat outside = whole.clone();
    original(area).copyTo(outside(area));
    EXPECT_EQ(cv::norm(outside, original, cv::NORM_INF), 0) << c.width << ": changed outside the patch";
  }
}

TEST(MagnifierTest, ABoxFarOutsideThePictureThrows)
{
  cv::Mat picture = gradient(320, 180);
  EXPECT_THROW(draw_magnifier(picture, ToyBox{5000, 5000, 10, 10}, 30, 1.2), cv::Exception);
}

TEST(ToyBoxTest, ResultsAreReadBackInCameraPixels)
{
  struct Case {
    const char *what;
    quintar::so::ToyResult result;
    bool ok;
    ToyBox box;
  };
  const Case cases[] = {
      {"scaled by the factor", toy_result(640, 360, 3, {{10, 20, 30, 40}}), true, {30, 60, 90, 120}},
      {"first toy only", toy_result(640, 360, 3, {{1, 2, 3, 4}, {10, 20, 30, 40}}), true, {3, 6, 9, 12}},
      {"no toys", toy_result(640, 360, 3, {}), true, {}},
      {"a box past the picture's edge",
       toy_result(640, 360, 3, {{-10, 350, 30, 40}}),
       true,
       {-30, 1050, 90, 120}},
      {"another picture size", toy_result(640, 360, 2, {{10, 20, 30, 40}}), false, {}},
      {"no picture", quintar::so::ToyResult{}, false, {}},
  };
  for (const auto &c : cases) {
    ToyBox box;
    const bool ok = box_for_picture(quintar::so::toy_frame(c.result), 1920, 1080, box);
    EXPECT_EQ(ok, c.ok) << c.what;
    EXPECT_EQ(box.x, c.box.x) << c.what;
    EXPECT_EQ(box.y, c.box.y) << c.what;
    EXPECT_EQ(box.width, c.box.width) << c.what;
    EXPECT_EQ(box.height, c.box.height) << c.what;
  }
}
