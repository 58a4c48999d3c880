// Head tracks of the body-part detector and the smoothing of their face key points.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

namespace quintar::so {

// A linear Kalman filter without control input, with the members and the update equations of
// OpenCV's cv::KalmanFilter (whose module, video, would bring OpenCV's dnn module and protobuf
// into every process that loads the plug-in). All matrices are single-precision.
class KalmanFilter {
public:
  KalmanFilter(int dynam_params, int measure_params);

  // statePre = A statePost; errorCovPre = A errorCovPost A' + Q; both copied to the posts.
  const cv::Mat &predict();
  // K = errorCovPre H' (H errorCovPre H' + R)^-1; statePost = statePre + K (z - H statePre);
  // errorCovPost = errorCovPre - K H errorCovPre.
  const cv::Mat &correct(const cv::Mat &measurement);

  cv::Mat statePre, statePost;
  cv::Mat transitionMatrix;    // A
  cv::Mat controlMatrix;       // unused: always empty
  cv::Mat measurementMatrix;   // H
  cv::Mat processNoiseCov;     // Q
  cv::Mat measurementNoiseCov; // R
  cv::Mat errorCovPre, gain, errorCovPost;
};

// Smooths one key point: a constant-velocity Kalman filter, then a dead band that holds each
// axis of the output until the filtered point has moved at least `threshold` pixels. The first
// 10 updates return the raw point.
class KalmanTracker {
public:
  static constexpr int64_t kRawUpdates = 10;

  KalmanTracker();
  KalmanTracker(KalmanTracker &&) = default;
  KalmanTracker &operator=(KalmanTracker &&) = default;
  // The filter's matrices would be shared by a copy.
  KalmanTracker(const KalmanTracker &) = delete;
  KalmanTracker &operator=(const KalmanTracker &) = delete;

  cv::Point update(int x, int y, int threshold);
  // Back to the raw phase; the filter keeps its covariances and predicted state.
  void reset();

  KalmanFilter filter; // state x, y, vx, vy; measurement x, y
  int last_x = 0;
  int last_y = 0;
  int64_t update_count = 0;
};

struct HeadTrack {
  static constexpr size_t kKeyPoints = 68;

  cv::Rect2d box;
  int missed = 0; // updates since the last matching box, after ageing (1 after a match)
  std::vector<KalmanTracker> smoothers;
};

// Matches each frame's head boxes to the tracks by overlap (intersection over the enclosing
// rectangle), creates tracks for unmatched boxes and drops tracks that found no box in two
// consecutive updates.
class HeadTracker {
public:
  static constexpr double kMatchRatio = 0.3;
  static constexpr int kMaxMissed = 3;

  void update(const std::vector<cv::Rect2d> &boxes);
  void reset();

  std::vector<HeadTrack> tracks; // oldest first
};

} // namespace quintar::so
