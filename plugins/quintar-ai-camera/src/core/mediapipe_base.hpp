#pragma once
// The trackers' common face: initialise from the plug-in's folder, detect on a BGR frame,
// give the empty AI-mode envelope, release. Raw results go to at most one receiver through
// the result callback.

#include "core/safe_callback.hpp"

#include <json11.hpp>

#include <cstdint>
#include <string>

class CMediaPipeBase {
public:
  virtual ~CMediaPipeBase() = default;

  // 0 when ready or when the library is absent (the tracker then stays inert), -1 on failure.
  virtual int Init(std::string directory) = 0;
  virtual bool Release() = 0;
  // Leaves out null when there is nothing to send.
  virtual int Detect(int width, int height, const uint8_t *bgr, json11::Json *out, float scale)
  {
    (void)width, (void)height, (void)bgr, (void)out, (void)scale;
    return 0;
  }
  virtual void EmptyResult(json11::Json *out) = 0;
  // Whether the call n calls from now (0: the next one) looks at the frame's pixels; the others
  // only count the frame or repeat a result. Asked on the caller's thread between calls.
  virtual bool UsesFrameOnCall(int n) const
  {
    (void)n;
    return true;
  }

  quintar::ac::safe_callback<void(const json11::Json &)> result_callback;
};
