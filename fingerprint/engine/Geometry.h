// Small integer helpers that several extraction stages share.
#pragma once

// 20 when v >= high, 0 when v <= low, otherwise (v - low) x 20 / (high - low).
int RateLinear(int v, int low, int high);
// Direction from (x1, y1) to (x2, y2) in whole degrees 0..359 with y growing downwards:
// 0 for a step to the left, 90 down, 180 right, 270 up.
int DirectionBetween(int x1, int y1, int x2, int y2);
// Coarse distance test: r < limit, r being the odd number 2 x floor(sqrt(dx^2 + dy^2) / 2) + 1 that the
// square-table search yields; false for offsets beyond 1024.
bool IsNear(int dx, int dy, int limit);
