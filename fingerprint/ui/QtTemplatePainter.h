// Draws templates with QPainter.
#pragma once

#include "TemplatePainter.h"

#include <QPainter>

// Passes the drawing calls of TemplatePainter on to a QPainter that it refers to but does not own,
// so that painter must outlive this object.
class QtTemplatePainter : public TemplatePainter {
  public:
    explicit QtTemplatePainter(QPainter& painter) : painter_(painter) {}

    void SetPen(DrawColor color, int width) override;
    void SetBrush(DrawColor color) override;
    void ClearBrush() override;
    void Line(int x1, int y1, int x2, int y2) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Ellipse(int left, int top, int right, int bottom) override;

  private:
    QPainter& painter_;
};
