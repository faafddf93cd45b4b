// The card information dialog under the offscreen platform: it shows what its logic holds.
#include "DeskReaders.h"
#include "cards/ui/CardInfoDlg.h"
#include "core/AccessRecords.h"
#include "core/GlobalMaps.h"
#include "fingerprint/tools/FingerprintImageTemplate.h"
#include "tests/cards/DeskReaderTestSupport.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>

namespace {

// Drives the card information dialog over a card written through the desk reader and compares what
// it shows with what the card holds. SetUp builds the card and writes user 1234 with zeroed
// templates; tests that need pictures write real ones over them with WritePrints. A read, started
// by the button or by logic().OnRead() followed by Refresh(), then carries the content into the
// line edits and pictures. CardInfoDialogHooks() is shared state outside the fixture, so it is
// emptied both before and after a test.
class CardInfoDlgTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        CardInfoDialogHooks() = {};
        // The site key question is answered in code with kSiteKeyMax, so a read does not depend on
        // a key dialog being filled in.
        CardInfoDialogHooks().askSiteKey = [](CardInfoSiteKeyAnswer& answer) {
            answer.current = kSiteKeyMax;
            return true;
        };
        readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
        CDeskSmartCard& desk = readers.SmartCard();
        ASSERT_EQ(desk.Format(), 1);
        std::array<std::uint8_t, 384> t{};
        const std::uint8_t groups[1] = {1};
        // Both template buffers are zero, so the card starts with a user but no real print. A
        // failed ASSERT in SetUp keeps the test body from running on an unwritten card.
        ASSERT_EQ(desk.WriteCard(2, t.data(), t.data(), 1234, 1, 0, 1, groups, 4, 3), 1);
    }
    void TearDown() override {
        CardInfoDialogHooks() = {};
        DeskReaderTest::TearDown();
    }
    // Two public prints on the card, so that the pictures show their templates; false when the
    // public images are not there.
    bool WritePrints() {
        std::array<std::array<std::uint8_t, 384>, 2> prints{};
        for (int i = 0; i < 2; ++i) {
            fptool::ExtractionBuffers buffers;
            const fptool::GreyImage grey = fptool::LoadGreyImage(
                QString::fromStdString(FpDataDir() + "/FVC2002_DB1_B/10%1_1.png").arg(i + 1));
            // A width of 0 marks an image that was not loaded. The return comes before WriteCard,
            // so the card then keeps what SetUp wrote.
            if (grey.width == 0) {
                return false;
            }
            const auto templ = fptool::ExtractTemplate(grey, 0, 350, buffers).templ;
            // At most 350 bytes go into the 384-byte buffer. A 300-byte template, for example, is
            // copied whole and leaves 84 zero bytes after it.
            std::copy_n(templ.begin(), std::min<std::size_t>(templ.size(), 350), prints[i].begin());
        }
        const std::uint8_t groups[1] = {1};
        return readers.SmartCard().WriteCard(2, prints[0].data(), prints[1].data(), 1234, 1, 0, 1, groups, 4,
                                             3) == 1;
    }
    CDeskReaders readers;
};

} // namespace

TEST_F(CardInfoDlgTest, ReadShowsTheCard) {
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.show();
    // The read button is found by position, as the first QPushButton among the children; a button
    // placed before it in the dialog would be clicked instead.
    auto* read = dialog.findChildren<QPushButton*>().at(0);
    ASSERT_TRUE(read->isEnabled());
    read->click();
    QStringList texts;
    for (auto* edit : dialog.findChildren<QLineEdit*>()) {
        texts << edit->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("S/N:439041101"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("UserID:1234")));
    EXPECT_FALSE(dialog.findChild<QCheckBox*>()->isEnabled()) << "no device to work through";
    dialog.reject();
}

// At the dialog's own size the longest serial and Wiegand words a card can carry are seen whole.
TEST_F(CardInfoDlgTest, TheLongestSerialAndWiegandAreSeenWholeAtTheDialogsSize) {
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.show();
    // The layout has to be applied before the widths below are measured.
    QApplication::processEvents();
    for (const QString& longest : {QStringLiteral("S/N:4294967295"), QStringLiteral("00000000 00000000")})
        for (auto* edit : dialog.findChildren<QLineEdit*>()) {
            // The text's room: the style's contents rectangle less the line edit's own 2 px a side.
            QStyleOptionFrame option;
            option.initFrom(edit);
            // initFrom() fills in the general widget state but not the frame width. Left at 0, the
            // style would report more room for the text than there is.
            option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
            const int room =
                edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - 4;
            EXPECT_GE(room, edit->fontMetrics().horizontalAdvance(longest));
        }
    dialog.reject();
}

// The pictures show the templates and nothing else: the template painter's brush does not fill the
// pictures' edges.
TEST_F(CardInfoDlgTest, PicturesShowTheTemplatesInsideTheirEdges) {
    if (!WritePrints()) {
        GTEST_SKIP() << "public fingerprint images not found";
    }
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.show();
    // The logic is read directly, without the button, so Refresh() is needed to bring its new
    // state into the widgets before the picture is taken.
    dialog.logic().OnRead();
    dialog.Refresh();
    QApplication::processEvents();
    const QImage image = dialog.grab().toImage();
    int brushPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            brushPixels += image.pixel(x, y) == qRgb(55, 205, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(brushPixels, 0) << "minutiae drawn";
    // The limit is 2 % of the window: at 600 by 400 pixels that is 4800, far less than filled
    // picture edges would add to the count.
    EXPECT_LT(brushPixels, image.width() * image.height() / 50) << "only the minutiae take the brush";
    dialog.reject();
}

// A card whose first template area fails its CRC, read after a good card: neither card's prints are
// drawn, the fields are empty and the dialog names what failed.
TEST_F(CardInfoDlgTest, ADamagedCardDrawsNoPrintAndNamesTheFailure) {
    if (!WritePrints()) {
        GTEST_SKIP() << "public fingerprint images not found";
    }
    const auto minutiaePixels = [](QWidget& widget) {
        const QImage image = widget.grab().toImage();
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                n += image.pixel(x, y) == qRgb(55, 205, 255) ? 1 : 0;
            }
        }
        return n;
    };
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.show();
    auto* read = dialog.findChildren<QPushButton*>().at(0);
    read->click();
    QApplication::processEvents();
    // The good read must have drawn something first; otherwise the zero count after the damaged
    // read would not prove that the old prints were removed.
    ASSERT_GT(minutiaePixels(dialog), 0);
    auto* failure = dialog.findChild<QLabel*>(QStringLiteral("CardReadFailure"));
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->text().isEmpty());

    std::vector<std::uint8_t> block = Raw(5); // the first block of template area 1
    // XOR flips one bit whatever the byte held, and a CRC detects any single-bit change. The block
    // goes back without WriteCard, so the check value is not written anew to match.
    block[7] ^= 0x20;
    Poke(5, block);
    read->click();
    QApplication::processEvents();
    EXPECT_EQ(minutiaePixels(dialog), 0) << "no print drawn from bytes that failed their check";
    EXPECT_EQ(failure->text(), QStringLiteral("카드 읽기 실패: 첫번째 지문 영역 CRC 불일치"));
    QStringList texts;
    for (auto* edit : dialog.findChildren<QLineEdit*>()) {
        texts << edit->text();
    }
    EXPECT_FALSE(texts.contains(QStringLiteral("S/N:439041101")));
    EXPECT_FALSE(texts.contains(QStringLiteral("UserID:1234")));
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        dialog.grab().save(dir + QStringLiteral("/s4_card_info_damaged.png"));
    }
    dialog.reject();
}

TEST_F(CardInfoDlgTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    // Index 1 is the group number SetUp and WritePrints put on the card, so the card's group has a
    // named entry in the map.
    auto group = std::make_unique<CAccessGroupData>();
    group->nIndex = 1;
    group->strName = QStringLiteral("정문 출입");
    g_AccessGroupMap.SetAt(1, std::move(group));
    // The result is ignored on purpose of the picture: without the public images the dialog is
    // still shown, with the zeroed templates from SetUp.
    WritePrints();
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.show();
    dialog.logic().OnRead();
    dialog.Refresh();
    QApplication::processEvents();
    dialog.grab().save(dir + QStringLiteral("/q1a_card_info.png"));
    dialog.reject();
    // The map is global and owns the group added above; emptying it keeps the group out of later
    // tests.
    g_AccessGroupMap.RemoveAll();
}
