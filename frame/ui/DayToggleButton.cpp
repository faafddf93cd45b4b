/*
 * Draws a button whose fill shows one of two states and flips that state on a click, and draws
 * framed colour swatches. Clicks and callers both change the state through SetState, which asks
 * for a repaint, and paintEvent then draws the whole button from the stored state.
 */
#include "frame/ui/DayToggleButton.h"

#include <QPainter>
#include <QStyleOptionButton>

CDayToggleButton::CDayToggleButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent) {
    setMinimumSize(24, 22);
    // Qt runs slots in the order they were connected, so handlers that users of the button connect
    // later already read the new state.
    connect(this, &QPushButton::clicked, this, &CDayToggleButton::Toggle);
}

void CDayToggleButton::SetState(int state) {
    if (state == m_state) {
        return;
    }
    m_state = state;
    ++m_repaints;
    update();
}

void CDayToggleButton::Toggle() {
    if (!m_clickable) {
        return;
    }
    // A state of 5, say, counts as 0 here and becomes 1.
    const int current = m_state == 1 ? 1 : 0;
    SetState(current ? 0 : 1);
}

void CDayToggleButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    // Other states get no fill, just the edge and the caption.
    if (m_state == 0 || m_state == 1) {
        painter.fillRect(area, QColor(m_state == 0 ? kWorkDayColor : kHolidayColor));
    }
    // A raised edge, sunken while pressed.
    const bool sunken = isDown();
    const QColor light(255, 255, 255);
    const QColor dark(128, 128, 128);
    painter.setPen(sunken ? dark : light);
    painter.drawLine(area.topLeft(), area.topRight());
    painter.drawLine(area.topLeft(), area.bottomLeft());
    painter.setPen(sunken ? light : dark);
    painter.drawLine(area.bottomLeft(), area.bottomRight());
    painter.drawLine(area.topRight(), area.bottomRight());
    painter.setPen(Qt::black);
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void DrawColorSwatch(QPainter& painter, const QRect& rect, const QColor& color) {
    painter.fillRect(rect, color);
    painter.setPen(Qt::black);
    painter.drawLine(rect.topLeft(), rect.topRight());
    painter.drawLine(rect.topLeft(), rect.bottomLeft());
    painter.setPen(Qt::white);
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
    painter.drawLine(rect.topRight(), rect.bottomRight());
}

void DrawColorSwatch(QWidget* window, const QRect& rect, const QColor& color) {
    if (!window) {
        return;
    }
    // Qt allows a painter on a widget only during its paint event, so this overload belongs in the
    // window's paintEvent.
    QPainter painter(window);
    DrawColorSwatch(painter, rect, color);
}
