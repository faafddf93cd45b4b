// What the photo dialog of the user sheet decides (kept with the widgets for QImage): the display
// count/period list, the scaled photo file and its checksum.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

#include <cstdint>

struct PhotoDisplayEntry {
    int stringId;
    int duration; // days
    int countPerDay;
};
constexpr int kPhotoDisplayEntries = 14;
extern const PhotoDisplayEntry kPhotoDisplayTable[kPhotoDisplayEntries];

// The list position of a pair, -1 when no entry stands for it.
int PhotoDisplayPosition(int duration, int countPerDay);
// The pair of a position; position -1 (no selection) gives that of position 0.
PhotoDisplayEntry PhotoDisplayPair(int position);

// "<temporary folder>/%010u_new.png".
QString PhotoTargetPath(uint32_t userId);
// Draws the whole source picture stretched over an opaque white 24-bit picture of `size` and saves
// it as PNG, replacing the target. False when the source cannot be read or the target not written.
bool ScaleToPng(const QString& source, const QString& target, const QSize& size);
// The sum of the file's bytes, each unsigned, in 32 bits.
uint32_t PhotoByteSum(const QByteArray& bytes);

constexpr int kPhotoMaxBytes = 0x80000;
constexpr int kIdsPhotoTooLarge = 2576;
constexpr int kIdsPhotoUnreadable = 2577;

// Scales `source` into the user's photo file and checks it. On success `path` and `checksum` take
// the file; otherwise the status message 2576 or 2577 is shown for 2000 ms and both are kept.
bool ChangeUserPhoto(const QString& source, uint32_t userId, const QSize& size, QString& path, int& checksum);

// The picture shown while the user has no photo: a grey head and shoulders, 128 x 128.
const QPixmap& UserNoPhotoPicture();
