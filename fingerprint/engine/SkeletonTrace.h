// Neighbourhood helpers of the ridge skeleton (0 = ridge, 255 = background) shared by the thinning,
// the skeleton repair and the minutiae detection.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "Image2D.h"

// Neighbours in clockwise order from upwards: U, UR, R, DR, D, DL, L, UL (row, column offsets).
inline constexpr int kRingDy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
inline constexpr int kRingDx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
// Step order of a trace: U, R, D, L, UR, DR, DL, UL.
inline constexpr int kStepDy[8] = {-1, 0, 1, 0, -1, 1, 1, -1};
inline constexpr int kStepDx[8] = {0, 1, 0, -1, 1, 1, -1, -1};

// The first column from x up to end - 1 whose pixel is ridge (0) in `row`, or end when there is none.
// The stages that look only at ridge pixels skip the rest with it, eight pixels at a time.
inline int NextRidgePixel(const std::uint8_t* row, int x, int end) {
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ull;
        constexpr std::uint64_t kHighs = 0x8080808080808080ull;
        for (; x + 8 <= end; x += 8) {
            std::uint64_t v;
            std::memcpy(&v, row + x, sizeof v);
            // The lowest flagged byte is the first zero byte (borrows only flag bytes above a zero).
            const std::uint64_t zero = (v - kOnes) & ~v & kHighs;
            if (zero) {
                return x + std::countr_zero(zero) / 8;
            }
        }
    }
    for (; x < end; ++x) {
        if (row[x] == 0) {
            return x;
        }
    }
    return end;
}

// Number of places in the closed ring of neighbours where a background pixel is followed by a ridge pixel:
// 1 ridge ending, 2 inside a ridge, 3 bifurcation. The pixel must not lie on the image border.
inline int CrossingNumber(const Image2D s, int row, int column) {
    int count = 0;
    bool previous = s[row + kRingDy[7]][column + kRingDx[7]] == 0;
    for (int i = 0; i < 8; ++i) {
        const bool ridge = s[row + kRingDy[i]][column + kRingDx[i]] == 0;
        if (ridge && !previous) {
            ++count;
        }
        previous = ridge;
    }
    return count;
}

// Moves (row, column) to the first ridge neighbour in step order; stays when none is ridge.
inline void StepAlongRidge(const Image2D s, int* row, int* column) {
    for (int i = 0; i < 8; ++i) {
        if (s[*row + kStepDy[i]][*column + kStepDx[i]] == 0) {
            *row += kStepDy[i];
            *column += kStepDx[i];
            return;
        }
    }
}

// Folded difference of two directions in degrees (0..180).
inline int FoldedAngle(int a, int b) {
    int d = a > b ? a - b : b - a;
    return d > 180 ? 360 - d : d;
}
