/*
 * Tracks heads across frames and smooths their face key points. KalmanFilter carries the predict
 * and correct equations; KalmanTracker wraps one as a constant-velocity smoother for a single
 * point and adds a dead band; HeadTracker matches each frame's boxes to its tracks, and each track
 * owns 68 smoothers. Each smoother update runs correct before predict.
 */
#include "head_tracker.hpp"

#include <cstdlib>

namespace quintar::so {

// Starts with a zero state and zero covariances, with A, Q and R set to identity and H set to
// zero; KalmanTracker overwrites A, H, Q and R.
KalmanFilter::KalmanFilter(int dynam_params, int measure_params)
    : statePre(cv::Mat::zeros(dynam_params, 1, CV_32F)), statePost(cv::Mat::zeros(dynam_params, 1, CV_32F)),
      transitionMatrix(cv::Mat::eye(dynam_params, dynam_params, CV_32F)),
      measurementMatrix(cv::Mat::zeros(measure_params, dynam_params, CV_32F)),
      processNoiseCov(cv::Mat::eye(dynam_params, dynam_params, CV_32F)),
      measurementNoiseCov(cv::Mat::eye(measure_params, measure_params, CV_32F)),
      errorCovPre(cv::Mat::zeros(dynam_params, dynam_params, CV_32F)),
      gain(cv::Mat::zeros(dynam_params, measure_params, CV_32F)),
      errorCovPost(cv::Mat::zeros(dynam_params, dynam_params, CV_32F))
{
}

const cv::Mat &KalmanFilter::predict()
{
  statePre = transitionMatrix * statePost;
  const cv::Mat temp1 = transitionMatrix * errorCovPost;
  // GEMM_2_T transposes the second operand, so this computes A errorCovPost A' + Q.
  cv::gemm(temp1, transitionMatrix, 1, processNoiseCov, 1, errorCovPre, cv::GEMM_2_T);
  // The posts take the prediction, so a later predict without a correct builds on it.
  statePre.copyTo(statePost);
  errorCovPre.copyTo(errorCovPost);
  return statePre;
}

const cv::Mat &KalmanFilter::correct(const cv::Mat &measurement)
{
  const cv::Mat temp2 = measurementMatrix * errorCovPre;
  cv::Mat temp3, temp4;
  cv::gemm(temp2, measurementMatrix, 1, measurementNoiseCov, 1, temp3, cv::GEMM_2_T);
  // SVD solves S X = H errorCovPre, with S = H errorCovPre H' + R; both matrices are symmetric, so
  // X' is the gain.
  cv::solve(temp3, temp2, temp4, cv::DECOMP_SVD);
  gain = temp4.t();
  const cv::Mat temp5 = measurement - measurementMatrix * statePre;
  statePost = statePre + gain * temp5;
  errorCovPost = errorCovPre - gain * temp2;
  return statePost;
}

KalmanTracker::KalmanTracker() : filter(4, 2)
{
  // Each step adds the velocity to the position: x += vx, y += vy.
  filter.transitionMatrix = (cv::Mat_<float>(4, 4) << 1, 0, 1, 0, //
                             0, 1, 0, 1,                          //
                             0, 0, 1, 0,                          //
                             0, 0, 0, 1);
  filter.measurementMatrix = (cv::Mat_<float>(2, 4) << 1, 0, 0, 0, //
                              0, 1, 0, 0);
  cv::setIdentity(filter.processNoiseCov, cv::Scalar::all(0.1));
  cv::setIdentity(filter.measurementNoiseCov, cv::Scalar::all(1));
  filter.statePost.setTo(0);
}

cv::Point KalmanTracker::update(int x, int y, int threshold)
{
  const cv::Mat measurement = (cv::Mat_<float>(2, 1) << static_cast<float>(x), static_cast<float>(y));
  // Correcting first and then predicting makes p the one-step-ahead position after the measurement
  // has been absorbed.
  filter.correct(measurement);
  const cv::Mat p = filter.predict();
  ++update_count;
  // During the raw phase last_x and last_y stay 0. At update 11 with threshold 5 and px 300, |0 -
  // 300| >= 5, so the output jumps straight to 300.
  if (update_count <= kRawUpdates)
    return {x, y};
  const int px = static_cast<int>(p.at<float>(0));
  const int py = static_cast<int>(p.at<float>(1));
  // For example, with last_x 300, px 303 and threshold 5, the output holds at 300 until px reaches
  // 295 or 305.
  if (std::abs(last_x - px) >= threshold)
    last_x = px;
  if (std::abs(last_y - py) >= threshold)
    last_y = py;
  return {last_x, last_y};
}

void KalmanTracker::reset()
{
  update_count = 0;
  last_x = 0;
  last_y = 0;
  filter.statePost.setTo(0);
}

void HeadTracker::update(const std::vector<cv::Rect2d> &boxes)
{
  // The vector is indexed by box and holds the matched track's index, or -1.
  std::vector<int> assignment(boxes.size(), -1);
  for (size_t i = 0; i < tracks.size(); ++i) {
    int best = -1;
    double best_ratio = 0;
    for (size_t j = 0; j < boxes.size(); ++j) {
      const double inter = (tracks[i].box & boxes[j]).area();
      const double enclosing = (tracks[i].box | boxes[j]).area();
      // The ratio divides by the enclosing rectangle, not by the union area. Boxes (0,0,10,10) and
      // (5,0,10,10) give 50 / 150 = 0.33, which is above kMatchRatio. Two empty boxes give 0/0,
      // which is NaN and never counts as best.
      const double ratio = inter / enclosing;
      if (ratio > best_ratio) {
        best_ratio = ratio;
        best = static_cast<int>(j);
      }
    }
    // A later track that picks the same box takes it over.
    if (best != -1 && best_ratio > kMatchRatio)
      assignment[static_cast<size_t>(best)] = static_cast<int>(i);
  }

  for (size_t j = 0; j < boxes.size(); ++j) {
    if (assignment[j] >= 0) {
      HeadTrack &track = tracks[static_cast<size_t>(assignment[j])];
      track.box = boxes[j];
      track.missed = 0;
    } else {
      // Appending only after matching keeps the indices in assignment valid.
      tracks.push_back(HeadTrack{boxes[j], 0, std::vector<KalmanTracker>(HeadTrack::kKeyPoints)});
    }
  }

  // Ageing runs after matching, so matched and new tracks sit at 1. Two misses in a row take a
  // track to 3, and it is dropped.
  for (HeadTrack &track : tracks)
    ++track.missed;
  std::erase_if(tracks, [](const HeadTrack &t) { return t.missed >= kMaxMissed; });
}

void HeadTracker::reset()
{
  // Only the smoothers go back to the raw phase; the tracks and their boxes stay.
  for (HeadTrack &track : tracks)
    for (KalmanTracker &smoother : track.smoothers)
      smoother.reset();
}

} // namespace quintar::so
