// Drawing a template on a surface that the caller provides: a small painter in place of a device
// context. The user interface implements it with QPainter.
#pragma once

#include "TemplateDrawing.h"

#include <cstdint>

class TemplatePainter {
  public:
    virtual ~TemplatePainter() = default;
    virtual void SetPen(DrawColor color, int width) = 0;
    // A solid brush for the shapes that follow, or none (outlines only).
    virtual void SetBrush(DrawColor color) = 0;
    virtual void ClearBrush() = 0;
    virtual void Line(int x1, int y1, int x2, int y2) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
};

// Draws a native template (isIso 0) or an ISO record (isIso 1) of `size` bytes into the rectangle:
// the block directions, then the minutiae. A template that cannot be read draws nothing.
void DrawTemplate(const uint8_t* templ, int size, TemplatePainter& painter, int left, int top, int right,
                  int bottom, int isIso);
