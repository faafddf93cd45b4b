/*
 * Draws the program's icons with QPainter instead of loading image files. Each drawing function
 * works on a 16 by 16 grid; Render() scales that grid to the wanted pixel size, and MakeIcon()
 * collects three sizes in one QIcon. The public functions choose a drawing by command id, resource
 * id or task index, and unknown values get a fallback drawing, never an empty icon. Nothing is
 * cached: every call draws anew, so callers that need an icon often should keep it.
 */
#include "frame/ui/FrameIcons.h"

#include "frame/FrameIds.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&, qreal)>;

// The painter is scaled by size / 16, so drawings use the same coordinates at every size. At 32
// pixels u is 2, and the second argument, the width of one pixel in grid units, is 1 / 2 = 0.5.
QPixmap Render(int size, const Draw& draw) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    p.scale(u, u);
    draw(p, 1.0 / u);
    return pixmap;
}

// Three drawn sizes let Qt pick a close match, so small icons stay sharp instead of being shrunk
// from a large one.
QIcon MakeIcon(const Draw& draw) {
    QIcon icon;
    icon.addPixmap(Render(16, draw));
    icon.addPixmap(Render(24, draw));
    icon.addPixmap(Render(32, draw));
    return icon;
}

// Takes up 9 by 10 units times s, with its top left corner at x, y. The head spans 2.5 to 6.5 and
// the body 0 to 9, so both are centred on 4.5.
void Person(QPainter& p, QColor c, qreal x, qreal y, qreal s) {
    p.setPen(QPen(c.darker(150), 0.8));
    p.setBrush(c);
    p.drawEllipse(QRectF(x + 2.5 * s, y, 4 * s, 4 * s));
    p.drawRoundedRect(QRectF(x, y + 4.5 * s, 9 * s, 5.5 * s), 2 * s, 2 * s);
}

void Users(QPainter& p, qreal) {
    // The rear figure is drawn first, so that the front one covers part of it. The QColor
    // constructor for QRgb ignores the alpha byte, so these six-digit values come out opaque.
    Person(p, QColor(QRgb(0x6fa8dc)), 6, 2, 1.0);
    Person(p, QColor(QRgb(0x3d85c6)), 1, 5, 1.0);
}

void Devices(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x444444)), 0.8));
    p.setBrush(QColor(QRgb(0xb7b7b7)));
    p.drawRoundedRect(QRectF(3, 1, 10, 14), 1.5, 1.5);
    p.setBrush(QColor(QRgb(0x9fc5e8)));
    p.drawRect(QRectF(4.5, 2.5, 7, 5));
    p.setBrush(QColor(QRgb(0x38761d)));
    for (int i = 0; i < 3; ++i) {
        // The lamps start at 4.5, 7 and 9.5; the last ends at 11.3, inside the case, whose right
        // edge is at 13.
        p.drawEllipse(QRectF(4.5 + i * 2.5, 10, 1.8, 1.8));
    }
}

void Access(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x7f6000)), 0.8));
    p.setBrush(QColor(QRgb(0xb45f06)));
    p.drawRect(QRectF(3, 1, 9, 14));
    p.setBrush(QColor(QRgb(0xffd966)));
    p.drawEllipse(QRectF(9, 7.5, 2, 2));
    p.setBrush(QColor(QRgb(0x6aa84f)));
    // Reaches x = 15, past the panel's edge at 12, and is drawn last so that it lies on top.
    p.drawEllipse(QRectF(10, 10, 5, 5));
}

void Monitoring(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x333333)), 0.8));
    p.setBrush(QColor(QRgb(0x444444)));
    p.drawRoundedRect(QRectF(1, 2, 14, 10), 1, 1);
    p.setBrush(QColor(QRgb(0x000000)));
    p.drawRect(QRectF(2.5, 3.5, 11, 7));
    p.setPen(QPen(QColor(QRgb(0x00ff66)), 1.0));
    QPainterPath wave(QPointF(3, 7));
    wave.lineTo(5.5, 7);
    wave.lineTo(7, 4.5);
    wave.lineTo(8.5, 9.5);
    wave.lineTo(10, 7);
    wave.lineTo(13, 7);
    // drawPath() also fills an open path with the current brush, so the brush is turned off to
    // leave just the line.
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);
    p.setPen(QPen(QColor(QRgb(0x444444)), 1.2));
    p.drawLine(QPointF(8, 12), QPointF(8, 14));
    p.drawLine(QPointF(5, 14.5), QPointF(11, 14.5));
}

void Logs(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x666666)), 0.8));
    p.setBrush(QColor(QRgb(0xffffff)));
    p.drawRect(QRectF(3, 1, 10, 14));
    p.setPen(QPen(QColor(QRgb(0x3d85c6)), 1.0));
    for (int i = 0; i < 5; ++i) {
        // The five lines lie at 4, 6.2, 8.4, 10.6 and 12.8, all above the page's lower edge at 15.
        p.drawLine(QPointF(5, 4 + i * 2.2), QPointF(11, 4 + i * 2.2));
    }
}

void SmartCard(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x0b5394)), 0.8));
    p.setBrush(QColor(QRgb(0x6fa8dc)));
    p.drawRoundedRect(QRectF(1, 3.5, 14, 9), 1.5, 1.5);
    p.setBrush(QColor(QRgb(0xf1c232)));
    p.setPen(QPen(QColor(QRgb(0xbf9000)), 0.6));
    p.drawRoundedRect(QRectF(3, 6, 3.5, 3), 0.6, 0.6);
}

void Reports(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x666666)), 0.8));
    p.setBrush(QColor(QRgb(0xffffff)));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Qt::NoPen);
    const QColor bars[3] = {QColor(QRgb(0xe06666)), QColor(QRgb(0x6aa84f)), QColor(QRgb(0x3d85c6))};
    const qreal heights[3] = {5, 9, 7};
    for (int i = 0; i < 3; ++i) {
        p.setBrush(bars[i]);
        // y grows downwards, so each bar starts at 13 minus its height to stand on the common base
        // line at 13. The first, of height 5, runs from 8 to 13.
        p.drawRect(QRectF(3.5 + i * 3.5, 13 - heights[i], 2.5, heights[i]));
    }
}

void Spare(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x666666)), 0.8));
    p.setBrush(QColor(QRgb(0xd9d9d9)));
    p.drawEllipse(QRectF(2, 2, 12, 12));
    p.setBrush(QColor(QRgb(0x666666)));
    for (int i = 0; i < 3; ++i) {
        // The dots start at 4.2, 7.2 and 10.2; the middle one is centred on 8, as is the circle.
        p.drawEllipse(QRectF(4.2 + i * 3, 7.2, 1.6, 1.6));
    }
}

void Program(QPainter& p, qreal) {
    p.setPen(QPen(QColor(QRgb(0x0b5394)), 0.8));
    p.setBrush(QColor(QRgb(0x3d85c6)));
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    p.setPen(QPen(QColor(QRgb(0xffffff)), 1.6));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so 180 *
    // 16 is the upper half. The arc ends at y = 7.5, at x = 4 and 12, where the two straight lines
    // begin.
    p.drawArc(QRectF(4, 3.5, 8, 8), 0, 180 * 16);
    p.drawLine(QPointF(4, 7.5), QPointF(4, 12.5));
    p.drawLine(QPointF(12, 7.5), QPointF(12, 12.5));
}

void Link(QPainter& p, QColor c) {
    p.setPen(QPen(c.darker(160), 0.8));
    p.setBrush(c);
    p.drawEllipse(QRectF(3, 3, 10, 10));
    // Partly transparent white (alpha 120 of 255), so the ball's colour shows through the
    // highlight.
    p.setBrush(QColor(255, 255, 255, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(5, 4.5, 4, 3));
}

} // namespace

QIcon ShortcutIcon(int commandId) {
    switch (commandId) {
    case ID_SHORTCUT_USERS:
        return MakeIcon(Users);
    case ID_SHORTCUT_DEVICES:
        return MakeIcon(Devices);
    case ID_SHORTCUT_ACCESS:
        return MakeIcon(Access);
    case ID_SHORTCUT_MONITORING:
        return MakeIcon(Monitoring);
    case ID_SHORTCUT_LOGS:
        return MakeIcon(Logs);
    case ID_SHORTCUT_SMARTCARDS:
        return MakeIcon(SmartCard);
    case ID_SHORTCUT_REPORTS:
        return MakeIcon(Reports);
    default:
        return MakeIcon(Spare);
    }
}

// Ids 303 and 304 differ only in the ball's colour, green and orange; any id not listed gives a
// grey ball.
QIcon ResourceIcon(int id) {
    switch (id) {
    case 128:
        return MakeIcon(Program);
    case 303:
        return MakeIcon([](QPainter& p, qreal) { Link(p, QColor(QRgb(0x6aa84f))); });
    case 304:
        return MakeIcon([](QPainter& p, qreal) { Link(p, QColor(QRgb(0xe69138))); });
    default:
        return MakeIcon([](QPainter& p, qreal) { Link(p, QColor(QRgb(0x999999))); });
    }
}

QIcon TaskIcon(int index) {
    // The position in the table is the task index, so an entry added or removed in the middle
    // shifts the icons of all later tasks. Index 26, for example, gives the monitoring icon.
    static const int kToShortcut[] = {
        ID_SHORTCUT_USERS,      ID_SHORTCUT_USERS,      ID_SHORTCUT_LOGS,       ID_SHORTCUT_LOGS,
        ID_SHORTCUT_DEVICES,    ID_SHORTCUT_SPARE,      ID_SHORTCUT_REPORTS,    ID_SHORTCUT_SPARE,
        ID_SHORTCUT_SPARE,      ID_SHORTCUT_SPARE,      ID_SHORTCUT_SPARE,      ID_SHORTCUT_SPARE,
        ID_SHORTCUT_SPARE,      ID_SHORTCUT_SPARE,      ID_SHORTCUT_SMARTCARDS, ID_SHORTCUT_SMARTCARDS,
        ID_SHORTCUT_SMARTCARDS, ID_SHORTCUT_SMARTCARDS, ID_SHORTCUT_SPARE,      ID_SHORTCUT_ACCESS,
        ID_SHORTCUT_ACCESS,     ID_SHORTCUT_ACCESS,     ID_SHORTCUT_ACCESS,     ID_SHORTCUT_ACCESS,
        ID_SHORTCUT_SPARE,      ID_SHORTCUT_DEVICES,    ID_SHORTCUT_MONITORING, ID_SHORTCUT_MONITORING,
        ID_SHORTCUT_MONITORING, ID_SHORTCUT_LOGS,       ID_SHORTCUT_LOGS,       ID_SHORTCUT_LOGS,
        ID_SHORTCUT_REPORTS,    ID_SHORTCUT_REPORTS,
    };
    // The table has 34 entries, so 0 to 33 are valid; -1 or 34 gets the spare icon instead of a
    // read outside the array.
    if (index < 0 || index >= int(std::size(kToShortcut))) {
        return ShortcutIcon(ID_SHORTCUT_SPARE);
    }
    return ShortcutIcon(kToShortcut[index]);
}
