// Grey-level normalisation stages: window means, local contrast normalisation and histogram
// equalisation over the ridge area.
#pragma once

#include "ExtractParams.h"
#include "Image2D.h"

// Each pixel becomes the truncated mean of its 3 x 3 window clipped to the image (in place).
void SmoothMean3x3(int width, int height, Image2D image);
// Each pixel becomes the truncated mean of its (2r + 1) x (2r + 1) window clipped to the image (in place).
void BoxMean(int width, int height, Image2D image, int r);
// Truncated means of the (2r + 1) x (2r + 1) windows clipped to the image, row by row into `means`
// (width x height bytes).
void WindowMeanBytes(int width, int height, const std::uint8_t* const* image, int r, std::uint8_t* means);
// Local contrast normalisation of `grey` around the local means in `mean`; the result replaces `mean`.
void NormaliseContrast(int width, int height, const Image2D grey, Image2D mean, int r);
// Histogram equalisation of the pixels of the ridge-area cells (8 x 8); other pixels are copied.
// `source` and `destination` may be the same image.
void EqualiseHistogram(const ExtractParams* params, const Image2D source, Image2D destination, int width,
                       int height);
