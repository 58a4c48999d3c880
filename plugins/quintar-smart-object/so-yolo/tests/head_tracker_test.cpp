// Head tracks (matching by intersection over the enclosing rectangle, ageing) and the key-point
// smoother (Kalman filter set-up, raw phase, dead band).
#include "head_tracker.hpp"

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>

#include <vector>

namespace {

using quintar::so::HeadTracker;
using quintar::so::KalmanTracker;

// Compares a matrix with an expected one exactly: the type must be CV_32F, the sizes equal, and
// the largest absolute element difference zero; name labels each failure.
void expect_matrix(const cv::Mat &m, const cv::Mat &want, const char *name)
{
  EXPECT_EQ(m.type(), CV_32F) << name;
  // ASSERT rather than EXPECT, because cv::norm of two matrices of different sizes raises instead
  // of returning a difference.
  ASSERT_EQ(m.size(), want.size()) << name;
  EXPECT_EQ(cv::norm(m, want, cv::NORM_INF), 0) << name << " = " << m;
}

TEST(KalmanTracker, FilterSetUp)
{
  KalmanTracker k;
  // Constant-velocity model: the state is (x, y, vx, vy), each step adds the velocity to the
  // position, and the measurement reads only x and y.
  expect_matrix(k.filter.transitionMatrix,
                (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1), "transition");
  expect_matrix(k.filter.measurementMatrix, (cv::Mat_<float>(2, 4) << 1, 0, 0, 0, 0, 1, 0, 0), "measurement");
  expect_matrix(k.filter.processNoiseCov, cv::Mat::eye(4, 4, CV_32F) * 0.1f, "process noise");
  expect_matrix(k.filter.measurementNoiseCov, cv::Mat::eye(2, 2, CV_32F), "measurement noise");
  // Corrected state and covariance start at zero, so the first predicted covariance is just the
  // process noise.
  expect_matrix(k.filter.statePost, cv::Mat::zeros(4, 1, CV_32F), "corrected state");
  expect_matrix(k.filter.errorCovPost, cv::Mat::zeros(4, 4, CV_32F), "corrected covariance");
  // The filter is built with no control input.
  EXPECT_TRUE(k.filter.controlMatrix.empty());
  EXPECT_EQ(k.last_x, 0);
  EXPECT_EQ(k.last_y, 0);
  EXPECT_EQ(k.update_count, 0);
}

TEST(KalmanTracker, StillPointIsRawForTenUpdatesThenHeldInsideTheDeadBand)
{
  KalmanTracker k;
  // The first ten updates return the measurement unchanged, whatever the filter would estimate.
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(k.update(200, 120, 5), cv::Point(200, 120)) << "update " << i;
  EXPECT_EQ(k.last_x, 0); // the raw phase leaves the held output alone

  // The filter overshoots and settles; each axis moves only by steps of at least 5.
  const std::vector<cv::Point> settling{{208, 125}, {203, 125}, {203, 120},
                                        {203, 120}, {198, 120}, {198, 120}};
  // Updates 11 to 16 must give exactly these points, in this order.
  for (size_t i = 0; i < settling.size(); ++i)
    EXPECT_EQ(k.update(200, 120, 5), settling[i]) << "update " << 11 + i;
  // From update 17 to 200 the output stays at (198, 120): the estimate stays within 5 of the held
  // point on both axes. ASSERT stops at the first mismatch instead of reporting up to 184
  // failures.
  for (int i = 17; i <= 200; ++i)
    ASSERT_EQ(k.update(200, 120, 5), cv::Point(198, 120)) << "update " << i;
  // update_count counts raw updates too: 10 + 6 + 184 = 200.
  EXPECT_EQ(k.update_count, 200);
}

// Makes the filter predict exactly x0 + step, x0 + 2 step, ... on x (no noise, no gain).
void predict_exactly(KalmanTracker &k, float x0, float step)
{
  // With process noise and prior covariance zero the gain is zero and the covariance stays zero,
  // so each step ignores the measurement and only advances x by the velocity in statePre.
  k.filter.processNoiseCov.setTo(0);
  k.filter.errorCovPre.setTo(0);
  // State order is x, y, vx, vy: only x moves, by step per update.
  k.filter.statePre = (cv::Mat_<float>(4, 1) << x0, 0, step, 0);
}

TEST(KalmanTracker, DeadBandHoldsUntilTheMoveReachesTheThreshold)
{
  KalmanTracker k;
  // Ten updates use up the raw phase, so the following ones go through the filter and the dead
  // band.
  for (int i = 0; i < 10; ++i)
    k.update(0, 0, 5);
  predict_exactly(k, 97, 3);
  // Predictions 100, 103, 106: the first replaces last_x = 0, 103 is within 5 of 100.
  EXPECT_EQ(k.update(0, 0, 5).x, 100);
  EXPECT_EQ(k.update(0, 0, 5).x, 100);
  // 106 - 100 = 6 reaches the threshold 5, so the held x jumps to 106.
  EXPECT_EQ(k.update(0, 0, 5).x, 106);
}

TEST(KalmanTracker, ThresholdZeroFollowsTheTruncatedPrediction)
{
  KalmanTracker k;
  for (int i = 0; i < 10; ++i)
    k.update(0, 0, 0);
  predict_exactly(k, 10.2f, 0.5f);
  // With threshold 0 every change passes, and the conversion to int truncates: 10.7 gives 10, not
  // 11.
  EXPECT_EQ(k.update(0, 0, 0).x, 10); // 10.7
  EXPECT_EQ(k.update(0, 0, 0).x, 11); // 11.2
  EXPECT_EQ(k.update(0, 0, 0).x, 11); // 11.7
}

TEST(KalmanTracker, ResetReturnsToTheRawPhase)
{
  KalmanTracker k;
  // Thirty updates leave the filter with a nonzero state and covariance before the reset.
  for (int i = 0; i < 30; ++i)
    k.update(200, 120, 5);
  k.reset();
  EXPECT_EQ(k.update_count, 0);
  EXPECT_EQ(k.last_x, 0);
  EXPECT_EQ(k.last_y, 0);
  expect_matrix(k.filter.statePost, cv::Mat::zeros(4, 1, CV_32F), "corrected state");
  // reset zeroes the state and the counters but leaves errorCovPre as the earlier updates made it.
  EXPECT_FALSE(cv::norm(k.filter.errorCovPre, cv::NORM_INF) == 0); // covariances are kept
  // After the reset the raw phase starts over: ten updates return the new point as given.
  for (int i = 1; i <= 10; ++i)
    EXPECT_EQ(k.update(50, 60, 5), cv::Point(50, 60)) << "update " << i;
}

// ----------------------------------------------------------------------------- head tracks

std::vector<int> missed_counts(const HeadTracker &t)
{
  // Each track's missed counter, in track order, for one-line comparisons.
  std::vector<int> missed;
  for (const auto &track : t.tracks)
    missed.push_back(track.missed);
  return missed;
}

TEST(HeadTracker, NewBoxStartsATrackWith68Smoothers)
{
  HeadTracker t;
  t.update({{10, 20, 30, 40}});
  ASSERT_EQ(t.tracks.size(), 1u);
  EXPECT_EQ(t.tracks[0].box, cv::Rect2d(10, 20, 30, 40));
  // A track seen in the latest frame has missed 1, not 0; each frame without a match adds one.
  EXPECT_EQ(t.tracks[0].missed, 1);
  EXPECT_EQ(t.tracks[0].smoothers.size(), 68u);
}

TEST(HeadTracker, OneMissedFrameKeepsTheTrackTwoDropIt)
{
  HeadTracker t;
  const cv::Rect2d head(100, 100, 80, 80);
  t.update({head});
  // One update on smoother 3 marks this track, so later frames can tell whether the same track
  // object survives.
  t.tracks[0].smoothers[3].update(5, 5, 0);
  t.update({});
  // One empty frame raises missed to 2 and keeps the track.
  EXPECT_EQ(missed_counts(t), (std::vector<int>{2}));
  t.update({head});
  // Matched again: missed returns to 1.
  EXPECT_EQ(missed_counts(t), (std::vector<int>{1}));
  EXPECT_EQ(t.tracks[0].smoothers[3].update_count, 1); // the same track

  // Two empty frames in a row remove the track.
  t.update({});
  t.update({});
  EXPECT_TRUE(t.tracks.empty());
  t.update({head});
  ASSERT_EQ(t.tracks.size(), 1u);
  // The same box after the removal starts a fresh track whose smoothers have zero updates.
  EXPECT_EQ(t.tracks[0].smoothers[3].update_count, 0); // a new track in the raw phase
}

// One matching case: the existing track's box, the next frame's box, and whether the two should
// pair.
struct MatchCase {
  cv::Rect2d track;
  cv::Rect2d box;
  bool matched;
};

class HeadTrackerMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(HeadTrackerMatch, RatioOfIntersectionToEnclosingRectangleAbovePointThree)
{
  const MatchCase c = GetParam();
  HeadTracker t;
  // The first update creates the track from c.track; the second offers c.box.
  t.update({c.track});
  t.update({c.box});
  // On a match the track takes the new box as given and missed goes back to 1.
  if (c.matched) {
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_EQ(t.tracks[0].box, c.box);
    EXPECT_EQ(t.tracks[0].missed, 1);
  } else {
    // Without a match the old track stays first with missed 2, and the box starts a second track
    // after it.
    ASSERT_EQ(t.tracks.size(), 2u);
    EXPECT_EQ(t.tracks[0].box, c.track);
    EXPECT_EQ(missed_counts(t), (std::vector<int>{2, 1}));
  }
}

// The ratio is intersection area over the area of the smallest rectangle enclosing both boxes, and
// only a ratio strictly above 0.3 matches: 5000/15000 = 0.33 matches, 3000/10000 = 0.3 does not,
// and in the diagonal case 2500/22500 = 0.11.
INSTANTIATE_TEST_SUITE_P(Cases, HeadTrackerMatch,
                         ::testing::Values(
                             // 5000 / 15000 = 1/3: matched.
                             MatchCase{{0, 0, 100, 100}, {50, 0, 100, 100}, true},
                             // 4000 / 16000 = 0.25: not matched.
                             MatchCase{{0, 0, 100, 100}, {60, 0, 100, 100}, false},
                             // Diagonal shift: intersection 2500, enclosing 22500 (union would be 17500).
                             MatchCase{{0, 0, 100, 100}, {50, 50, 100, 100}, false},
                             // Exactly 0.3 is not enough: 30 x 100 / 100 x 100.
                             MatchCase{{0, 0, 100, 100}, {0, 0, 30, 100}, false},
                             // An empty box matches nothing.
                             MatchCase{{0, 0, 100, 100}, {10, 10, 0, 50}, false}));

TEST(HeadTracker, TwoTracksPreferringOneBoxTheLaterTakesIt)
{
  HeadTracker t;
  t.update({{0, 0, 100, 100}});
  // The first box renews track 0; the far box starts track 1.
  t.update({{0, 0, 100, 100}, {300, 0, 100, 100}});
  ASSERT_EQ(t.tracks.size(), 2u);
  // Moving track 1's box by hand puts both tracks within reach of the next box.
  t.tracks[1].box = cv::Rect2d(10, 0, 100, 100); // both tracks now overlap the next box
  // Both ratios are 9500/10500 (intersection 95 x 100, enclosing 105 x 100); the later track takes
  // the box and track 0 counts a miss.
  t.update({{5, 0, 100, 100}});
  ASSERT_EQ(t.tracks.size(), 2u);
  EXPECT_EQ(t.tracks[0].box, cv::Rect2d(0, 0, 100, 100));
  EXPECT_EQ(t.tracks[1].box, cv::Rect2d(5, 0, 100, 100));
  EXPECT_EQ(missed_counts(t), (std::vector<int>{2, 1}));
}

TEST(HeadTracker, BestBoxWinsAndEqualRatiosGoToTheFirst)
{
  HeadTracker t;
  t.update({{100, 0, 100, 100}});
  // Shifted left and right by the same amount: equal ratios, the first box wins; the second
  // starts a track.
  t.update({{60, 0, 100, 100}, {140, 0, 100, 100}});
  ASSERT_EQ(t.tracks.size(), 2u);
  // Each shifted box meets the track in 60 x 100 within an enclosing 140 x 100, so the ratios are
  // equal and the first box renews the track.
  EXPECT_EQ(t.tracks[0].box, cv::Rect2d(60, 0, 100, 100));
  EXPECT_EQ(t.tracks[1].box, cv::Rect2d(140, 0, 100, 100));
}

TEST(HeadTracker, ResetBringsEverySmootherBackButKeepsTheTracks)
{
  HeadTracker t;
  t.update({{0, 0, 50, 50}, {200, 0, 50, 50}});
  // Takes smoother 67, the last one, past its ten raw updates in both tracks.
  for (auto &track : t.tracks)
    for (int i = 0; i < 12; ++i)
      track.smoothers[67].update(10, 10, 0);
  // reset keeps the tracks and their boxes but brings every smoother's count back to zero.
  t.reset();
  ASSERT_EQ(t.tracks.size(), 2u);
  for (const auto &track : t.tracks)
    for (const auto &s : track.smoothers)
      EXPECT_EQ(s.update_count, 0);
}

} // namespace

TEST(KalmanFilter, FollowsOpenCvsFilterStepForStep)
{
  // The smoother's set-up on a wandering point with jumps, against cv::KalmanFilter itself.
  quintar::so::KalmanFilter ours(4, 2);
  cv::KalmanFilter theirs(4, 2, 0, CV_32F);
  const cv::Mat transition = (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1);
  const cv::Mat measurement = (cv::Mat_<float>(2, 4) << 1, 0, 0, 0, 0, 1, 0, 0);
  for (auto *m : {&ours.transitionMatrix, &theirs.transitionMatrix})
    transition.copyTo(*m);
  for (auto *m : {&ours.measurementMatrix, &theirs.measurementMatrix})
    measurement.copyTo(*m);
  cv::setIdentity(ours.processNoiseCov, cv::Scalar::all(0.1));
  cv::setIdentity(theirs.processNoiseCov, cv::Scalar::all(0.1));
  cv::RNG rng(7);
  float x = 300, y = 200;
  for (int i = 0; i < 300; ++i) {
    // Every 50th step x jumps by 120, so the comparison covers large innovations and not only
    // small noise.
    x += rng.uniform(-4.f, 4.f) + (i % 50 == 49 ? 120.f : 0.f);
    y += rng.uniform(-4.f, 4.f);
    const cv::Mat z = (cv::Mat_<float>(2, 1) << x, y);
    // correct returns a reference to the filter's own state, so the clones keep the corrected
    // values apart from later calls.
    const cv::Mat a = ours.correct(z).clone(), b = theirs.correct(z).clone();
    ASSERT_LE(cv::norm(a, b, cv::NORM_INF), 1e-3) << "correct " << i;
    ASSERT_LE(cv::norm(ours.predict(), theirs.predict(), cv::NORM_INF), 1e-3) << "predict " << i;
    // Covariance and gain are compared as well, so the agreement covers the inner steps and not
    // only the estimates.
    ASSERT_LE(cv::norm(ours.errorCovPost, theirs.errorCovPost, cv::NORM_INF), 1e-4) << i;
    ASSERT_LE(cv::norm(ours.gain, theirs.gain, cv::NORM_INF), 1e-5) << i;
  }
}
