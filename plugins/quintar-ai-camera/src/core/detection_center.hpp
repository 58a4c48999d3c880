#pragma once
// The AI camera's hub: owns the hand and face trackers, decides from the scene's AI mode bits,
// the enabled flags and the subscribers which of them run, posts their AI-mode envelopes to
// "OnProcRecivCameraData" through a sender thread and hands raw points to the subscribers.
//
// Threads: the worker (trackers, heartbeat checks) and the sender (envelopes) are the centre's;
// every other operation runs on its caller's thread. Scene work (putting the filter on a camera
// or taking it off) goes through the installed scene services; when the worker needs it, it is
// queued to the UI thread instead of run there.

#include "core/mediapipe_base.hpp"
#include "core/subscriber.hpp"

#include "common/obs/frame_readback.hpp"
#include "common/util/worker.hpp"

#include <json11.hpp>
#include <opencv2/core/mat.hpp>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quintar::ac {

// Mode bits of a scene.
enum DetectMode : int {
  kModeNone = 0,
  kModeFace = 0x01,
  kModeHand = 0x10,
  kModeBoth = kModeFace | kModeHand,
};

// Scene operations the centre needs; the plug-in installs them (all optional).
struct SceneServices {
  // The current scene gets a camera with the filter and the feedback source: 0 or a code.
  std::function<int()> ensure_camera_and_filter;
  // The filter comes off every camera.
  std::function<void()> remove_filters;
  // The current scene is ready for tracking output.
  std::function<bool()> check_valid;
  // Queues work for the UI thread without waiting.
  std::function<void(std::function<void()>)> post_to_ui;
};

// A BGRA picture as a new BGR image (the pixels are copied).
cv::Mat BgraToBgr(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height);

// Calls "OnProcRecivCameraData" with the text under "FaceDetect" (nothing without a global
// procedure handler).
void SendCameraData(const std::string &text);

class DetectionCenter {
public:
  static DetectionCenter &instance();

  DetectionCenter();
  ~DetectionCenter();
  DetectionCenter(const DetectionCenter &) = delete;
  DetectionCenter &operator=(const DetectionCenter &) = delete;

  void SetSceneServices(SceneServices services);

  // Creates the missing trackers, initialises them from the folder and starts the worker (once):
  // 0, -1 for a file-system error, -2 for any other exception.
  int InitMediaAPIWithDirectory(const char *directory);
  // Ends the worker and the sender for good (as Stop does, the mode left alone), then releases
  // the trackers' libraries.
  void ReleaseDetectors();

  int GetMode() const { return mode_; }
  // 1 tests the face bit, 2 the hand bit, anything else is false.
  bool HasMode(int type) const;
  // 0x01 or 0x10 add a bit; anything else replaces the bits.
  void SetDetectMode(int mode);
  // 0 clears the bits, 1 adds face, 2 adds hand; anything else does nothing.
  void SetDetectModeType(int type);
  // mode: 1 face, 16 hand, 17 both.
  void SetEnabled(bool enabled, int mode);
  bool IsEnabled(int mode) const;
  void UpdateState();
  bool IsDetectNeeded() const { return face_needed_ || hand_needed_; }
  bool IsFaceNeeded() const { return face_needed_; }
  bool IsHandNeeded() const { return hand_needed_; }

  bool add_subscriber(const std::shared_ptr<Subscriber> &subscriber);
  void remove_subscriber(const std::string &name);
  void notify(const std::string &name, int type, const json11::Json &payload);
  void check_subscribers();
  void dispatch_detect_result(int type, const json11::Json &payload);
  void notify_disabled(const std::string &message);
  void on_filter_removed(const std::string &message);
  std::shared_ptr<Subscriber> find_subscriber(const std::string &name);

  // Sends the empty envelopes of the given bits on the calling thread.
  void SendEmptyResult(int bits);

  // ---- frames and threads --------------------------------------------------------------
  // Each handed-over frame is one pass of the worker. The filter hands over one per rendered
  // frame while the worker has taken the last one: with its pixels when a tracker will look
  // at them on that pass, otherwise without (the trackers count the pass and repeat results).
  //
  // The newest frame (BGR, shared, not copied); wakes the worker.
  void PushFrame(cv::Mat frame);
  // A read-back picture (BGRA, shared); the worker converts it to BGR.
  void PushPicture(std::shared_ptr<const BgraPicture> picture);
  // A frame of width x height without its pixels.
  void PushPass(int width, int height);
  // Graphics thread: the worker has taken every frame handed over.
  bool HandOffFree() const;
  // Graphics thread: a tracker will look at the pixels of the next frame handed over (as far
  // as the worker knows when it took the last one; true before it has taken any).
  bool NextPassNeedsPixels() const;
  // The worker's pass over one frame (BGR, rewritten in place by the hand tracker): the
  // heartbeat check every 31st pass, the face tracker on a reduced copy, the hand tracker.
  void ProcessFrame(const cv::Mat &frame);
  // Queues an envelope for the sender, which starts on first use (never after Stop).
  void PostResult(std::string text);
  // Clears the AI mode (sending both empty envelopes), then ends and joins the worker and the
  // sender. Envelopes still queued are dropped.
  void Stop();

  // The whole-number factor that brings the longer side to at most 800 pixels.
  static int ReductionFactor(int width, int height);

  std::shared_ptr<CMediaPipeBase> face_tracker() const { return face_; }
  std::shared_ptr<CMediaPipeBase> hand_tracker() const { return hand_; }
  bool worker_started() const { return worker_.started(); }
  // Frames handed over so far, and those of them with pixels.
  uint64_t frames_pushed();
  uint64_t pictures_pushed() const { return pictures_pushed_.load(); }
  bool sender_started() const { return sender_.started(); }

private:
  // One handed-over frame: BGR pixels, BGRA pixels still to convert, or neither.
  struct Pass {
    cv::Mat bgr;
    std::shared_ptr<const BgraPicture> bgra;
    int width = 0;
    int height = 0;
  };
  void Push(Pass pass);
  // A pass of the worker; face and hand say which trackers run.
  void ProcessPass(const cv::Mat &frame, int width, int height, bool face, bool hand);
  void work();
  void sender_loop();
  void mode_changed(int requested);
  void update_scene();
  // Ends and joins the worker and the sender for good; queued envelopes are dropped.
  void end_threads();
  // What the scene needs now, done on the calling thread (or queued from the worker).
  void apply_scene();

  std::shared_ptr<CMediaPipeBase> hand_;
  std::shared_ptr<CMediaPipeBase> face_;
  std::atomic<int> mode_{0};

  // The sender: envelopes in order, first in first out, no bound.
  Worker sender_;
  std::mutex queue_mutex_;
  std::deque<std::string> queue_;

  // The worker: the newest frame only, with its sequence number so that a wake without a new
  // frame never processes one twice (the hand tracker rewrites the pixels in place).
  Worker worker_;
  std::mutex frame_mutex_;
  Pass latest_;
  uint64_t frame_sequence_ = 0;
  // Passes handed over and taken by the worker, and the worker's forecast: the number of the
  // pass after the one it took, shifted left by 2, with bit 0 set when a tracker will look at
  // that pass's pixels and bit 1 for the pass after it.
  std::atomic<uint64_t> handed_{0};
  std::atomic<uint64_t> taken_{0};
  std::atomic<uint64_t> forecast_{(1u << 2) | 3u};
  std::atomic<uint64_t> pictures_pushed_{0};
  std::atomic<bool> stopped_{false};

  std::mutex empty_mutex_;
  std::string empty_face_text_;
  std::string empty_hand_text_;

  std::map<int, std::atomic<bool>> enabled_;
  std::atomic<bool> face_needed_{false}, hand_needed_{false};
  std::atomic<bool> face_ai_{false}, hand_ai_{false};

  std::mutex subscriber_mutex_;
  std::unordered_map<std::string, std::shared_ptr<Subscriber>> subscribers_;

  std::mutex services_mutex_;
  SceneServices services_;

  int check_counter_ = 0;
};

} // namespace quintar::ac
