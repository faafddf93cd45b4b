/*
 * Fills the parameter block in layers: general defaults, then the values of a sensor kind, then
 * smoothing fields brought into line with the filter level. SetupExtractParams runs all three in
 * that order, because the first step wipes the block and the last reads what the second wrote.
 * Code that changes the filter level or smoothing fields afterwards must call DeriveExtractParams
 * again.
 */
#include "ExtractParams.h"

#include <algorithm>
#include <cstring>

void InitExtractParams(ExtractParams* p) {
    // Wipes the caller's settings as well, so ridgeImageOut must be set after this call.
    std::memset(p, 0, sizeof(*p));
    p->reservedA = 8;
    p->reservedB = 150;
    p->bandedBinarise = 1;
    p->equaliseHistogram = 0;
    p->edgeLevel = 16;
    p->filterLevel = 3;
    p->trimMode = 0;
    p->nearRadius = 3;
    p->midRadius = 5;
    p->farRadius = 7;
    p->bandHigh = 130;
    p->bandLow = 115;
    p->pixelFlowFloor = 19;
    p->blockFlowFloor = 17;
    p->foregroundWeakness = 196;
    p->blockWeakness = 207;
    p->reorientPasses = 2;
    p->weaknessHigh = 30;
    p->weaknessLow = 20;
    p->smoothBase = 0;
    p->smoothRange = 4;
    p->thinPasses = 12;
    p->removeFacingPairs = 1;
    p->keepInputCopy = 0;
    p->reservedC = 0;
    p->exportRidgeImage = 0;
    p->ridgeImageOut = nullptr;
    p->acceptMode = 1;
    p->workDpi = 500;
    p->templateDpi = 500;
    p->cropX = 0;
    p->cropY = 0;
    p->sensorCode = 0;
    p->sensorSubCode = 0;
    p->headerSetting[0] = kHeaderSetting[0];
    p->headerSetting[1] = kHeaderSetting[1];
    p->bytesPerMinutia = 4;
    p->packedMap = 1;
}

void DeriveExtractParams(ExtractParams* p) {
    if (p->filterLevel < 0) {
        p->filterLevel = -1;
    } else if (p->filterLevel > 3) {
        p->filterLevel = 3;
    }
    switch (p->filterLevel) {
    case 0:
    case 1:
    case 2:
        // The level itself is the pass count, so level 0 runs none.
        p->reorientPasses = static_cast<std::uint32_t>(p->filterLevel);
        p->smoothBase = 0;
        p->smoothRange = 0;
        break;
    case 3:
        p->reorientPasses = 2;
        p->smoothBase = 0;
        p->smoothRange = 4;
        break;
    default:
        // Reached only with -1. The base is limited first because the range depends on it: base 6
        // with range 4 becomes 6 and 1, keeping their sum within 7.
        p->smoothBase = std::clamp(p->smoothBase, 0, 7);
        p->smoothRange = std::min(p->smoothRange, 7 - p->smoothBase);
        break;
    }
}

int SetupExtractParams(int kind, ExtractParams* p) {
    InitExtractParams(p);
    if (kind < 0 || kind > 2) {
        return 0;
    }
    p->smoothBase = 0;
    p->trimMode = 1;
    // A level of 0..3 would make DeriveExtractParams overwrite the pass count and range set here.
    p->filterLevel = -1;
    p->reorientPasses = 1;
    p->smoothRange = 2;
    p->blockFlowFloor = 20;
    p->weaknessLow = 20;
    if (kind == 2) {
        p->bandedBinarise = 0;
        p->equaliseHistogram = 1;
        p->edgeLevel = 8;
        p->pixelFlowFloor = 22;
        p->foregroundWeakness = 200;
        p->blockWeakness = 206;
        p->weaknessHigh = 26;
        p->sensorCode = 9;
    } else {
        p->bandedBinarise = 1;
        p->equaliseHistogram = 0;
        p->edgeLevel = 16;
        p->pixelFlowFloor = 15;
        p->foregroundWeakness = 191;
        p->blockWeakness = 203;
        p->weaknessHigh = 25;
        // Kinds 0 and 1 differ only in this code.
        p->sensorCode = kind == 0 ? 4 : 9;
    }
    p->sensorSubCode = 2;
    p->workDpi = 550;
    p->templateDpi = 500;
    DeriveExtractParams(p);
    p->headerSetting[0] = kHeaderSetting[0];
    p->headerSetting[1] = kHeaderSetting[1];
    return 1;
}
