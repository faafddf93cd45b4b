/*
 * Plays back a planned list of primitives on a painter, in the order of the plan, so later shapes
 * lie over earlier ones. PlanTemplateDrawing does all the reading and layout first; if it fails,
 * the painter is never touched. The pen and brush last sent are remembered, and the painter is
 * told only of changes.
 */
#include "TemplatePainter.h"

#include <vector>

void DrawTemplate(const uint8_t* templ, int size, TemplatePainter& painter, int left, int top, int right,
                  int bottom, int isIso) {
    std::vector<DrawPrimitive> primitives;
    if (templ == nullptr || size <= 0 ||
        !PlanTemplateDrawing(templ, size, left, top, right, bottom, isIso, primitives)) {
        return;
    }
    bool havePen = false;
    DrawColor pen;
    int penWidth = 0;
    bool haveBrush = false;
    bool brushOn = false;
    DrawColor brush;
    for (const DrawPrimitive& p : primitives) {
        if (!havePen || !(p.pen == pen) || p.penWidth != penWidth) {
            painter.SetPen(p.pen, p.penWidth);
            havePen = true;
            pen = p.pen;
            penWidth = p.penWidth;
        }
        // The brush colour counts only for filled shapes. haveBrush forces the first setting,
        // since the painter's state on entry is unknown.
        if (!haveBrush || p.filled != brushOn || (p.filled && !(p.brush == brush))) {
            if (p.filled) {
                painter.SetBrush(p.brush);
            } else {
                painter.ClearBrush();
            }
            haveBrush = true;
            brushOn = p.filled;
            brush = p.brush;
        }
        switch (p.shape) {
        case DrawShape::Line:
            painter.Line(p.x1, p.y1, p.x2, p.y2);
            break;
        case DrawShape::Rectangle:
            painter.Rectangle(p.x1, p.y1, p.x2, p.y2);
            break;
        case DrawShape::Ellipse:
            painter.Ellipse(p.x1, p.y1, p.x2, p.y2);
            break;
        }
    }
}
