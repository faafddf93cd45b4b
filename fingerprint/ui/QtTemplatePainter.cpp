#include "QtTemplatePainter.h"

#include <QPen>

namespace {

QColor ToQColor(DrawColor c) {
    return QColor(c.r, c.g, c.b);
}

} // namespace

void QtTemplatePainter::SetPen(DrawColor color, int width) {
    painter_.setPen(QPen(ToQColor(color), width, Qt::SolidLine));
}

void QtTemplatePainter::SetBrush(DrawColor color) {
    painter_.setBrush(QBrush(ToQColor(color)));
}

void QtTemplatePainter::ClearBrush() {
    painter_.setBrush(Qt::NoBrush);
}

void QtTemplatePainter::Line(int x1, int y1, int x2, int y2) {
    painter_.drawLine(x1, y1, x2, y2);
}

// Rectangles and ellipses take their corners as a device context does: the right and bottom edges
// lie outside the shape.
void QtTemplatePainter::Rectangle(int left, int top, int right, int bottom) {
    painter_.drawRect(left, top, right - left - 1, bottom - top - 1);
}

void QtTemplatePainter::Ellipse(int left, int top, int right, int bottom) {
    painter_.drawEllipse(left, top, right - left - 1, bottom - top - 1);
}
