#pragma once
// Reading a video filter's input back from the GPU on the graphics thread: render the filter's
// parent into a BGRA texture, copy it to a staging surface and read the surface's rows. Used by
// every filter that looks at the camera picture.
//
// A filter reads back only on frames whose picture someone will take, and without stalling:
//
//   picture = readback.take_staged();    // staged on the previous frame, mapped and copied now
//   if (wanted) { readback.render(parent, w, h); readback.stage(); readback.draw(); }
//   else obs_source_skip_video_filter(filter);
//
// The picture of a frame is thus mapped on the next one (two staging surfaces take turns), and
// the texture rendered for the read-back is the filter's output on that frame, so the parent is
// rendered once per frame either way.

#include <obs.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace quintar {

// A picture copied out of a staging surface: BGRA rows of width * 4 bytes.
struct BgraPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> bytes;
  uint32_t linesize() const { return width * 4; }
};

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

  // ---- one frame apart (graphics thread, inside video_render) ----------------------------
  // Renders source at width x height into the texture (texture()); false when the size is zero
  // or the render target cannot be made.
  bool render(obs_source_t *source, uint32_t width, uint32_t height);
  // Copies the last render into a staging surface for take_staged() on a later frame; a
  // picture staged before and not taken is dropped.
  bool stage();
  // The picture staged on an earlier frame, copied out of its mapped surface: null when none is
  // staged, when it was staged on this frame, or when the surface could not be mapped. Each
  // staged picture is taken once; a caller that renders without taking drops it
  // (discard_staged), so what it takes is always from its previous render.
  std::shared_ptr<const BgraPicture> take_staged();
  // Drops a staged picture nobody will take.
  void discard_staged() { staged_ = -1; }
  // Draws the last render as the filter's output (OBS's default effect, at 0, 0).
  bool draw() const;

  // ---- same frame (stalls until the GPU has copied the picture) ---------------------------
  // Renders source at width x height, stages and maps it and calls consume. false, without
  // calling consume, when the size is zero or a step fails.
  bool read(obs_source_t *source, uint32_t width, uint32_t height, const Consumer &consume);
  // read() at the source's base size.
  bool read(obs_source_t *source, const Consumer &consume);

  // The texture of the last render (valid until the next render or release); null before.
  gs_texture_t *texture() const;

  // The size of the staging surface last written; {0, 0} before the first (inside the
  // graphics context).
  std::pair<uint32_t, uint32_t> staged_size() const;

  // Releases the texture and the staging surfaces; inside the graphics context.
  void release();

private:
  // The staging surface of that slot at the render's size (made or re-made as needed).
  gs_stagesurf_t *surface(int slot);

  gs_texrender_t *texrender_ = nullptr;
  uint32_t width_ = 0, height_ = 0; // of the last render
  gs_stagesurf_t *stages_[2] = {nullptr, nullptr};
  int last_written_ = -1;   // slot of the last stage
  int staged_ = -1;         // slot holding a picture not yet taken
  uint64_t staged_time_ = 0; // video frame time of that picture
  // The last picture handed out and the flag set when its last taker lets it go: the buffer is
  // reused only then (the flag orders the takers' reads before the next copy's writes).
  struct Lease {
    std::shared_ptr<BgraPicture> picture;
    std::atomic<bool> back{false};
  };
  std::shared_ptr<Lease> last_lease_;
};

// Draws a texture with OBS's default effect at (x, y) in its own size, as a filter's output is
// drawn (sRGB-aware); the caller's blend state applies.
void draw_texture(gs_texture_t *texture, float x = 0.0f, float y = 0.0f);

} // namespace quintar
