// What drawing a template puts on a surface: the block directions (native templates only) and the
// minutiae, as primitives in drawing order. The user interface paints them with its own painter.
#pragma once

#include <cstdint>
#include <vector>

struct DrawColor {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const DrawColor&) const = default;
};

enum class DrawShape { Line, Rectangle, Ellipse };

struct DrawPrimitive {
    DrawShape shape = DrawShape::Line;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0; // line ends, or the bounding corners of a rectangle or ellipse
    int penWidth = 1;
    DrawColor pen;
    bool filled = false; // ellipses of minutiae are filled with `brush`
    DrawColor brush;
    bool operator==(const DrawPrimitive&) const = default;
};

inline constexpr DrawColor kBlockPenColor{0, 128, 128};
inline constexpr DrawColor kMinutiaPenColor{15, 15, 255};
inline constexpr DrawColor kMinutiaBrushColor{55, 205, 255};

// Lays out a native template (isIso 0) or an ISO record (isIso 1) of `size` bytes inside the rectangle.
// A template that cannot be read gives no primitives (false).
bool PlanTemplateDrawing(const uint8_t* templ, int size, int left, int top, int right, int bottom, int isIso,
                         std::vector<DrawPrimitive>& out);
