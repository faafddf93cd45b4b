// The photo dialog's size limit: a scaled photo file above 512 KB is refused with 2576 and the
// user's photo stays as it was.
#include "UsersTestSupport.h"

#include "users/ui/UserSheetPhoto.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>

namespace {

class PhotoLimitTest : public UsersTest {};

TEST_F(PhotoLimitTest, ScaledFileAbove512KbIsRefused) {
    // Noise does not compress: 600 x 600 pixels of it make a PNG of about 1 MB.
    QImage noise(600, 600, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            line[x] = random.generate() | 0xFF000000u;
        }
    }
    const QString source = QDir(m_dir.path()).filePath(QStringLiteral("noise.png"));
    ASSERT_TRUE(noise.save(source));

    QString path = QStringLiteral("kept.png");
    int checksum = 1234;
    EXPECT_FALSE(ChangeUserPhoto(source, 5, QSize(600, 600), path, checksum));
    EXPECT_GT(QFileInfo(PhotoTargetPath(5)).size(), kPhotoMaxBytes);
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsPhotoTooLarge});
    EXPECT_EQ(path, QStringLiteral("kept.png"));
    EXPECT_EQ(checksum, 1234);

    // The same picture in a small frame fits.
    EXPECT_TRUE(ChangeUserPhoto(source, 5, QSize(110, 138), path, checksum));
    EXPECT_LE(QFileInfo(path).size(), kPhotoMaxBytes);
    EXPECT_EQ(m_status.ids.size(), 1u);
}

} // namespace
