// The status line of a disabled page: the terminal deny-list page on a terminal without the list and
// the smart-card tab on a Quillet Pass say why they are off, readable while everything else is
// disabled; a page that applies hides the line.
#include "tests/devconfig/DevConfigTestSupport.h"
#include "tests/devconfig_ui/MQTabViewsSupport.h"

#include "core/StringTable.h"
#include "devconfig/ui/BlacklistView.h"
#include "devconfig/ui/MQSystemView.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>

using namespace devconfigtest;

namespace {

// Looks the label up by object name in the whole widget tree of the page, not just its direct
// children. Gives null when the page has no such label.
QLabel* StatusLineOf(QWidget& page) {
    return page.findChild<QLabel*>(QStringLiteral("formStatusLine"));
}

// Saves the page when PORTAVIA_SCREENSHOT_DIR names a folder.
void SaveShot(QWidget& page, const QString& name) {
    // An unset variable gives an empty string, so an ordinary run writes no files.
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        page.grab().save(dir + '/' + name);
    }
}

class BlacklistStatusLineTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(BlacklistStatusLineTest, ATerminalWithoutTheListSaysWhy) {
    CDeviceRecord* r = Connected(m_sim, m_port, 7, "TQ-300W");
    r->nDeviceType = 7;
    // The record is changed before the view first refreshes. Further down only the type goes from
    // 7 to 8, with the firmware left at 1420, so the type alone decides whether the page applies.
    r->nFirmwareVersion = 1420;
    CTalonisBlackListView view;
    view.resize(760, 520);
    view.show();
    EXPECT_EQ(view.Refresh(), 0);
    QApplication::processEvents();
    QLabel* line = StatusLineOf(view);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    // Qt reports a child as disabled when its parent is. This therefore also checks that the page
    // itself stays enabled while its button 1358 is off.
    EXPECT_TRUE(line->isEnabled());
    EXPECT_EQ(line->text(), LoadString(kFormTerminalBlacklistText));
    EXPECT_FALSE(view.Button(1358)->isEnabled());
    SaveShot(view, QStringLiteral("s3_blacklist_disabled.png"));

    r->nDeviceType = 8;
    EXPECT_EQ(view.Refresh(), 1);
    // Same label pointer as before: a refresh hides the line and must not create a new one.
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(view.Button(1358)->isEnabled());
}

class SmartCardStatusLineTest : public MQTabViewsFixture {};

TEST_F(SmartCardStatusLineTest, AQuilletPassSaysWhyAndASmartReaderShowsNoLine) {
    auto pass = AddLine(MQLine::Tcp, 4, 3);
    auto smart = AddLine(MQLine::Tcp, 5);
    ASSERT_TRUE(Connect(pass.record));
    CDeviceSmartCardView cards;
    cards.resize(760, 560);
    cards.show();
    EXPECT_EQ(cards.Refresh(), 0);
    QApplication::processEvents();
    QLabel* line = StatusLineOf(cards);
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), LoadString(kFormSmartCardText));
    SaveShot(cards, QStringLiteral("s3_smartcard_pass.png"));

    // The view is kept and only the connected device changes, so the refresh must take the line
    // away again.
    ASSERT_TRUE(Connect(smart.record));
    EXPECT_EQ(cards.Refresh(), 1);
    EXPECT_FALSE(line->isVisible());
    CDeviceParameterView system;
    system.resize(760, 560);
    // The page has to be shown first: a child of a hidden window is never visible, and the check
    // below would then pass without proving anything.
    system.show();
    EXPECT_EQ(system.Refresh(), 1);
    QApplication::processEvents();
    EXPECT_FALSE(StatusLineOf(system)->isVisible());
    SaveShot(system, QStringLiteral("s3_mq_system.png"));
}

} // namespace
