// Line art on small skeleton images for the ridge-stage tests.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <utility>

#include "../extract/ExtractTestSupport.h"
#include "PipelineStages.h"
#include "SkeletonTrace.h"

namespace stagetest {

using fptest::OwnedImage;

// A white skeleton image with an all-foreground orientation image (code 0).
struct Canvas {
    Canvas(int w, int h) : skeleton(w, h), orientation(w, h) {
        skeleton.Fill(255);
        orientation.Fill(0);
    }
    int width() const { return skeleton.width(); }
    int height() const { return skeleton.height(); }
    // An 8-connected straight line (Bresenham), both ends included.
    void Line(int x0, int y0, int x1, int y1) {
        const int dx = std::abs(x1 - x0);
        const int dy = -std::abs(y1 - y0);
        const int sx = x0 < x1 ? 1 : -1;
        const int sy = y0 < y1 ? 1 : -1;
        int err = dx + dy;
        for (;;) {
            skeleton[y0][x0] = 0;
            if (x0 == x1 && y0 == y1) {
                return;
            }
            const int e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y0 += sy;
            }
        }
    }
    // A polyline through the points.
    void Path(std::initializer_list<std::pair<int, int>> points) {
        const std::pair<int, int>* previous = nullptr;
        for (const auto& p : points) {
            if (previous) {
                Line(previous->first, previous->second, p.first, p.second);
            }
            previous = &p;
        }
    }
    bool Ridge(int x, int y) const { return skeleton[y][x] == 0; }
    int RidgePixels() const {
        int n = 0;
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                n += skeleton[y][x] == 0;
            }
        }
        return n;
    }
    // Pixels of crossing number c inside the image (border excluded).
    int CountCrossing(int c) const {
        int n = 0;
        for (int y = 1; y < height() - 1; ++y) {
            for (int x = 1; x < width() - 1; ++x) {
                n += skeleton[y][x] == 0 && CrossingNumber(skeleton.get(), y, x) == c;
            }
        }
        return n;
    }
    OwnedImage skeleton;
    OwnedImage orientation;
};

} // namespace stagetest
