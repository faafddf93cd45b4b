// Singular points (cores and deltas) of the ridge flow: candidates on the block direction map, their
// grouping, their pixel position and their direction.
#pragma once

#include <cstdint>

#include "Image2D.h"

inline constexpr int kMaxSingularPoints = 100;

// A list of singular points (candidates in block coordinates, output in pixels).
struct SingularList {
    std::int32_t count;
    std::int16_t x[kMaxSingularPoints];
    std::int16_t y[kMaxSingularPoints];
    std::int16_t direction[kMaxSingularPoints]; // degrees, -1 when not computed
    std::int8_t kind[kMaxSingularPoints];       // Poincare index: +1 core, -1 delta, +-2 double turn
};

// Poincare index of a closed path of n direction codes (0..119); 0 when two neighbours are 60 apart.
int PoincareIndex(int n, const int* codes);
// Blocks whose two rings carry a turning flow, in scan order (direction -1, kind = index of the
// outer ring); the two outermost block rows and columns never qualify.
void FindSingularCandidates(int bw, int bh, const std::uint8_t* directions, SingularList* candidates);
// Whether a listed point lies within a squared distance below `limit` of (x, y).
int NearSingular(const SingularList* list, int y, int x, int limit);
// Whether a listed point lies within a squared row distance below `limit` of row y (a row that holds no
// point near by NearSingular).
inline bool RowNearSingular(const SingularList* list, int y, int limit) {
    for (int i = 0; i < list->count; ++i) {
        const int dy = y - list->y[i];
        if (dy * dy < limit) {
            return true;
        }
    }
    return false;
}
// Disagreement of the 5 x 5 window's codes with the centre's code (0 when the centre has none).
int OrientationSpread(const Image2D orientation, int row, int column);
// Direction of a singular point in degrees (0 left, 90 down, 180 right, 270 up).
int SingularDirection(int width, int height, const Image2D orientation, int row, int column);
// Groups touching candidates of one kind into singular points at pixel precision; clears the
// candidates' kinds while grouping.
void LocateSingularPoints(int width, int height, const Image2D orientation, SingularList* candidates,
                          SingularList* output);
