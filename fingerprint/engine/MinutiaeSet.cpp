/*
 * Manages the memory of minutiae sets, whose five parallel arrays share one capacity and are owned
 * by the set. CreateMinutiaeSet allocates a set and has InitMinutiaeSet size it, CopyMinutiaeSet
 * fills arrays that already exist, and FreeMinutiaeSet releases everything.
 */
#include "MinutiaeSet.h"

#include <algorithm>
#include <iterator>

namespace {

void ReleaseArrays(MinutiaeSet* set) {
    delete[] set->x;
    delete[] set->y;
    delete[] set->angle;
    delete[] set->quality;
    delete[] set->type;
    set->x = set->y = set->angle = nullptr;
    set->quality = set->type = nullptr;
    set->capacity = 0;
}

} // namespace

// Also resizes a set in use, dropping its contents. The array pointers must be null or owned by
// the set, because they are deleted first.
void InitMinutiaeSet(MinutiaeSet* set, int capacity) {
    if (set == nullptr) {
        return;
    }
    ReleaseArrays(set);
    capacity = std::max(capacity, 0);
    set->x = new int16_t[capacity]();
    set->y = new int16_t[capacity]();
    set->angle = new int16_t[capacity]();
    set->quality = new uint8_t[capacity]();
    set->type = new uint8_t[capacity]();
    set->capacity = capacity;
    set->mapWidth = 0;
    set->mapHeight = 0;
    std::fill(std::begin(set->blockMap), std::end(set->blockMap), kBlockEmpty);
    // The count starts at the full capacity, with every entry zero.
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
    if (set != nullptr) {
        ReleaseArrays(set);
        delete set;
    }
}

void CopyMinutiaeSet(const MinutiaeSet& from, MinutiaeSet* to) {
    if (to == nullptr || to == &from) {
        return;
    }
    // Copying never reallocates: 200 minutiae copied into a set of capacity 50 leave the first 50.
    const int n = std::clamp(from.count, 0, to->capacity);
    std::copy(from.x, from.x + n, to->x);
    std::copy(from.y, from.y + n, to->y);
    std::copy(from.angle, from.angle + n, to->angle);
    std::copy(from.quality, from.quality + n, to->quality);
    std::copy(from.type, from.type + n, to->type);
    to->count = n;
    to->mapWidth = from.mapWidth;
    to->mapHeight = from.mapHeight;
    std::copy(std::begin(from.blockMap), std::end(from.blockMap), to->blockMap);
}
