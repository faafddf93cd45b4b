// Byte images of the extraction engine and the helpers that allocate, copy and rescale them.
#pragma once

#include <cstddef>
#include <cstdint>

// A byte image: an array of H row pointers into one zero-filled block of W x H bytes
// (row r starts at r x W). Grey images use 0 = black (ridge) .. 255 = white.
using Image2D = std::uint8_t**;

// Allocates a zero-filled width x height image; null when a size is not positive or memory runs out.
Image2D AllocImage2D(int width, int height);
// Frees an image made by AllocImage2D (null is accepted).
void FreeImage2D(Image2D image, int height);
// Copies the source into the destination row by row.
void CopyImage2D(int width, int height, const Image2D source, Image2D destination);
// Writes the half-size image (output row r, column c = input row 2r, column 2c) into `destination`,
// an image of at least (width / 2) x (height / 2).
void HalveImage2D(int width, int height, const Image2D source, Image2D destination);
// Writes the double-size image (2 width x 2 height) into `destination`.
void DoubleImage2D(int width, int height, const Image2D source, Image2D destination);
// Resamples a width x height image from ratio a to ratio b: the new image is (width x b / a) by
// (height x b / a); its size is written to newWidth and newHeight. Null when a ratio or a size is not
// positive.
Image2D ResampleImage2D(int width, int height, const Image2D source, int a, int b, int* newWidth,
                        int* newHeight);
// The same computation with the source held as one block of rows (stride = source width) and the
// destination size chosen by the caller. Returns false (destination untouched) on a size or ratio that
// is not positive.
bool ResampleFlatImage(const std::uint8_t* source, int sourceWidth, int sourceHeight, int a,
                       Image2D destination, int destinationWidth, int destinationHeight, int b);
// Sets every pixel whose orientation byte has bit 7 (background) to 255.
void MaskImage2D(int width, int height, Image2D image, const Image2D orientation);

// A block of bytes (contents undefined) for a stage's working images. Freed blocks are kept per thread
// for the next ones: fresh memory costs a page fault per page on first use, which would otherwise be
// paid again on every extraction.
class ScratchBytes {
  public:
    explicit ScratchBytes(std::size_t size);
    ~ScratchBytes();
    ScratchBytes(const ScratchBytes&) = delete;
    ScratchBytes& operator=(const ScratchBytes&) = delete;
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }

  private:
    std::uint8_t* data_;
    std::size_t capacity_;
};
