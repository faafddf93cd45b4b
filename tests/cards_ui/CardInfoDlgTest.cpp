// The card information dialog under the offscreen platform: it shows what its logic holds.
#include "DeskReaders.h"
#include "cards/ui/CardInfoDlg.h"
#include "core/AccessRecords.h"
#include "core/GlobalMaps.h"
#include "tests/cards/DeskReaderTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

namespace {

class CardInfoDlgTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        CardInfoDialogHooks() = {};
        CardInfoDialogHooks().askSiteKey = [](CardInfoSiteKeyAnswer& answer) {
            answer.current = kSiteKeyMax;
            return true;
        };
        readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
        CDeskSmartCard& desk = readers.SmartCard();
        ASSERT_EQ(desk.Format(), 1);
        std::array<std::uint8_t, 384> t{};
        const std::uint8_t groups[1] = {1};
        ASSERT_EQ(desk.WriteCard(2, t.data(), t.data(), 1234, 1, 0, 1, groups, 4, 3), 1);
    }
    void TearDown() override {
        CardInfoDialogHooks() = {};
        DeskReaderTest::TearDown();
    }
    CDeskReaders readers;
};

} // namespace

TEST_F(CardInfoDlgTest, ReadShowsTheCard) {
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.show();
    auto* read = dialog.findChildren<QPushButton*>().at(0);
    ASSERT_TRUE(read->isEnabled());
    read->click();
    QStringList texts;
    for (auto* edit : dialog.findChildren<QLineEdit*>()) {
        texts << edit->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("S/N:1a2b3c4d"))) << texts.join(", ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("UserID:1234")));
    EXPECT_FALSE(dialog.findChild<QCheckBox*>()->isEnabled()) << "no device to work through";
    dialog.reject();
}

TEST_F(CardInfoDlgTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    auto group = std::make_unique<CAccessGroupData>();
    group->nIndex = 1;
    group->strName = QStringLiteral("정문 출입");
    g_AccessGroupMap.SetAt(1, std::move(group));
    CSmartCardInfoDlg dialog(readers, 0);
    dialog.resize(760, 420);
    dialog.show();
    dialog.logic().OnRead();
    dialog.Refresh();
    QApplication::processEvents();
    dialog.grab().save(dir + QStringLiteral("/q1a_card_info.png"));
    dialog.reject();
    g_AccessGroupMap.RemoveAll();
}
