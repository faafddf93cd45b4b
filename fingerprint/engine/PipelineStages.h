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

// Helpers of the stages, open to tests.

// One pixel smoothed along a direction code (0..119) with the line kernel of the code; any other code
// gives the 3 x 3 mean. Near the border only the kernel pixels inside the image count.
int SmoothAlongCode(int width, int height, const Image2D image, int row, int column, int code);
// The line kernel of a code (0..119): the centre weight; the taps of one half (each applied at -offset and
// +offset) go into dy, dx and weight (18 entries each) and their number is returned.
int LineKernel(int code, int* centre, int* dy, int* dx, int* weight);
// Smoothing strength (low three bits of the strength image) of a foreground pixel of weakness c.
int SmoothingStrength(const ExtractParams* params, int weakness);
// Direction profile 100 - 22 sin^2(3c degrees) of a code (0 for codes 120..127).
int DirectionProfile(int code);
// 100 sin d and 100 cos d, rounded.
int Sin100(int degrees);
int Cos100(int degrees);

// 1 when (x1, y1) equals (x2, y2) or the straight walk from the first point towards the second meets a
// ridge pixel after its start (the end point itself is not looked at).
int LineHitsRidge(int x1, int y1, int x2, int y2, const Image2D skeleton);
// Draws the walk from the first point (start included) and the end point as ridge.
void DrawLine(int x1, int y1, int x2, int y2, Image2D skeleton);

inline constexpr int kBranchPoints = 30;

// The branches traced from one junction of the skeleton.
struct BranchRecord {
    int x = 0;
    int y = 0;
    int px[3][kBranchPoints] = {};
    int py[3][kBranchPoints] = {};
    int count[3] = {};
    int status[3] = {};    // 1 long, 2 met a branch or a ridge, 0 ended, -1 met a junction
    int direction[3] = {}; // degrees from the junction to the branch's last point, -1 without points
    int angle[3] = {};     // folded angles between branches (0, 1), (0, 2), (1, 2)
    int branches = 3;
};

// Traces three branches from the junction (x, y), removing them; afterwards every traced point is
// restored as ridge (restore set) or left removed (restore clear).
void TraceBranches(Image2D skeleton, int width, int height, int x, int y, BranchRecord* record, bool restore);
// 1 a straight line with a side branch, 2 a fork, -1 neither.
int ClassifyBranches(const BranchRecord* record);
// Repairs the skeleton around the junction (x, y): loops, spurs and short bridges.
void ResolveBifurcation(int width, int height, Image2D skeleton, int x, int y, int shortBranch,
                        int bridgeLength);

// Direction of a ridge ending from tracing its ridge, or -20 when the trace is shorter than minSteps.
int TraceEnding(int width, int height, Image2D skeleton, int row, int column, int maxSteps, int minSteps);
// Direction of a bifurcation from its two closest branches; -20 or -666 when it has none.
int TraceBifurcation(int width, int height, Image2D skeleton, int row, int column, int maxSteps,
                     int minSteps);
// Disagreement of the window's direction codes with the centre's code, 0..255.
int OrientationConsistency(int width, int height, const Image2D orientation, int row, int column, int radius);
// Truncated 3 x 3 mean of the inner cells of a size x size window, the border copying its neighbours.
void Mean3x3Window(int* window, int* scratch, int size);
// 1 when the 30 x 30 window shows no clear ridge pattern across its halves.
int IsFlatWindow(const int* window, int* scratch, int size);
