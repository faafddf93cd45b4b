/*
 * Decodes a template into a minutiae set and lays it out as drawing primitives in the caller's
 * list. One scale fits the block map, 16 image pixels to a block, into the target rectangle, and
 * block marks and minutiae both go through it. Block marks come before the minutiae, so a painter
 * working in list order puts the minutiae on top. The decoded set lives just for the call and is
 * freed on success and failure alike.
 */
#include "TemplateDrawing.h"

#include "IsoRecord.h"
#include "MinutiaeSet.h"
#include "Template.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Adds one half and cuts towards zero.
int RoundHalf(double v) {
    // Negative values need not go to the nearest integer: -1.7 becomes -1.2 and then -1, while 1.7
    // becomes 2.
    return static_cast<int>(std::trunc(v + 0.5));
}

DrawPrimitive Line(int x1, int y1, int x2, int y2, int width, DrawColor pen) {
    DrawPrimitive p;
    p.shape = DrawShape::Line;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
    p.penWidth = width;
    p.pen = pen;
    return p;
}

} // namespace

bool PlanTemplateDrawing(const uint8_t* templ, int size, int left, int top, int right, int bottom, int isIso,
                         std::vector<DrawPrimitive>& out) {
    out.clear();
    MinutiaeSet* set = nullptr;
    CreateMinutiaeSet(&set, nullptr);
    const bool ok =
        isIso ? ConvertFromIsoRecord(*set, nullptr, templ, size) : DecodeTemplate(*set, nullptr, templ, size);
    if (!ok || set->mapWidth == 0 || set->mapHeight == 0) {
        FreeMinutiaeSet(set, nullptr);
        return false;
    }
    // The smaller ratio keeps the whole map inside without distortion. A 320 by 320 area and a map
    // of 20 by 40 blocks give min(1.0, 0.5) = 0.5.
    const double s = std::min((right - left) / 16.0 / set->mapWidth, (bottom - top) / 16.0 / set->mapHeight);
    constexpr double kDegree = std::numbers::pi / 180.0;
    if (!isIso) {
        for (int i = 0; i < set->mapHeight; ++i) {
            for (int j = 0; j < set->mapWidth; ++j) {
                const int x = left + RoundHalf((16 * j + 8) * s);
                const int y = top + RoundHalf((16 * i + 8) * s);
                const int v = set->blockMap[i * kBlockMapStride + j];
                if (v == kBlockEmpty) {
                    DrawPrimitive p = Line(x - 1, y - 1, x + 1, y + 1, 1, kBlockPenColor);
                    p.shape = DrawShape::Rectangle;
                    out.push_back(p);
                } else if (v == kBlockUnclear) {
                    out.push_back(Line(x - 1, y - 1, x + 2, y + 2, 1, kBlockPenColor));
                    out.push_back(Line(x - 1, y + 1, x + 2, y - 2, 1, kBlockPenColor));
                } else {
                    // Integer steps of 1.5 degrees, cut down: 3 gives 135 / 30 = 4 degrees. dy is
                    // added here but subtracted for minutiae, so the two angles turn in opposite
                    // senses.
                    const double d = (v * 45 / 30) * kDegree;
                    const int dx = RoundHalf(std::cos(d) * 8 * s), dy = RoundHalf(std::sin(d) * 8 * s);
                    out.push_back(Line(x + dx, y + dy, x - dx, y - dy, 1, kBlockPenColor));
                }
            }
        }
    }
    const int r = RoundHalf(5 * s);
    for (int i = 0; i < set->count; ++i) {
        const int x = left + RoundHalf(set->x[i] * s);
        const int y = top + RoundHalf(set->y[i] * s);
        const double a = set->angle[i] * kDegree;
        out.push_back(Line(x + RoundHalf(std::cos(a) * 15 * s), y - RoundHalf(std::sin(a) * 15 * s), x, y, 2,
                           kMinutiaPenColor));
        DrawPrimitive circle = Line(x - r, y - r, x + r, y + r, 2, kMinutiaPenColor);
        circle.shape = DrawShape::Ellipse;
        circle.filled = true;
        circle.brush = kMinutiaBrushColor;
        out.push_back(circle);
    }
    FreeMinutiaeSet(set, nullptr);
    return true;
}
