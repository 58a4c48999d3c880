// The toy model's box suppression: compared with OpenCV's own NMSBoxes on random boxes, its
// overlap rule and its assertion errors.
#include "so-yolo.hpp"

#include <gtest/gtest.h>
#include <opencv2/dnn.hpp>

#include <functional>

#include <string>
#include <vector>

namespace {

// One generator setting per instance: the box count of each round, how finely scores are
// quantised, and the thresholds, eta and top_k passed unchanged to both implementations.
struct RandomCase {
  int boxes;
  int score_levels; // scores are quantised, so equal scores occur
  float score_threshold;
  float nms_threshold;
  float eta;
  int top_k;
};

class NmsAgainstOpenCv : public ::testing::TestWithParam<RandomCase> {};

TEST_P(NmsAgainstOpenCv, SameIndicesAsOpenCv)
{
  const RandomCase c = GetParam();
  // The seed depends on the box count, so each case draws different boxes but the same ones on
  // every run.
  cv::RNG rng(1234 + c.boxes);
  for (int round = 0; round < 20; ++round) {
    std::vector<cv::Rect> boxes;
    std::vector<float> scores;
    for (int i = 0; i < c.boxes; ++i) {
      // Some boxes have zero width or height; all crowd into a small field to overlap often.
      boxes.emplace_back(rng.uniform(-20, 200), rng.uniform(-20, 200), rng.uniform(0, 80),
                         rng.uniform(0, 80));
      // The integer uniform(0, n) gives 0 to n-1, so scores are k / score_levels. With 20 levels
      // the steps are 0.05, so ties are frequent and 8/20 lands exactly on the 0.4 threshold. A
      // score of 0 also occurs.
      scores.push_back(static_cast<float>(rng.uniform(0, c.score_levels)) / c.score_levels);
    }
    std::vector<int> ours, theirs;
    // Both calls get identical input and their own output vector, so any difference in order or
    // content fails the round.
    NMSBoxes(boxes, scores, c.score_threshold, c.nms_threshold, ours, c.eta, c.top_k);
    cv::dnn::NMSBoxes(boxes, scores, c.score_threshold, c.nms_threshold, theirs, c.eta, c.top_k);
    // ASSERT stops the case at the first round that differs and reports that round.
    ASSERT_EQ(ours, theirs) << "round " << round;
  }
}

// The cases cover heavy score ties (20 levels), zero thresholds, eta below 1 with a high overlap
// threshold, a top_k cap of 17, and a large set of 1000 boxes with almost no ties.
INSTANTIATE_TEST_SUITE_P(RandomBoxes, NmsAgainstOpenCv,
                         ::testing::Values(RandomCase{50, 1000, 0.4f, 0.25f, 1.f, 0},
                                           RandomCase{300, 20, 0.4f, 0.25f, 1.f, 0},
                                           RandomCase{300, 1000, 0.f, 0.f, 1.f, 0},
                                           RandomCase{300, 50, 0.1f, 0.7f, 0.9f, 0},
                                           RandomCase{300, 50, 0.2f, 0.5f, 1.f, 17},
                                           RandomCase{1000, 100000, 0.3f, 0.4f, 1.f, 0}));

TEST(RectOverlap, Cases)
{
  // Two empty boxes count as full overlap, but an empty box against a real one counts as none.
  EXPECT_EQ(rectOverlap({0, 0, 0, 0}, {0, 0, 0, 0}), 1.f);   // both empty
  EXPECT_EQ(rectOverlap({5, 5, 0, 0}, {0, 0, 10, 10}), 0.f); // empty against a box
  // The intersection spans x 15..25, so it is 10 by 10 = 100. The union is 250 + 250 - 100 = 400,
  // giving 100 / 400 = 0.25 exactly.
  EXPECT_EQ(rectOverlap({0, 0, 25, 10}, {15, 0, 25, 10}), 0.25f);
  EXPECT_EQ(rectOverlap({0, 0, 10, 10}, {0, 0, 10, 10}), 1.f);
  EXPECT_EQ(rectOverlap({0, 0, 10, 10}, {20, 0, 10, 10}), 0.f);
}

TEST(Nms, OverlapEqualToTheThresholdKeepsBoth)
{
  // The vector is prefilled, so the result must replace its contents rather than append to them.
  std::vector<int> indices{7, 7};
  // The overlap is exactly 0.25, equal to nms_threshold, and both boxes survive. A box is only
  // suppressed when its overlap is strictly above the threshold.
  NMSBoxes({{0, 0, 25, 10}, {15, 0, 25, 10}}, {0.7f, 0.65f}, 0.4f, 0.25f, indices);
  EXPECT_EQ(indices, (std::vector<int>{0, 1}));
  // Shifted by one pixel, the intersection is 11 by 10 = 110 and the union is 500 - 110 = 390, so
  // the overlap is about 0.282. Box 1 scores higher, is taken first, and suppresses box 0.
  NMSBoxes({{0, 0, 25, 10}, {14, 0, 25, 10}}, {0.65f, 0.7f}, 0.4f, 0.25f, indices);
  EXPECT_EQ(indices, (std::vector<int>{1}));
}

TEST(Nms, EqualScoresKeepPositionOrderAndScoreAtThresholdIsDropped)
{
  std::vector<int> indices;
  NMSBoxes({{0, 0, 10, 10}, {100, 0, 10, 10}, {200, 0, 10, 10}, {300, 0, 10, 10}}, {0.5f, 0.9f, 0.5f, 0.4f},
           0.4f, 0.25f, indices);
  // Box 1 (0.9) leads. Boxes 0 and 2 tie at 0.5 and keep index order. Box 3 scores exactly 0.4,
  // the threshold, and is dropped, so a score must exceed the threshold to pass.
  EXPECT_EQ(indices, (std::vector<int>{1, 0, 2}));
}

// Runs the call and requires it to throw a cv::Exception with the assertion code, a message
// containing the failed expression, and exactly the given function name.
void expect_assertion(const std::function<void()> &call, const std::string &expression,
                      const std::string &function)
{
  try {
    call();
    // Reached only when the call returned normally.
    ADD_FAILURE() << "no exception for " << expression;
  } catch (const cv::Exception &e) {
    // The code is checked both against the named constant and against its literal value.
    EXPECT_EQ(e.code, cv::Error::StsAssert);
    EXPECT_EQ(e.code, -215);
    EXPECT_NE(e.err.find(expression), std::string::npos) << e.what();
    EXPECT_EQ(e.func, function);
  }
}

TEST(Nms, AssertionErrorsNameTheExpressionAndFunction)
{
  std::vector<int> indices;
  const std::vector<cv::Rect> one_box{{0, 0, 1, 1}};
  // One box but no scores trips the size check before any threshold is looked at.
  expect_assertion([&] { NMSBoxes(one_box, {}, 0.4f, 0.25f, indices); }, "bboxes.size() == scores.size()",
                   "NMSBoxes");
  expect_assertion([&] { NMSBoxes(one_box, {0.5f}, -0.1f, 0.25f, indices); }, "score_threshold >= 0",
                   "NMSBoxes");
  expect_assertion([&] { NMSBoxes(one_box, {0.5f}, 0.4f, -0.25f, indices); }, "nms_threshold >= 0",
                   "NMSBoxes");
  // NMSFast_ is called directly with rectOverlap as its overlap function and must report itself,
  // not NMSBoxes, as the failing function.
  expect_assertion([&] { NMSFast_(one_box, {}, 0.4f, 0.25f, 1.f, 0, indices, rectOverlap); },
                   "bboxes.size() == scores.size()", "NMSFast_");
}

TEST(Nms, LimitStopsKeeping)
{
  std::vector<int> indices;
  // The three boxes are disjoint and all pass the zero score threshold. The trailing 2 is the
  // limit, so keeping stops after two boxes even though top_k 0 sets no cap.
  NMSFast_({{0, 0, 10, 10}, {100, 0, 10, 10}, {200, 0, 10, 10}}, {0.9f, 0.8f, 0.7f}, 0.f, 0.5f, 1.f, 0,
           indices, rectOverlap, 2);
  EXPECT_EQ(indices, (std::vector<int>{0, 1}));
}

} // namespace
