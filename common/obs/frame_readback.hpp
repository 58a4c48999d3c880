#pragma once
// Reading a video filter's input back from the GPU: on the graphics thread, render the
// filter's parent into a BGRA texture, copy it to a staging surface, map it and hand the bytes
// to the caller while mapped. Used by every filter that looks at the camera picture.

#include <obs.h>

#include <cstdint>
#include <functional>
#include <utility>

namespace quintar {

class FrameReadback {
public:
  // Called while the surface is mapped; the bytes are valid only during the call and are only
  // read. Its result becomes read()'s.
  using Consumer =
      std::function<bool(const uint8_t *data, uint32_t linesize, uint32_t width, uint32_t height)>;

  FrameReadback() = default;
  // Releases the GPU objects, entering the graphics context.
  ~FrameReadback();
  FrameReadback(const FrameReadback &) = delete;
  FrameReadback &operator=(const FrameReadback &) = delete;

  // Graphics thread (inside video_render): renders source at width x height, stages and maps
  // it and calls consume. false, without calling consume, when the size is zero or a step fails.
  bool read(obs_source_t *source, uint32_t width, uint32_t height, const Consumer &consume);
  // read() at the source's base size.
  bool read(obs_source_t *source, const Consumer &consume);

  // The texture of the last render (valid until the next read or release); null before.
  gs_texture_t *texture() const;

  // The staging surface's size; {0, 0} before the first read (inside the graphics context).
  std::pair<uint32_t, uint32_t> staged_size() const;

  // Releases the texture and the staging surface; inside the graphics context.
  void release();

private:
  gs_texrender_t *texrender_ = nullptr;
  gs_stagesurf_t *stage_ = nullptr;
};

} // namespace quintar
