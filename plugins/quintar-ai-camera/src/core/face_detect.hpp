#pragma once
// The face tracker: FaceTrackEngine loaded from the plug-in's folder, run on every fourth frame
// (the worker passes a reduced copy), raw points to the subscribers, head pose and effect points
// in the face AI-mode envelope.

#include "core/head_pose.hpp"
#include "core/mediapipe_base.hpp"

#include <vector>

namespace MediaPipe {

inline constexpr char kFaceLibraryFile[] = "libFaceTrackEngine.so";
inline constexpr char kFaceGraphFile[] = "face_mesh_desktop_live.pbtxt";

// Converts every effect point to canvas pixels (truncated), unless there is no profile
// configuration or either frame side is 0. The angles stay.
void ScaleFacesToCanvas(std::vector<FaceRecord> &records, int width, int height);
void BuildFaceEnvelope(const std::vector<FaceRecord> &records, const char *version, json11::Json *out);

} // namespace MediaPipe

class CMediaPipeFaceDetect : public CMediaPipeBase {
public:
  int Init(std::string directory) override;
  bool Release() override;
  // Acts on calls 4, 8, 12, ...; the others return 0 at once.
  int Detect(int width, int height, const uint8_t *bgr, json11::Json *out, float scale) override;
  void EmptyResult(json11::Json *out) override;
  bool UsesFrameOnCall(int n) const override;

private:
  int frame_counter_ = 0;
};
