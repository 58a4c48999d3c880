/*
 * Allocates and manages pixel buffers for SRGB, SRGBA and GRAY8 frames. The constructor checks the
 * format, size and alignment, pads each row to a multiple of the alignment boundary and takes the
 * block from aligned_alloc, which FreeDeleter later releases with free. CopyPixelData builds a
 * complete new frame first and copies into it row by row from a source whose stride may differ,
 * and only then moves it into this object, so a throw leaves the current frame as it was.
 * IsAligned and SetToZero both work from the stored row stride and buffer.
 */
#include "mediapipe/framework/formats/image_frame.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mediapipe {

namespace {

bool IsPowerOfTwo(uint32_t v)
{
  // Zero is excluded explicitly because 0 & (0 - 1) is also 0; for example 8 & 7 is 0 and passes,
  // while 12 & 11 is 8 and fails.
  return v != 0 && (v & (v - 1)) == 0;
}

} // namespace

void ImageFrame::FreeDeleter::operator()(uint8_t *p) const
{
  // Pairs with the aligned_alloc in the constructor, since that memory must be released with free.
  std::free(p);
}

int ImageFrame::NumberOfChannelsForFormat(ImageFormat::Format format)
{
  switch (format) {
  case ImageFormat::SRGB:
    return 3;
  case ImageFormat::SRGBA:
    return 4;
  case ImageFormat::GRAY8:
    return 1;
  // Any other format gives 0 channels, which the constructor rejects.
  default:
    return 0;
  }
}

ImageFrame::ImageFrame(ImageFormat::Format format, int width, int height, uint32_t alignment_boundary)
{
  const int channels = NumberOfChannelsForFormat(format);
  if (channels == 0)
    throw std::invalid_argument("ImageFrame: unsupported format " + std::to_string(static_cast<int>(format)));
  if (width <= 0 || height <= 0)
    throw std::invalid_argument("ImageFrame: size " + std::to_string(width) + "x" + std::to_string(height));
  if (!IsPowerOfTwo(alignment_boundary))
    throw std::invalid_argument("ImageFrame: alignment " + std::to_string(alignment_boundary) +
                                " is not a power of two");
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(channels);
  // Rounds the row up to the boundary: a 5-pixel SRGB row is 15 bytes, and with boundary 16 the
  // step becomes (15 + 15) / 16 * 16 = 16.
  const size_t step = (row + alignment_boundary - 1) / alignment_boundary * alignment_boundary;
  // The step is stored as an int width_step_, so anything beyond INT32_MAX is refused.
  if (step > static_cast<size_t>(INT32_MAX))
    throw std::invalid_argument("ImageFrame: rows too wide");
  // aligned_alloc wants a size that is a multiple of the alignment, and at least pointer-sized alignment.
  const size_t alignment = alignment_boundary < sizeof(void *) ? sizeof(void *) : alignment_boundary;
  size_t bytes = step * static_cast<size_t>(height);
  // For example, with boundary 1, a 5-pixel SRGB width and height 3, the step is 15 and the frame
  // needs 45 bytes, which round up to 48 with 8-byte pointers.
  bytes = (bytes + alignment - 1) / alignment * alignment;
  auto *data = static_cast<uint8_t *>(std::aligned_alloc(alignment, bytes));
  if (data == nullptr)
    throw std::bad_alloc();
  // Members are set only after every check and the allocation have succeeded, so a throw leaves
  // nothing half-set.
  format_ = format;
  width_ = width;
  height_ = height;
  width_step_ = static_cast<int>(step);
  pixel_data_.reset(data);
}

bool ImageFrame::IsAligned(uint32_t alignment_boundary) const
{
  if (!IsPowerOfTwo(alignment_boundary) || pixel_data_ == nullptr)
    return false;
  // Both the buffer start and the row stride must be multiples of the boundary, so a frame built
  // with a smaller boundary can fail a query for a larger one.
  return reinterpret_cast<uintptr_t>(pixel_data_.get()) % alignment_boundary == 0 &&
         static_cast<uint32_t>(width_step_) % alignment_boundary == 0;
}

void ImageFrame::CopyPixelData(ImageFormat::Format format, int width, int height, int width_step,
                               const uint8_t *pixel_data, uint32_t alignment_boundary)
{
  ImageFrame copy(format, width, height, alignment_boundary);
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(copy.NumberOfChannels());
  // The source is checked only after the copy is built, so a bad format or size is reported by the
  // constructor first; the source stride must cover at least one full row.
  if (pixel_data == nullptr || width_step < 0 || static_cast<size_t>(width_step) < row)
    throw std::invalid_argument("ImageFrame: source rows do not hold the image");
  // Copies only the row bytes of each line, leaving out padding, because the source and
  // destination strides may differ.
  for (int y = 0; y < height; ++y)
    std::memcpy(copy.MutablePixelData() + static_cast<size_t>(y) * copy.WidthStep(),
                pixel_data + static_cast<size_t>(y) * static_cast<size_t>(width_step), row);
  *this = std::move(copy);
}

void ImageFrame::SetToZero()
{
  if (pixel_data_)
    std::memset(pixel_data_.get(), 0, static_cast<size_t>(width_step_) * static_cast<size_t>(height_));
}

} // namespace mediapipe
