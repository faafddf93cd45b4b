// View 2 on screen: six tabs in their order, the header of the current reader, a tab refreshed once
// per selection, and nothing shown or enabled without a connection.
#include "tests/devconfig/MQReaderSupport.h"

#include "devconfig/ui/MQInfoView.h"

#include "core/app/DeviceViewHooks.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

using namespace devconfigtest;

namespace {

// A page that counts its refreshes and enables itself only with a connected reader.
class MQCountingTab : public CTalonisTabView {
  public:
    using CTalonisTabView::CTalonisTabView;
    int Refresh() override {
        ++refreshes;
        setEnabled(theApp.WindowCurrentDevice().bConnected);
        return 1;
    }
    int refreshes = 0;
};

class MQInfoViewTest : public MQReaderFixture {
  protected:
    void SetUp() override {
        MQReaderFixture::SetUp();
        InstallDeviceInfoView();
        for (int index : {kMQTabSystem, kMQTabIo}) {
            RegisterMQReaderTab(index, [this, index](QWidget* parent) {
                auto* page = new MQCountingTab(parent);
                m_pages[index] = page;
                return page;
            });
        }
    }
    void TearDown() override {
        RegisterMQReaderTab(kMQTabSystem, {});
        RegisterMQReaderTab(kMQTabIo, {});
        RefreshReaderInfoViewHook() = {};
        MQReaderFixture::TearDown();
    }
    std::map<int, MQCountingTab*> m_pages;
};

TEST_F(MQInfoViewTest, SixTabsInOrderAndAReaderShownInTheHeader) {
    auto sim = MakeLine(MQLine::Tcp, 5);
    SetModuleParam(*sim, 5, 111, 777);
    ASSERT_EQ(ConnectInSession(AddReader(*sim, MQLine::Tcp, 5)), kConnectOk);

    CDeviceInfoView view;
    ASSERT_EQ(view.TabControl()->count(), kMQTabCount);
    const QStringList captions{QStringLiteral("시스템"), QStringLiteral("입출력"), QStringLiteral("LED/비프음"),
                               QStringLiteral("Wiegand"), QStringLiteral("스마트카드"),
                               QStringLiteral("인증 거부 리스트")};
    for (int i = 0; i < kMQTabCount; ++i) {
        EXPECT_EQ(view.TabControl()->tabText(i), captions[i]);
        EXPECT_EQ(view.TabView(i)->property("childId").toInt(), 0xE900 + i);
    }
    EXPECT_EQ(view.TabControl()->currentIndex(), 0);
    EXPECT_EQ(CDeviceInfoView::Existing(), &view);

    view.Refresh();
    EXPECT_EQ(view.TextEdit(1099)->text(), QStringLiteral("Quillet Smart"));
    EXPECT_EQ(view.TextEdit(1102)->text(), QStringLiteral("777"));
    EXPECT_EQ(view.TextEdit(1100)->text(), QStringLiteral("reader5"));
    EXPECT_EQ(view.TextEdit(1101)->text(), QStringLiteral("S"));
    EXPECT_EQ(m_pages[kMQTabSystem]->refreshes, 1);
    EXPECT_TRUE(m_pages[kMQTabSystem]->isEnabled());

    // Choosing another tab refreshes it once; choosing it again does nothing.
    view.TabControl()->setCurrentIndex(kMQTabIo);
    view.OnTabChange(kMQTabIo);
    EXPECT_EQ(m_pages[kMQTabIo]->refreshes, 1);
    EXPECT_EQ(m_pages[kMQTabSystem]->refreshes, 1);

    // While the tree is rebuilt the view keeps what it shows and asks no tab.
    g_DeviceWalkActive = 1;
    // What the window shows follows the link as the session ends.
    InSession([] { theApp.m_bConnected = 0; });
    view.Refresh();
    g_DeviceWalkActive = 0;
    EXPECT_EQ(view.TextEdit(1100)->text(), QStringLiteral("reader5"));
    EXPECT_EQ(m_pages[kMQTabIo]->refreshes, 1);

    // The firmware upgrade's refresh reaches the view.
    ASSERT_TRUE(RefreshReaderInfoViewHook());
    RefreshReaderInfoViewHook()();
    EXPECT_EQ(m_pages[kMQTabIo]->refreshes, 2);
    EXPECT_TRUE(view.TextEdit(1100)->text().isEmpty());
}

TEST_F(MQInfoViewTest, WithoutAConnectionTheHeaderIsEmptyAndEveryTabDisabled) {
    CDeviceInfoView view;
    view.Refresh();
    for (int id : {1099, 1100, 1101, 1102}) {
        EXPECT_TRUE(view.TextEdit(id)->text().isEmpty()) << id;
    }
    for (int i = 0; i < kMQTabCount; ++i) {
        view.RefreshTab(i);
        EXPECT_FALSE(view.TabView(i)->isEnabled()) << i;
    }
}

TEST_F(MQInfoViewTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    auto sim = MakeLine(MQLine::Tcp, 5);
    SetModuleParam(*sim, 5, 110, 'S' << 24 | '1' << 16 | '7' << 8 | 'B');
    SetModuleParam(*sim, 5, 137, 18);
    SetModuleParam(*sim, 5, 111, 1234567);
    ASSERT_EQ(ConnectInSession(AddReader(*sim, MQLine::Tcp, 5)), kConnectOk);
    CDeviceInfoView view;
    view.resize(900, 700);
    view.show();
    view.Refresh();
    QApplication::processEvents();
    view.grab().save(dir + QStringLiteral("/n3_view2.png"));
}

} // namespace
