/*
 * Paints tree icons from vector shapes instead of loading image files. DeviceNodeIcon looks the
 * index up in kPictures, and Render paints that row in layers: the shape, the server cloud if
 * wanted, then the state mark. The drawing functions all work on a 16 x 16 grid that Render scales
 * to the pixmap. Finished icons are kept, so each is painted once.
 */
#include "frame/ui/DeviceNodeIcons.h"

#include "frame/DeviceTree.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {

enum class Shape { Root, Zone, Connection, Controller, Reader, Terminal, PlusReader, UsbDrive, Virtual };
enum class Mark { None, Connected, Offline, Locked, Refused, Server };

// Draws the body of the icon in grid units. It leaves its last pen and brush set on the painter,
// so whatever is drawn afterwards has to set its own.
void DrawShape(QPainter& p, Shape shape, bool dim) {
    const auto colour = [dim](QRgb rgb) {
        // The colours are written without alpha, which this QColor constructor ignores, so they
        // come out opaque.
        QColor c(rgb);
        // Dimming cuts the saturation to a third and raises the brightness by 40, at most to 255.
        // For 0x3d85c6 the value goes from 198 to 238 and the saturation from about 176 to about
        // 58. Greys have hue -1, which fromHsv accepts, and just get lighter.
        return dim ? QColor::fromHsv(c.hsvHue(), c.hsvSaturation() / 3, std::min(255, c.value() + 40)) : c;
    };
    const QPen outline(colour(0x404040), 0.8);
    p.setPen(outline);
    switch (shape) {
    case Shape::Root: // a stack of devices
        p.setBrush(colour(0x9fc5e8));
        p.drawRoundedRect(QRectF(4, 1, 10, 6), 1, 1);
        p.setBrush(colour(0x6fa8dc));
        p.drawRoundedRect(QRectF(2, 5, 10, 6), 1, 1);
        p.setBrush(colour(0x3d85c6));
        p.drawRoundedRect(QRectF(0.5, 9, 10, 6), 1, 1);
        break;
    case Shape::Zone: // a ring of places around a centre
        p.setBrush(colour(0xfff2cc));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(colour(0xe69138));
        p.drawEllipse(QRectF(6, 6, 4, 4));
        p.setBrush(colour(0x6aa84f));
        // These points are the top left corners of the small circles, not their centres.
        for (const QPointF& at : {QPointF(7, 1.5), QPointF(1.5, 9), QPointF(12.5, 9)}) {
            p.drawEllipse(QRectF(at, QSizeF(2.5, 2.5)));
        }
        break;
    case Shape::Connection: // a plug with its cable
        p.setBrush(colour(0x999999));
        p.drawRect(QRectF(2, 4, 7, 8));
        p.setBrush(colour(0x666666));
        p.drawRect(QRectF(0.5, 5.5, 1.5, 1.5));
        p.drawRect(QRectF(0.5, 9, 1.5, 1.5));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(colour(0x1155cc), 1.6));
        p.drawLine(QPointF(9, 8), QPointF(15, 8));
        break;
    case Shape::Controller: // a door with its control box
        p.setBrush(colour(0xb45f06));
        p.drawRect(QRectF(1, 1, 8, 14));
        p.setBrush(colour(0xffd966));
        p.drawEllipse(QRectF(6.5, 7.5, 1.5, 1.5));
        p.setBrush(colour(0x666666));
        p.drawRoundedRect(QRectF(10, 3, 5, 7), 1, 1);
        break;
    case Shape::Reader: // a slim card reader
        p.setBrush(colour(0x434343));
        p.drawRoundedRect(QRectF(4, 1, 8, 14), 2, 2);
        p.setBrush(colour(0x6fa8dc));
        p.drawEllipse(QRectF(5.5, 4, 5, 5));
        break;
    case Shape::Terminal: // a terminal with screen and keys
        p.setBrush(colour(0xb7b7b7));
        p.drawRoundedRect(QRectF(2, 1, 12, 14), 1.5, 1.5);
        p.setBrush(colour(0x9fc5e8));
        p.drawRect(QRectF(3.5, 2.5, 9, 5));
        p.setBrush(colour(0x38761d));
        for (int i = 0; i < 3; ++i) {
            // The keys start at x = 4, 7 and 10.
            p.drawEllipse(QRectF(4 + i * 3, 10, 2, 2));
        }
        break;
    case Shape::PlusReader: // a reader with a finger window
        p.setBrush(colour(0x20124d));
        p.drawRoundedRect(QRectF(3, 1, 10, 14), 2, 2);
        p.setBrush(colour(0xd9d2e9));
        p.drawRoundedRect(QRectF(5, 3, 6, 7), 3, 3);
        p.setPen(QPen(colour(0x8e7cc3), 0.7));
        // Qt counts arc angles in sixteenths of a degree from three o'clock, anticlockwise, so 180
        // * 16 draws the upper half of the ellipse.
        p.drawArc(QRectF(6, 4, 4, 5), 0, 180 * 16);
        break;
    case Shape::UsbDrive: // a memory stick
        p.setBrush(colour(0x3c78d8));
        p.drawRoundedRect(QRectF(1, 5, 10, 6), 1, 1);
        p.setBrush(colour(0xcccccc));
        p.drawRect(QRectF(11, 6, 4, 4));
        break;
    case Shape::Virtual: // a terminal drawn in dashes
        p.setPen(QPen(colour(0x3c78d8), 0.9, Qt::DashLine));
        p.setBrush(colour(0xeeeeee));
        p.drawRoundedRect(QRectF(2, 1, 12, 14), 1.5, 1.5);
        p.setBrush(colour(0xc9daf8));
        p.drawRect(QRectF(3.5, 2.5, 9, 5));
        break;
    }
}

// Puts the state mark in the lower right corner, over the shape. Offline draws nothing because
// Render shows it by dimming the shape.
void DrawMark(QPainter& p, Mark mark) {
    const QRectF badge(9.5, 9.5, 6, 6);
    switch (mark) {
    case Mark::None:
    case Mark::Offline:
        break;
    case Mark::Connected:
        p.setPen(QPen(QColor(0x274e13), 0.8));
        p.setBrush(QColor(0x6aa84f));
        p.drawEllipse(badge);
        break;
    case Mark::Locked: { // a padlock
        p.setPen(QPen(QColor(0x660000), 1.0));
        p.setBrush(Qt::NoBrush);
        // The shackle ends at y = 10.5, half way down its ellipse, where the 1.0 wide outline of
        // the body at y = 11 begins.
        p.drawArc(QRectF(10.5, 8, 4, 5), 0, 180 * 16);
        p.setBrush(QColor(0xcc0000));
        p.drawRect(QRectF(9.5, 11, 6, 4.5));
        break;
    }
    case Mark::Refused: // a cross on orange
        p.setPen(QPen(QColor(0x783f04), 0.8));
        p.setBrush(QColor(0xf6b26b));
        p.drawEllipse(badge);
        p.setPen(QPen(QColor(0x783f04), 1.2));
        p.drawLine(QPointF(11, 11), QPointF(14, 14));
        p.drawLine(QPointF(14, 11), QPointF(11, 14));
        break;
    case Mark::Server: // a small cloud in the top corner
        break;
    }
}

// The cloud ends at y = 5.5 and the state marks begin at y = 8 or lower, so both fit on one icon.
void DrawServerMark(QPainter& p) {
    p.setPen(QPen(QColor(0x0b5394), 0.6));
    p.setBrush(QColor(0xcfe2f3));
    QPainterPath cloud;
    cloud.addEllipse(QRectF(9, 1, 4, 3.5));
    cloud.addEllipse(QRectF(11, 0.5, 4.5, 4));
    cloud.addRoundedRect(QRectF(9, 2.5, 6.5, 3), 1.5, 1.5);
    // simplified() merges the three overlapping parts into one outline. Without it their inner
    // edges would show, and the default odd-even fill would leave holes where two parts overlap.
    p.drawPath(cloud.simplified());
}

struct NodePicture {
    Shape shape;
    Mark mark;
    // Kept apart from the mark because an icon can need both: picture 20 has the cloud and the
    // Refused cross.
    bool server;
};

// The position in the table is the image index, so rows must not be reordered. The state order
// differs between kinds: controllers have Connected before Offline (3, 4), readers the reverse (6,
// 7). With too few rows the rest would silently become plain Root pictures.
const std::array<NodePicture, kNodeImageCount> kPictures = {{
    {Shape::Root, Mark::None, false},            // 0
    {Shape::Zone, Mark::None, false},            // 1
    {Shape::Connection, Mark::None, false},      // 2
    {Shape::Controller, Mark::Connected, false}, // 3
    {Shape::Controller, Mark::Offline, false},   // 4
    {Shape::Controller, Mark::Locked, false},    // 5
    {Shape::Reader, Mark::Offline, false},       // 6
    {Shape::Reader, Mark::Connected, false},     // 7
    {Shape::Reader, Mark::Locked, false},        // 8
    {Shape::Terminal, Mark::Offline, false},     // 9
    {Shape::Terminal, Mark::Connected, false},   // 10
    {Shape::Terminal, Mark::Locked, false},      // 11
    {Shape::PlusReader, Mark::Offline, false},   // 12
    {Shape::PlusReader, Mark::Connected, false}, // 13
    {Shape::PlusReader, Mark::Locked, false},    // 14
    {Shape::UsbDrive, Mark::None, false},        // 15
    {Shape::Virtual, Mark::Offline, false},      // 16
    {Shape::Virtual, Mark::Connected, false},    // 17
    {Shape::Terminal, Mark::Offline, true},      // 18
    {Shape::Terminal, Mark::Connected, true},    // 19
    {Shape::Terminal, Mark::Refused, true},      // 20
    {Shape::Terminal, Mark::Locked, true},       // 21
    {Shape::PlusReader, Mark::Offline, true},    // 22
    {Shape::PlusReader, Mark::Connected, true},  // 23
    {Shape::PlusReader, Mark::Refused, true},    // 24
    {Shape::PlusReader, Mark::Locked, true},     // 25
}};

QPixmap Render(const NodePicture& picture, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 32 the factor is 2, so a 0.8 wide outline becomes 1.6 pixels.
    p.scale(size / 16.0, size / 16.0);
    DrawShape(p, picture.shape, picture.mark == Mark::Offline);
    if (picture.server) {
        DrawServerMark(p);
    }
    DrawMark(p, picture.mark);
    return pixmap;
}

} // namespace

QIcon DeviceNodeIcon(int image) {
    // Filled on demand, since pixmaps need the running GUI application; for the same reason call
    // this on the GUI thread only.
    static std::array<QIcon, kNodeImageCount> icons;
    if (image < 0 || image >= kNodeImageCount) {
        return QIcon();
    }
    QIcon& icon = icons[static_cast<size_t>(image)];
    // A null icon means this index has not been painted yet.
    if (icon.isNull()) {
        icon.addPixmap(Render(kPictures[static_cast<size_t>(image)], 16));
        // The second size lets Qt pick a sharp picture on high-density screens instead of
        // enlarging the small one.
        icon.addPixmap(Render(kPictures[static_cast<size_t>(image)], 32));
    }
    return icon;
}
