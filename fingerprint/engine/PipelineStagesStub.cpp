// Placeholders for the ridge stages that are not built yet. Each leaves its images unchanged and finds
// nothing, so the pipeline runs end to end (and yields no minutiae). Replace this file stage by stage.
#include "PipelineStages.h"

void OrientedSmooth(int, int, Image2D, const Image2D) {}
void LocalMeanThreshold(int, int, Image2D, int) {}
void BandedBinarise(const ExtractParams*, int, int, const Image2D, Image2D) {}
void RidgeFrequencyWeight(int, int, Image2D, const Image2D, int) {}
void BandedThreshold(const ExtractParams*, int, int, Image2D, const Image2D) {}
void ReorientAndSmooth(const ExtractParams*, int, int, Image2D, int) {}
void WeaknessStrength(const ExtractParams*, int, int, const Image2D, Image2D, Image2D, const SingularList*,
                      int) {}
void StrengthSmooth(int, int, Image2D, const Image2D, Image2D) {}
void MajorityClean(int, int, Image2D) {}

int RidgeEdgeRatio(int, int, const Image2D, const Image2D) {
    return 0;
}
void ThinRidges(const ExtractParams*, int, int, Image2D) {}
void BridgeRidgeGaps(int, int, Image2D, const Image2D, int) {}
void CleanBifurcations(int, int, Image2D, const Image2D, int, int) {}

void DetectMinutiae(int, int, Image2D, const Image2D, PipelineOutput*, int, int, int, int) {}
void FilterMinutiae(const ExtractParams*, int, int, const Image2D, const Image2D, PipelineOutput*, int) {}
