// Ridge-flow direction and weakness per 16 x 16 block and per pixel.
//
// Direction codes count in steps of 1.5 degrees: 0 horizontal ridge, 30 top-left to bottom-right
// (y grows downwards), 60 vertical, 90 top-right to bottom-left; 127 means no direction.
#pragma once

#include <cstdint>

#include "ExtractParams.h"
#include "Image2D.h"

inline constexpr int kNoDirection = 127;
inline constexpr int kBlockSize = 16;

struct FlowEstimate {
    int code;             // 0..119, or 127 when the sums carry no direction
    int weakness;         // 0..255
    std::int64_t largest; // the largest of the four sums (for the energy floors)
};

// Direction and weakness from the four directional sums of a window (d1 and d2 already x 71 / 100).
FlowEstimate FlowFromSums(std::int64_t h, std::int64_t d1, std::int64_t v, std::int64_t d2);

// The block grid of a working image: W / 16 by H / 16 blocks.
void BlockGrid(int width, int height, int* bw, int* bh);
// Block direction map (codes 0..119, 127) and block weakness map, bw x bh bytes each, row by row.
void BlockOrientation(const ExtractParams* params, int width, int height, const Image2D image, int bw, int bh,
                      std::uint8_t* directions, std::uint8_t* weakness);
// A block keeps its direction only when more than 4 blocks of its 3 x 3 neighbourhood are clear
// (weakness below blockWeakness); otherwise it becomes 255.
void BlockMask(const ExtractParams* params, int bw, int bh, std::uint8_t* directions,
               const std::uint8_t* weakness);
// Direction code per pixel into `orientation` (bit 7 clear); the weakness replaces `image`.
void PixelOrientation(const ExtractParams* params, int width, int height, Image2D image, Image2D orientation,
                      int r);
