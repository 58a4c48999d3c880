// FaceTrackEngine: face-mesh tracking behind three C exports.
//
// Calling order: Init once with the path of the graph file, detect calls one at a time from one
// thread, Release once, then unload the library. Init and detect return non-zero for success.
//
// The detect call reads the caller's BGR pixels (width * 3 bytes per row) and never writes
// them. It appends one list of face-mesh landmarks per face (468 points, pixels of the frame as
// submitted, in the face mesh's landmark order) to the caller's list.
//
// The point lists are standard-library vectors, so the library and its callers must be built
// with the same compiler and standard library.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/types.hpp>

#if defined(FACE_TRACK_ENGINE_BUILD)
#define FACE_TRACK_ENGINE_API __attribute__((visibility("default")))
#else
#define FACE_TRACK_ENGINE_API
#endif

// Landmarks per face of the face mesh.
inline constexpr int kFaceMeshLandmarks = 468;

using FaceLandmarkLists = std::vector<std::vector<cv::Point2f>>;

extern "C" {

FACE_TRACK_ENGINE_API int Mediapipe_Face_Tracking_Init(const char *graph_config_path);
FACE_TRACK_ENGINE_API int Mediapipe_Face_Tracking_Detect_Frame_Direct(int width, int height,
                                                                      const uint8_t *bgr,
                                                                      FaceLandmarkLists *faces);
FACE_TRACK_ENGINE_API int Mediapipe_Face_Tracking_Release();

} // extern "C"

// Pointer types for binding the exports at run time.
using Mediapipe_Face_Tracking_Init_Fn = int (*)(const char *);
using Mediapipe_Face_Tracking_Detect_Frame_Direct_Fn = int (*)(int, int, const uint8_t *,
                                                               FaceLandmarkLists *);
using Mediapipe_Face_Tracking_Release_Fn = int (*)();
