// The photo dialog of the user sheet: the display list, the scaled photo file, removing, failures.
#include "UsersTestSupport.h"

#include "core/StringTable.h"
#include "users/ui/UserSheetPhoto.h"
#include "users/ui/UserSheetPhotoDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>

namespace {

// Runs the photo dialog without a person at the screen: a test sets the public members of
// CUserPhotoDlg, calls OnInitDialog, acts through the display list or the photo handlers, and
// reads the members back after accept. The file chooser is answered by m_prompter, so its answer
// has to be queued before OnChangePhoto runs, and status messages are collected in m_status.
// ChangeUserPhoto is also called directly, to show that path and checksum keep their values when a
// picture cannot be read.
class UserSheetPhotoTest : public UsersTest {
  protected:
    // A 400 x 100 picture: its left half transparent, its right half red.
    QString WidePicture() {
        QImage picture(400, 100, QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        for (int y = 0; y < 100; ++y) {
            for (int x = 200; x < 400; ++x) {
                picture.setPixelColor(x, y, Qt::red);
            }
        }
        const QString path = QDir(m_dir.path()).filePath(QStringLiteral("wide.png"));
        EXPECT_TRUE(picture.save(path));
        return path;
    }
};

TEST_F(UserSheetPhotoTest, DisplayListPairs) {
    struct Case {
        int duration, count, opensOn, choose, savedDuration, savedCount;
    };
    // Choosing entry 4 turns the stored pair 7/0 into 0/5. A pair that no entry matches opens at
    // -1, and accept then saves 0/0, so the old value is not kept.
    const Case cases[] = {
        {7, 0, 8, 8, 7, 0},   // "7일 동안"
        {7, 0, 8, 4, 0, 5},   // "1일 5회" chosen
        {0, 0, 0, 0, 0, 0},   // "제한 없음"
        {3, 0, -1, -1, 0, 0}, // no entry for 3 days: saved without a choice
        {0, 4, -1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        CUserPhotoDlg dialog;
        dialog.msgDuration = c.duration;
        dialog.countPerDay = c.count;
        dialog.OnInitDialog();
        EXPECT_EQ(dialog.DisplayList()->currentIndex(), c.opensOn) << c.duration << "/" << c.count;
        dialog.DisplayList()->setCurrentIndex(c.choose);
        dialog.accept();
        EXPECT_EQ(dialog.msgDuration, c.savedDuration);
        EXPECT_EQ(dialog.countPerDay, c.savedCount);
    }
    // Ties index 8 to its text, so a reordered table fails here even if the pairs still agree with
    // each other.
    EXPECT_EQ(LoadString(kPhotoDisplayTable[8].stringId), QStringLiteral("7일 동안"));
}

TEST_F(UserSheetPhotoTest, ChosenPictureFillsFrameOnWhite) {
    CUserPhotoDlg dialog;
    dialog.userId = 42;
    dialog.OnInitDialog();
    m_prompter.AnswerChooser(WidePicture());
    dialog.OnChangePhoto();
    // The file name holds the user ID padded to ten digits.
    EXPECT_TRUE(dialog.photoPath.endsWith(QStringLiteral("0000000042_new.png")));
    QFile file(dialog.photoPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // imageChecksum is a signed int, so it is converted before it is compared with the sum over
    // the whole file.
    EXPECT_EQ(uint32_t(dialog.imageChecksum), PhotoByteSum(file.readAll()));
    const QImage photo(dialog.photoPath);
    EXPECT_EQ(photo.size(), dialog.PhotoSize());
    EXPECT_FALSE(photo.hasAlphaChannel());
    EXPECT_EQ(photo.pixelColor(5, photo.height() / 2), QColor(Qt::white));
    // The picture is four times as wide as it is high. Fitted whole into a less wide frame it
    // would leave an empty band at the top, so red at y = 5 shows that the frame is filled.
    EXPECT_EQ(photo.pixelColor(photo.width() - 5, 5), QColor(Qt::red));
    EXPECT_TRUE(m_status.ids.empty());

    dialog.OnRemovePhoto();
    dialog.accept();
    EXPECT_TRUE(dialog.photoPath.isEmpty());
    EXPECT_EQ(dialog.imageChecksum, 0);
}

TEST_F(UserSheetPhotoTest, UnreadablePictureKeepsPhoto) {
    // The user's "_new.png" already exists from an earlier choice: it must not pass for the new one.
    QString path;
    int checksum = 0;
    ASSERT_TRUE(ChangeUserPhoto(WidePicture(), 7, QSize(20, 20), path, checksum));
    const QString broken = QDir(m_dir.path()).filePath(QStringLiteral("broken.jpg"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    const QString before = path;
    const int beforeSum = checksum;
    // These values differ from what the first call returned, so any write to path or checksum
    // during the failed call shows up.
    path = QStringLiteral("old.png");
    checksum = 5;
    EXPECT_FALSE(ChangeUserPhoto(broken, 7, QSize(20, 20), path, checksum));
    EXPECT_EQ(path, QStringLiteral("old.png"));
    EXPECT_EQ(checksum, 5);
    // Each pair is the message ID and its display time in milliseconds.
    EXPECT_EQ(m_status.shown, (std::vector<std::pair<int, int>>{{2577, 2000}}));
    EXPECT_NE(before, QString());
    EXPECT_NE(beforeSum, 0);
}

TEST_F(UserSheetPhotoTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CUserPhotoDlg dialog;
    dialog.userId = 42;
    dialog.userName = QStringLiteral("홍길동");
    dialog.userMessage = QStringLiteral("환영합니다");
    dialog.msgDuration = 7;
    dialog.OnInitDialog();
    m_prompter.AnswerChooser(WidePicture());
    dialog.OnChangePhoto();
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("UserPhotoDlg.png"))));
}

} // namespace
