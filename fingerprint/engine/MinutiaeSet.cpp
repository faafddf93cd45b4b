#include "MinutiaeSet.h"

#include <algorithm>

void InitMinutiaeSet(MinutiaeSet* set, int capacity) {
    if (set == nullptr) {
        return;
    }
    capacity = std::max(capacity, 0);
    set->capacity = capacity;
    set->x.assign(capacity, 0);
    set->y.assign(capacity, 0);
    set->angle.assign(capacity, 0);
    set->quality.assign(capacity, 0);
    set->type.assign(capacity, 0);
    set->mapWidth = 0;
    set->mapHeight = 0;
    std::fill(std::begin(set->blockMap), std::end(set->blockMap), kBlockEmpty);
    set->count = capacity;
}

void CreateMinutiaeSet(MinutiaeSet** out, SingularPoints** outPoints) {
    if (out != nullptr) {
        auto* set = new MinutiaeSet;
        InitMinutiaeSet(set, kMinutiaeCapacity);
        *out = set;
    }
    if (outPoints != nullptr) {
        *outPoints = new SingularPoints{};
    }
}

void FreeMinutiaeSet(MinutiaeSet* set, SingularPoints* points) {
    delete points;
    delete set;
}
