/*
 * Turns a chosen picture into the user's photo file and maps display settings to list positions.
 * ChangeUserPhoto runs the whole path: ScaleToPng writes the PNG, the file is read back and
 * checked for size, and its byte sum becomes the checksum. The table functions and the placeholder
 * picture stand on their own.
 */
#include "users/ui/UserSheetPhoto.h"

#include "platform/MainFrameSink.h"
#include "users/UserCodesAndPhotos.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>

// The row number is the list position, so reordering rows changes what a position means. In each
// row at least one of the two values is 0.
const PhotoDisplayEntry kPhotoDisplayTable[kPhotoDisplayEntries] = {
    {11300, 0, 0},  {11301, 0, 1},  {11302, 0, 2},  {11303, 0, 3},  {11304, 0, 5},
    {11310, 1, 0},  {11311, 2, 0},  {11312, 5, 0},  {11313, 7, 0},  {11314, 10, 0},
    {11315, 15, 0}, {11316, 20, 0}, {11317, 25, 0}, {11318, 30, 0},
};

int PhotoDisplayPosition(int duration, int countPerDay) {
    for (int k = 0; k < kPhotoDisplayEntries; ++k) {
        // Both values must match: 7 days with count 0 gives position 8, while 0 days with count 4
        // gives -1.
        if (kPhotoDisplayTable[k].duration == duration && kPhotoDisplayTable[k].countPerDay == countPerDay) {
            return k;
        }
    }
    return -1;
}

PhotoDisplayEntry PhotoDisplayPair(int position) {
    if (position < 0 || position >= kPhotoDisplayEntries) {
        position = 0;
    }
    return kPhotoDisplayTable[position];
}

QString PhotoTargetPath(uint32_t userId) {
    // Ten digits hold any 32-bit number; user 42 gives "0000000042_new.png".
    return QDir(UserImageTempFolder())
        .filePath(QStringLiteral("%1_new.png").arg(userId, 10, 10, QLatin1Char('0')));
}

bool ScaleToPng(const QString& source, const QString& target, const QSize& size) {
    QImageReader reader(source);
    reader.setDecideFormatFromContent(true);
    // Decoders that can (JPEG) decode a large picture straight at the frame's size, which spares
    // decoding millions of pixels only to drop them.
    const QSize full = reader.size();
    // Both sides must be larger than the target, so this never enlarges. An unknown size is
    // negative and leads to a full decode.
    if (reader.supportsOption(QImageIOHandler::ScaledSize) && !size.isEmpty() &&
        full.width() > size.width() && full.height() > size.height()) {
        reader.setScaledSize(size);
    }
    const QImage picture = reader.read();
    if (picture.isNull() || size.isEmpty()) {
        return false;
    }
    QImage scaled(size, QImage::Format_RGB888);
    // Transparent parts of the source come out white.
    scaled.fill(Qt::white);
    {
        // The block ends the painter before the image is saved.
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), size), picture);
    }
    return scaled.save(target, "PNG");
}

uint32_t PhotoByteSum(const QByteArray& bytes) {
    uint32_t sum = 0;
    for (const char c : bytes) {
        // Without the cast a byte of 0xFF could count as -1 instead of 255.
        sum += uint8_t(c);
    }
    return sum;
}

bool ChangeUserPhoto(const QString& source, uint32_t userId, const QSize& size, QString& path,
                     int& checksum) {
    const QString target = PhotoTargetPath(userId);
    QDir().mkpath(QFileInfo(target).absolutePath());
    // A picture that cannot be read must not pass off an older file of the same name as the new one.
    const bool scaled = ScaleToPng(source, target, size);
    IMainFrameSink* sink = GetMainFrameSink();
    QFile file(target);
    if (!scaled || !file.open(QIODevice::ReadOnly)) {
        if (sink) {
            sink->ShowStatusMessageById(kIdsPhotoUnreadable, 2000);
        }
        return false;
    }
    // Exactly 524288 bytes still pass.
    if (file.size() > kPhotoMaxBytes) {
        if (sink) {
            sink->ShowStatusMessageById(kIdsPhotoTooLarge, 2000);
        }
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (bytes.size() != file.size()) {
        if (sink) {
            sink->ShowStatusMessageById(kIdsPhotoUnreadable, 2000);
        }
        return false;
    }
    // The size limit keeps the sum at or below 524288 x 255 = 133693440, which fits an int.
    checksum = int(PhotoByteSum(bytes));
    path = target;
    return true;
}

const QPixmap& UserNoPhotoPicture() {
    // Drawn once, on the first call, which needs the Qt application object to exist.
    static const QPixmap picture = [] {
        QPixmap p(128, 128);
        p.fill(QColor(236, 236, 236));
        QPainter painter(&p);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(176, 176, 176));
        painter.drawEllipse(QRectF(40, 18, 48, 52));
        painter.drawRoundedRect(QRectF(18, 78, 92, 60), 30, 30);
        return p;
    }();
    return picture;
}
