// The access views as widgets and inside the main window: tabs from the page factories, rows, the
// pane's tasks and the menu commands reaching them, and pictures of both views.
#include "tests/access_ui/AccessUiTestSupport.h"

#include "access/TimeCodes.h"
#include "access/TimeZones.h"
#include "access/ui/AccessListView.h"
#include "access/ui/AccessPages.h"
#include "access/ui/AccessView.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ReportGrid.h"
#include "frame/ui/ShortcutBar.h"

#include <QApplication>
#include <QTabWidget>

namespace {

// Builds the access views alone and inside the main window, fills them from rows written straight
// to the database and checks tabs, cells, status text and which page a menu command reaches. SetUp
// registers the page factories before a view is built, since the tabs are made in the constructor.
// theApp.UseAccessGroupEx picks the target of the commands: view 4 when it is 0, view 12 when it
// is 1. The edit hooks are global; the command test replaces them with lambdas that note the
// record and return false.
class AccessViewTest : public AccessUiTest {
  protected:
    void SetUp() override {
        AccessUiTest::SetUp();
        InstallAccessViews();
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = 1;
    }
    void TearDown() override {
        if (m_frame) {
            // Closing the main window asks a question, so the yes is queued first. The frame has
            // to go before the base class releases the database.
            m_prompter.AnswerMessage(IDYES);
            m_frame->close();
            m_frame.reset();
        }
        AccessEditDialog<CTimeCodeData>() = nullptr;
        AccessEditDialog<CTimeZoneData>() = nullptr;
        AccessUiTest::TearDown();
    }
    void StoreSamples() {
        Raw().Exec("INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1, nStart2, nEnd2) "
                   "VALUES (0, '주간 근무', 830, 1200, 1300, 1800)");
        Raw().Exec(
            "INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1) VALUES (1, '야간 근무', 2200, 2400)");
        Raw().Exec(
            "INSERT INTO tb_timezone (nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, tCodeThu, "
            "tCodeFri, tCodeSat, tCodeHol, bActive) VALUES (0, '사무실', 65535, 0, 0, 0, 0, 0, 65535, -1, "
            "1)");
        Raw().Exec(
            "INSERT INTO tb_timezoneex (nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, tCodeThu, "
            "tCodeFri, tCodeSat, Holiday1ID, Holiday2ID, tCodeHol1, tCodeHol2) "
            "VALUES (1, '본관', -1, 0, 0, 0, 0, 1, -1, 65535, 65535, -1, -1)");
    }
    CMainFrame& OpenFrame() {
        m_frame = std::make_unique<CMainFrame>();
        m_frame->resize(1100, 700);
        QApplication::processEvents();
        return *m_frame;
    }
    void ShowAccessPane() {
        m_frame->ShortcutBar()->SelectItem(ID_SHORTCUT_ACCESS);
        QApplication::processEvents();
    }

    // Kept as a member so that TearDown can close the window even after a failed assertion has
    // left the test body.
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(AccessViewTest, TabsComeFromThePageFactoriesAndAPageThatCannotBeMadeGetsNone) {
    // Only the time-code and time-zone pages are registered here; a failing factory adds nothing.
    RegisterAccessPage(kClassicAccessView, kTabDoorZones,
                       [](QWidget*) -> CAccessListView* { throw std::bad_alloc(); });
    CAccessView classic;
    CAccessViewEx extended;
    // The registry outlives the test, so the throwing factory is taken out again; both views have
    // already built their tabs.
    RegisterAccessPage(kClassicAccessView, kTabDoorZones, nullptr);
    ASSERT_EQ(classic.TabControl()->count(), 2);
    EXPECT_EQ(classic.TabControl()->tabText(0), LoadString(191));
    EXPECT_EQ(classic.TabControl()->tabText(1), LoadString(192));
    EXPECT_EQ(classic.TabControl()->objectName(), "100");
    EXPECT_EQ(classic.PageView(kTabDoorZones), nullptr);
    classic.OnNewDoorZone(); // nothing to forward to
    EXPECT_EQ(extended.TabControl()->count(), 2);
    EXPECT_EQ(extended.ViewIndex(), 12);
    EXPECT_EQ(classic.focusPolicy(), Qt::NoFocus);
}

TEST_F(AccessViewTest, ReloadAllFillsBothViewsRows) {
    StoreSamples();
    CAccessView classic;
    CAccessViewEx extended;
    classic.ReloadAll();
    extended.ReloadAll();
    QAbstractItemModel* codes = classic.PageView(kTabTimeCodes)->Grid()->model();
    ASSERT_EQ(codes->rowCount(), 2);
    // Rows run from the highest index down: code 1 is in row 0, and code 0, with its second period
    // in column 3, is in row 1.
    EXPECT_EQ(codes->data(codes->index(0, 1)).toString(), QStringLiteral("야간 근무"));
    EXPECT_EQ(codes->data(codes->index(1, 3)).toString(), "13:00 ~ 18:00");
    QAbstractItemModel* zones = extended.PageView(kTabTimeZones)->Grid()->model();
    ASSERT_EQ(zones->rowCount(), 3);
    EXPECT_EQ(zones->data(zones->index(2, 1)).toString(), QStringLiteral("본관"));
    // Day columns start at 2 with Sunday, so Friday is column 2 + 5 = 7, and its code 1 is shown
    // by name.
    EXPECT_EQ(zones->data(zones->index(2, 7)).toString(), QStringLiteral("야간 근무"));
}

TEST_F(AccessViewTest, TheMainWindowShowsTheViewsAndItsCommandsReachThem) {
    StoreSamples();
    CMainFrame& frame = OpenFrame();
    ASSERT_NE(dynamic_cast<CAccessView*>(frame.View(4)), nullptr);
    ASSERT_NE(dynamic_cast<CAccessViewEx*>(frame.View(12)), nullptr);
    ShowAccessPane();
    EXPECT_EQ(frame.CurrentView(), 4);
    EXPECT_EQ(frame.StatusText(), "") << "no tab chosen yet";
    auto* view = static_cast<CAccessView*>(frame.View(4));
    view->TabControl()->setCurrentIndex(1);
    // The number in the text is the row count of the time-zone page: two rows of the list's own
    // and the one stored zone.
    EXPECT_EQ(frame.StatusText(), QString::asprintf(LoadString(30103).toUtf8().constData(), 3u));

    std::vector<int> opened;
    AccessEditDialog<CTimeCodeData>() = [&](CTimeCodeData& code) {
        opened.push_back(code.nIndex);
        return false;
    };
    AccessEditDialog<CTimeZoneData>() = [&](CTimeZoneData& zone) {
        // The offset of 100 tells a time zone from a time code in the shared list.
        opened.push_back(100 + zone.nIndex);
        return false;
    };
    frame.OnCommand(ID_ACCESS_TIMECODE);
    frame.OnCommand(ID_ACCESS_TIMEZONE);
    // A new record comes with the first free index: codes 0 and 1 are stored, so 2; zone 0 is
    // stored, so 1, noted as 101.
    EXPECT_EQ(opened, (std::vector<int>{2, 101}));

    // The extended model: the same commands reach view 12.
    theApp.UseAccessGroupEx = 1;
    frame.OnCommand(ID_ACCESS_TIMECODE);
    EXPECT_EQ(opened.size(), 3u);
    theApp.UseAccessGroupEx = 0;
}

TEST_F(AccessViewTest, ViewsScreenshot) {
    if (ScreenshotDir().isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    StoreSamples();
    CMainFrame& frame = OpenFrame();
    frame.show();
    ShowAccessPane();
    auto* classic = static_cast<CAccessView*>(frame.View(4));
    classic->TabControl()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(frame.grab().save(ScreenshotDir() + "/view4.png"));
    theApp.UseAccessGroupEx = 1;
    // Leaving the access pane and coming back makes the frame choose its view again, now under the
    // changed setting.
    frame.ShortcutBar()->SelectItem(ID_SHORTCUT_USERS);
    ShowAccessPane();
    auto* extended = static_cast<CAccessView*>(frame.View(12));
    extended->TabControl()->setCurrentIndex(1);
    QApplication::processEvents();
    EXPECT_TRUE(frame.grab().save(ScreenshotDir() + "/view12.png"));
    theApp.UseAccessGroupEx = 0;
}

} // namespace
