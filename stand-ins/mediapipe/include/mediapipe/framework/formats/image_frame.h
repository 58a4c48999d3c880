// An image in CPU memory with 8-bit channels and rows padded to an alignment boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace mediapipe {

struct ImageFormat {
  enum Format {
    UNKNOWN = 0,
    SRGB = 1,  // R, G, B
    SRGBA = 2, // R, G, B, A
    GRAY8 = 3,
  };
};

class ImageFrame {
public:
  // Row alignment that frames get unless a caller asks for another one.
  static constexpr uint32_t kDefaultAlignmentBoundary = 16;

  ImageFrame() = default;
  // Allocates width x height pixels, rows aligned to alignment_boundary (a power of two) and
  // the data itself aligned to it too. Throws std::invalid_argument for a bad format, a size of
  // 0 or less or an alignment that is not a power of two.
  ImageFrame(ImageFormat::Format format, int width, int height,
             uint32_t alignment_boundary = kDefaultAlignmentBoundary);

  ImageFrame(const ImageFrame &) = delete;
  ImageFrame &operator=(const ImageFrame &) = delete;
  ImageFrame(ImageFrame &&) noexcept = default;
  ImageFrame &operator=(ImageFrame &&) noexcept = default;

  bool IsEmpty() const { return pixel_data_ == nullptr; }
  ImageFormat::Format Format() const { return format_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  // Bytes from the start of one row to the start of the next.
  int WidthStep() const { return width_step_; }
  int NumberOfChannels() const { return NumberOfChannelsForFormat(format_); }
  int ByteDepth() const { return 1; }
  bool IsContiguous() const { return width_step_ == width_ * NumberOfChannels(); }
  bool IsAligned(uint32_t alignment_boundary) const;

  const uint8_t *PixelData() const { return pixel_data_.get(); }
  uint8_t *MutablePixelData() { return pixel_data_.get(); }

  // Copies width x height pixels of rows width_step bytes apart into this frame, reallocating it
  // with the given format and alignment.
  void CopyPixelData(ImageFormat::Format format, int width, int height, int width_step,
                     const uint8_t *pixel_data, uint32_t alignment_boundary = kDefaultAlignmentBoundary);
  void SetToZero();

  static int NumberOfChannelsForFormat(ImageFormat::Format format);

private:
  struct FreeDeleter {
    void operator()(uint8_t *p) const;
  };

  ImageFormat::Format format_ = ImageFormat::UNKNOWN;
  int width_ = 0;
  int height_ = 0;
  int width_step_ = 0;
  std::unique_ptr<uint8_t[], FreeDeleter> pixel_data_;
};

} // namespace mediapipe
