#pragma once
// AI-mode envelopes (JSON text for "OnProcRecivCameraData") and the pieces both trackers share:
// the raw-points payload of the subscribers and the canvas size that points are scaled to.

#include <json11.hpp>
#include <opencv2/core/types.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace quintar::ac {

inline constexpr char kHandEnvelopeType[] = "209";
inline constexpr char kFaceEnvelopeType[] = "109";
inline constexpr char kHandEnvelopeVersion[] = "0.2.3";
inline constexpr char kFaceEnvelopeVersion[] = "1.0.2";
inline constexpr char kFaceEmptyEnvelopeVersion[] = "0.1.2";

// {"data": {"command": "AIDetectData", "function": "InvokeOBSAICameraHandle", "result": result,
// "version": version}, "type": type}
json11::Json MakeEnvelope(const char *type, const char *version, json11::Json result);

// {key: [[[x, y], ...], ...], "height": height, "width": width}: every point as its pixel value
// plus 0.5, truncated toward zero.
json11::Json PointsPayload(const char *key, const std::vector<std::vector<cv::Point2f>> &lists, int width,
                           int height);

// Every point is finite and lies within the frame widened by its own size on each side (a
// landmark of a hand or face partly outside the picture lies a little beyond its edge). Points
// that fail are no landmarks and cannot be converted to integers.
bool UsablePoints(const std::vector<cv::Point2f> &points, int width, int height);

// The canvas base size ("Video" "BaseCX", "BaseCY") of the current profile; false when there is
// no profile configuration.
bool CanvasBaseSize(uint32_t &cx, uint32_t &cy);

} // namespace quintar::ac
