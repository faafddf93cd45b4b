// View 10 with its tabs on screen: the reader's header texts, the eight tabs in order, the
// authentication-limit page's row and mode rules and its rights gate.
#include "QL2ViewTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ui/QL2ACView.h"
#include "devconfig/ui/QL2InfoView.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include <memory>

using namespace ql2viewtest;

namespace {

class QL2ViewTest : public QL2ViewFixture {
  protected:
    void SetUp() override {
        QL2ViewFixture::SetUp();
        std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
        WriteBlockField(block.data(), 7868, 4, 1);
        WriteBlockField(block.data(), 7872, 4, 2);
        WriteBlockField(block.data(), 7888, 4, (18 * 60) << 16 | (9 * 60));
        WriteBlockField(block.data(), 8176, 4, 254);
        DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253}; };
        ConnectReader(5, 16, block);
    }
};

TEST_F(QL2ViewTest, HeaderAndTheEightTabsInOrder) {
    CQL2InfoView view;
    ASSERT_EQ(view.TabControl()->count(), kQL2TabCount);
    const int captions[] = {10300, 10302, 10309, 10308, 10307, 354, 10306, 10311};
    for (int i = 0; i < kQL2TabCount; ++i) {
        EXPECT_EQ(view.TabControl()->tabText(i), LoadString(captions[i])) << i;
    }
    view.Refresh();
    EXPECT_EQ(view.TextEdit(1099)->text(), QStringLiteral("Quillet Plus QLP-100"));
    EXPECT_EQ(view.TextEdit(1100)->text(), QStringLiteral("term5"));
    EXPECT_EQ(view.TextEdit(1102)->text(), QStringLiteral("5"));
    EXPECT_EQ(view.TextEdit(1101)->text(), QStringLiteral("1.12"));
    // While the tree is rebuilt nothing is refreshed.
    // What the window shows follows the link as the session ends.
    InSession([] { theApp.m_bConnected = 0; });
    g_DeviceWalkActive = 1;
    view.Refresh();
    EXPECT_EQ(view.TextEdit(1100)->text(), QStringLiteral("term5"));
    g_DeviceWalkActive = 0;
    view.Refresh();
    EXPECT_TRUE(view.TextEdit(1100)->text().isEmpty());
}

TEST_F(QL2ViewTest, AuthLimitPageRowsModeAndRights) {
    CQL2ACView page;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_TRUE(page.Check(0)->isChecked());
    EXPECT_EQ(page.Start(0)->text(), QStringLiteral("0900"));
    EXPECT_FALSE(page.Start(1)->isEnabled());
    page.Check(1)->click();
    EXPECT_TRUE(page.Start(1)->isEnabled());
    EXPECT_FALSE(page.FixedCombo(0)->isEnabled());
    page.ModeCombo()->setCurrentIndex(3);
    EXPECT_TRUE(page.FixedCombo(0)->isEnabled());
    EXPECT_EQ(devconfigtest::PageField(page.Logic().Form(), 8144), 3u); // the page's, until "적용"
    EXPECT_TRUE(page.ApplyButton()->isEnabled());

    // An administrator without the manage right sees the values but cannot write.
    theApp.m_nManageAuthority = 1;
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_FALSE(page.ApplyButton()->isEnabled());
    EXPECT_FALSE(page.ApplyOthersButton()->isEnabled());
    EXPECT_FALSE(page.DefaultsButton()->isEnabled());
    EXPECT_TRUE(page.ReadAgainButton()->isEnabled());

    // Another node kind (a port's connection node) leaves the page disabled and unread.
    g_SelectedNodeKind = 2;
    m_sim.clearFrames();
    EXPECT_EQ(page.Refresh(), 0);
    EXPECT_FALSE(page.Check(0)->isEnabled());
    EXPECT_TRUE(ReadTypes(m_sim, 5).empty());
}

TEST_F(QL2ViewTest, TheMainWindowShowsTheReaderViewAndItsDeviceCount) {
    ASSERT_TRUE(OpenMain());
    ASSERT_EQ(InsertLocalDevice(g_DeviceMap.Lookup(5)), 1); // the device pane loads it again
    auto frame = std::make_unique<CMainFrame>();
    QApplication::processEvents();
    frame->SwitchView(kQL2InfoView);
    ASSERT_EQ(frame->CurrentView(), kQL2InfoView);
    auto* view = dynamic_cast<CQL2InfoView*>(frame->View(kQL2InfoView));
    ASSERT_NE(view, nullptr);
    frame->SetStatusText(QStringLiteral("before"));
    view->ShowDeviceCount();
    EXPECT_EQ(frame->StatusText(), QString::asprintf(LoadString(30109).toUtf8().constData(), 1u));
    // Another view shown: the reader view leaves the status bar alone.
    frame->SwitchView(1);
    frame->SetStatusText(QStringLiteral("before"));
    view->ShowDeviceCount();
    EXPECT_EQ(frame->StatusText(), QStringLiteral("before"));
    m_prompter.AnswerMessage(IDYES);
    frame->close();
    frame.reset();
}

TEST_F(QL2ViewTest, Screenshot) {
    const QString dir = ScreenshotDir();
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CQL2InfoView view;
    SaveTabs(view, QSize(900, 700), {0, 1, 2, 3, 4, 5, 6, 7}, dir + QStringLiteral("/n1_view10_tab"));
}

} // namespace
