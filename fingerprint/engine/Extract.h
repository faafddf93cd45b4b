// Entry of the extraction engine: trimming, resolution handling, the pipeline, the final selection,
// quality rating and acceptance; and the block-map helpers it uses.
#pragma once

#include <cstdint>

#include "ExtractParams.h"
#include "Image2D.h"
#include "MinutiaeSetLayout.h"
#include "Pipeline.h"

// Extracts the features of a width x height grey image (working storage: its contents change) into
// `set` and `singular`. Returns 1 when the image is accepted, 0 when it is refused or too poor (the set
// and the singular points are still filled unless the image was refused before the pipeline).
int ExtractFeatures(ExtractParams* params, int width, int height, Image2D image, int scalePercent,
                    MinutiaeSet* set, SingularPoints* singular, int templateSize);
// The same with an observer of the working image and the stages (tools and tests; may be null).
int ExtractFeaturesObserved(ExtractParams* params, int width, int height, Image2D image, int scalePercent,
                            MinutiaeSet* set, SingularPoints* singular, int templateSize,
                            PipelineObserver* observer);
// Image quality 0..100 from the final minutiae count, the used share of the block map (percent) and the
// mean foreground weakness.
int RateImageQuality(int minutiaeCount, int areaPercent, int meanWeakness);
// The acceptance rule of an extraction: 1 when it holds.
int AcceptExtraction(int acceptMode, int meanWeakness, int minutiaeCount);
// Cuts the image to its content rectangle (cells of 8 pixels) in place; updates width, height and the
// crop offsets. Nothing changes (offsets 0) when trimMode is 0 or the image holds no whole cell.
void TrimImage(ExtractParams* params, int* width, int* height, Image2D image);
// Shrinks a block map (stride 40) in place from oldWidth x oldHeight to newWidth x newHeight (nearest).
void ScaleBlockMap(int oldWidth, int oldHeight, int newWidth, int newHeight, std::uint8_t* map);
// Number of map bytes within width x height (stride 40) that are not 255.
int CountMapBlocks(int width, int height, const std::uint8_t* map);

// Working size of a captured image for a sensor kind and the resampling ratios a (from) and b (to):
// kinds 0 and 2 scale by workDpi / templateDpi, kind 1 by workDpi x 108 / (templateDpi x 100).
// False for an unknown kind or unusable sizes.
bool ScannerWorkSize(int kind, const ExtractParams* params, int imageWidth, int imageHeight, int* workWidth,
                     int* workHeight, int* a, int* b);
// What extracting a captured image of a scanner does up to the template: resample to the working size,
// extract, write the image quality into `singular`. Returns 1 accepted, 0 refused, -1 unknown kind.
int ExtractCapturedImage(int kind, ExtractParams* params, const std::uint8_t* image, int imageWidth,
                         int imageHeight, MinutiaeSet* set, SingularPoints* singular, int templateSize,
                         PipelineObserver* observer = nullptr);
