// The foreground (ridge area) decision of the working image.
#pragma once

#include "ExtractParams.h"
#include "Image2D.h"
#include "Singular.h"

// Marks background pixels with bit 7 of the orientation image: a pixel is background when at most
// half of its (2r + 1)^2 window (clipped) has a weakness below foregroundWeakness, unless a singular
// point lies within a squared distance below 256. Returns the mean weakness of the foreground, or 255
// when there is none. The weakness image is not changed.
int ForegroundMask(const ExtractParams* params, int width, int height, Image2D orientation,
                   const Image2D weakness, const SingularList* singular, int r);
