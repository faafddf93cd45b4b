// The ridge stages of the extraction pipeline that follow the orientation field and the foreground
// mask: smoothing and binarisation, thinning and skeleton repair, minutiae detection and filtering.
#pragma once

#include "ExtractParams.h"
#include "Image2D.h"
#include "Pipeline.h"
#include "Singular.h"

// Smoothing and binarisation.
void OrientedSmooth(int width, int height, Image2D image, const Image2D orientation);
void LocalMeanThreshold(int width, int height, Image2D image, int r);
void BandedBinarise(const ExtractParams* params, int width, int height, const Image2D grey, Image2D out);
void RidgeFrequencyWeight(int width, int height, Image2D image, const Image2D orientation, int r);
void BandedThreshold(const ExtractParams* params, int width, int height, Image2D image, const Image2D weight);
void ReorientAndSmooth(const ExtractParams* params, int width, int height, Image2D image, int r);
void WeaknessStrength(const ExtractParams* params, int width, int height, const Image2D image,
                      Image2D orientation, Image2D strength, const SingularList* singular, int r);
void StrengthSmooth(int width, int height, Image2D image, const Image2D orientation, Image2D strength);
void MajorityClean(int width, int height, Image2D image);

// Thinning and skeleton repair.
int RidgeEdgeRatio(int width, int height, const Image2D image, const Image2D orientation);
void ThinRidges(const ExtractParams* params, int width, int height, Image2D skeleton);
void BridgeRidgeGaps(int width, int height, Image2D skeleton, const Image2D orientation, int reach);
void CleanBifurcations(int width, int height, Image2D skeleton, const Image2D orientation, int shortBranch,
                       int bridgeLength);

// Minutiae detection and filtering.
void DetectMinutiae(int width, int height, Image2D skeleton, const Image2D orientation,
                    PipelineOutput* output, int maxSteps, int endingMinSteps, int branchMinSteps, int radius);
void FilterMinutiae(const ExtractParams* params, int width, int height, const Image2D inputCopy,
                    const Image2D orientation, PipelineOutput* output, int meanWeakness);
