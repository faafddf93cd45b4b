// The monitoring view's pages with rows, the door page's check boxes and commands, the status texts
// while view 5 is current, the event selection dialog; pictures of each for a person to look at (run
// with PORTAVIA_SCREENSHOT_DIR set).
#include "tests/frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/AppHooks.h"
#include "frame/EventNames.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/Panes.h"
#include "frame/ui/ReportGrid.h"
#include "frame/ui/ShortcutBar.h"
#include "logs/monitor/DoorList.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "platform/SettingsFile.h"
#include "portavia_sdk.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>

#include <chrono>
#include <thread>

namespace {

// Runs the monitoring pages on a test database with full rights. The pages read the global event
// and door lists, which the helpers below fill directly, so no device is polled. Queued events
// reach a page as posted refreshes: a test has to run the event loop before it checks rows.
// Everything set here outlives a test, so TearDown puts it back.
class MonitoringUi : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        // The event selection test expects no Portavia/LogEvent value at first and reads it back
        // later, so the settings live in the fixture's own directory.
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        theApp.m_nViewAuthority = 0x7FFFFFFF;
        // With each flag at 1, the event selection dialog opens with "Yes" in the rows its test
        // toggles.
        std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
        InstallMonitorViews();
    }
    void TearDown() override {
        if (m_frame) {
            // The answer is set before close(), so a question asked while the frame closes finds
            // it waiting.
            m_prompter.AnswerMessage(IDYES);
            m_frame->close();
            m_frame.reset();
        }
        // The hooks go after the frame, so none is left over to be called in the next test.
        AppFrameHooks() = {};
        {
            // One lock covers both lists, the doors as well as the events.
            std::lock_guard lock(theApp.MonitorEventListLock);
            g_MonitorEventList.RemoveAll();
            g_DoorList.RemoveAll();
        }
        theApp.m_bMonitoring = 0;
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        SetSettingsFilePath(QString());
        RegistryFixture::TearDown();
    }
    // Odd users get event 55 and even ones 39, a minute apart, all from device 3. It is static and
    // uses no fixture member, so a worker thread can run it too.
    static void Events(uint32_t count) {
        for (uint32_t u = 1; u <= count; ++u) {
            TQLogRecord r{};
            r.event = u % 2 ? 55 : 39;
            r.time = int32_t(1714000000 + u * 60);
            r.userId = u;
            MonitorEngine().QueueTerminalRecord(r, 3, 11);
        }
    }
    // Appends three closed doors: devices 3, 3 and 4 with door numbers 0, 1 and 0. Only the first
    // has nDoor0EventDeviceID 3, which ties it to the events of device 3. Nothing is posted to the
    // views, and a view constructed afterwards discards these rows.
    static void Doors() {
        const char* names[] = {"정문", "후문", "창고"};
        for (int i = 0; i < 3; ++i) {
            auto door = std::make_unique<CDoorData>();
            door->strDoorName = QString::fromUtf8(names[i]);
            door->nDeviceID = 3 + i / 2;
            door->nDoorNumber = i % 2;
            door->nDoor0EventDeviceID = i == 0 ? 3 : 0;
            door->strState = LoadString(IDS_DOOR_CLOSED);
            g_DoorList.AddTail(std::move(door));
        }
    }
    static QString Cell(CReportGrid* grid, int row, int column, int role = Qt::DisplayRole) {
        QAbstractItemModel* m = grid->model();
        return m->data(m->index(row, column), role).toString();
    }
    // Does nothing unless the directory is set, so ordinary runs write no pictures. The events are
    // processed after show() so that pending layout and painting are done before the grab.
    static void Shot(QWidget& w, const char* name) {
        const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            return;
        }
        QDir().mkpath(dir);
        w.show();
        QApplication::processEvents();
        EXPECT_TRUE(w.grab().save(dir + "/" + name + ".png"));
    }
    // Only the frame test fills this; it stays null elsewhere, hence the check in TearDown.
    std::unique_ptr<CMainFrame> m_frame;
};

TEST_F(MonitoringUi, BothPagesShowTheirRows) {
    // These rows are put in first to show that constructing the view replaces them.
    Doors();
    CMonitoringListView view;
    ASSERT_EQ(view.Tabs()->count(), 2);
    EXPECT_EQ(view.Tabs()->tabText(0), QStringLiteral("이벤트"));
    EXPECT_EQ(view.Tabs()->tabText(1), QStringLiteral("출입문"));
    EXPECT_EQ(view.DoorPage()->Grid()->model()->rowCount(), 0); // rebuilt from no devices
    // Added again, now that the view exists and has done its rebuild.
    Doors();
    Events(30);
    QApplication::processEvents(); // the posted refreshes
    CReportGrid* events = view.EventPage()->Grid();
    ASSERT_EQ(events->model()->rowCount(), 30);
    // The oldest event comes first: row 0 is user 1, odd and therefore event 55, and row 29 is
    // user 30.
    EXPECT_EQ(Cell(events, 0, 1), "3");
    EXPECT_EQ(Cell(events, 0, 2), GetEventName(55));
    EXPECT_EQ(Cell(events, 29, 4), "30");
    EXPECT_EQ(view.EventCount(), 30u);
    // A row at or past the end is empty.
    CReportItemMetrics past;
    // The page is asked directly, as the model's rows end at 29.
    view.EventPage()->GetItemMetrics(CReportDrawArgs{.row = 30, .column = 1}, past);
    EXPECT_TRUE(past.text.isEmpty());

    CReportGrid* doors = view.DoorPage()->Grid();
    ASSERT_EQ(doors->model()->rowCount(), 3);
    EXPECT_EQ(Cell(doors, 1, 1), QStringLiteral("후문"));
    EXPECT_EQ(Cell(doors, 2, 2), "4");
    EXPECT_EQ(Cell(doors, 0, 3), LoadString(IDS_DOOR_CLOSED));
    EXPECT_EQ(doors->model()->data(doors->model()->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_EQ(doors->columnWidth(0), 20);
    // The check column's header shows the check-box picture in place of its caption "C".
    EXPECT_FALSE(doors->model()->headerData(0, Qt::Horizontal, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_EQ(doors->model()->headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(), LoadString(447));

    // A door event from the worker shows on the door page; its alarm is red.
    TQLogRecord forced{};
    // Device 3 matches the first door's nDoor0EventDeviceID, so the alarm is expected in row 0.
    forced.event = 134;
    forced.time = 1714000000;
    MonitorEngine().QueueTerminalRecord(forced, 3, 11);
    QApplication::processEvents();
    EXPECT_EQ(Cell(doors, 0, 5), LoadString(IDS_DOOR_FORCED));
    EXPECT_EQ(doors->model()->data(doors->model()->index(0, 5), Qt::ForegroundRole).value<QColor>(),
              QColor(Qt::red));

    view.resize(900, 500);
    Shot(view, "monitoring-events");
    view.Tabs()->setCurrentIndex(1);
    EXPECT_EQ(view.CurrentPage(), 2);
    Shot(view, "monitoring-doors");
}

// A burst from another thread: the page ends on the newest event with one refresh pending at a time.
TEST_F(MonitoringUi, AfterABurstFromTheWorkerThePageShowsTheLastEvent) {
    CMonitoringView page;
    std::thread worker([] { Events(6000); });
    // The deadline turns a lost refresh into a failed check instead of an endless loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool last = false;
    while (!last && std::chrono::steady_clock::now() < end) {
        QApplication::processEvents();
        const int rows = page.Grid()->model()->rowCount();
        // The list holds 5000 events, so 6000 leave users 1001 to 6000. The row count is tested
        // first, which keeps Cell from being asked for row -1 while the page is empty.
        last = rows == 5000 && Cell(page.Grid(), rows - 1, 4) == "6000";
    }
    // Joined before the checks, even after a timeout: destroying a thread that is still joinable
    // ends the program.
    worker.join();
    EXPECT_TRUE(last);
    EXPECT_EQ(Cell(page.Grid(), 0, 4), "1001");
}

TEST_F(MonitoringUi, CheckBoxesAndTheAlarmRelease) {
    CMonitoringListView view;
    Doors();
    CMonitoringDoor* page = view.DoorPage();
    // Needed because Doors() changes the list without notifying the page.
    page->RefreshRows();
    page->OnGridClick(1, 0);
    EXPECT_EQ(g_DoorList.GetAt(1)->bChecked, 1);
    page->OnGridClick(1, 2); // other columns do nothing
    EXPECT_EQ(g_DoorList.GetAt(1)->bChecked, 1);

    page->SelectAllBox()->click();
    EXPECT_TRUE(g_DoorList.GetAt(0)->bChecked && g_DoorList.GetAt(2)->bChecked);
    page->OnGridClick(2, 0); // unchecking one clears "select all"
    EXPECT_FALSE(page->SelectAllBox()->isChecked());
    EXPECT_EQ(g_DoorList.GetAt(2)->bChecked, 0);

    // The clicks above left doors 0 and 1 checked and door 2 unchecked. Doors 0 and 2 both get an
    // alarm, so the release must clear the first and leave the other.
    g_DoorList.GetAt(0)->strAlarm = LoadString(IDS_DOOR_FORCED);
    g_DoorList.GetAt(2)->strAlarm = LoadString(IDS_DOOR_FORCED);
    page->ReleaseButton()->click();
    QApplication::processEvents();
    EXPECT_TRUE(Cell(page->Grid(), 0, 5).isEmpty());
    EXPECT_EQ(Cell(page->Grid(), 2, 5), LoadString(IDS_DOOR_FORCED));
}

TEST_F(MonitoringUi, StatusTextsWhileViewFiveIsCurrent) {
    // Queued before any view exists; the status text must still count these four.
    Events(4);
    m_frame = std::make_unique<CMainFrame>();
    m_frame->resize(1200, 760);
    QApplication::processEvents();
    auto* view = dynamic_cast<CMonitoringListView*>(m_frame->View(kMonitoringListView));
    ASSERT_NE(view, nullptr);
    // Added only once the frame holds its view, whose construction rebuilds the door list.
    Doors();
    m_frame->ShortcutBar()->SelectItem(ID_SHORTCUT_MONITORING);
    QApplication::processEvents();
    EXPECT_EQ(m_frame->CurrentView(), kMonitoringListView);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    EXPECT_EQ(m_frame->StatusText(), QStringLiteral("로그: 4"));
    view->Tabs()->setCurrentIndex(1);
    QApplication::processEvents(); // the door page's rows rebuilt, and the count with them
    EXPECT_EQ(m_frame->StatusText(), QStringLiteral("출입문:3"));
    Shot(*m_frame, "monitoring-frame-doors");
    // Frame commands reaching the event page go on to the main window, posted.
    const bool lastItem = m_frame->ShortcutBar()->IsLastItemVisible();
    EXPECT_TRUE(view->EventPage()->ForwardCommand(ID_SHORTCUT_LAST_ITEM));
    EXPECT_FALSE(view->EventPage()->ForwardCommand(32767));
    EXPECT_FALSE(view->EventPage()->ForwardCommand(32869));
    // Still unchanged, because the command is only posted; the item toggles when the event loop
    // runs below.
    EXPECT_EQ(m_frame->ShortcutBar()->IsLastItemVisible(), lastItem);
    QApplication::processEvents();
    EXPECT_EQ(m_frame->ShortcutBar()->IsLastItemVisible(), !lastItem);
    // The pane's settings task stops monitoring and runs the event selection of the event page.
    int selections = 0;
    // Stands in for showing the dialog, which would wait for a user. Monitoring must already be
    // off when it is called.
    view->EventPage()->runDialog = [&selections](CMonitorEventSelectDlg& dialog) {
        ++selections;
        EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
        dialog.reject();
        return 0;
    };
    m_frame->MonitoringPane()->OnTask(166);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
    // Started again so that the switch to the logs view below has something to stop.
    m_frame->MonitoringPane()->OnTask(167);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    // The frame lives until TearDown, but the function refers to a local counter, so it is removed
    // here.
    view->EventPage()->runDialog = nullptr;
    m_frame->ShortcutBar()->SelectItem(ID_SHORTCUT_LOGS);
    QApplication::processEvents();
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0); // another view stops monitoring
}

TEST_F(MonitoringUi, EventSelectionDialog) {
    CMonitoringView page;
    int runs = 0;
    // Plays the user for both runs, the first cancelled and the second accepted. Finding "Yes" in
    // row 3 again on the second run shows that the cancelled change was dropped.
    page.runDialog = [&runs](CMonitorEventSelectDlg& dialog) {
        ++runs;
        auto* model = static_cast<QStandardItemModel*>(dialog.List()->model());
        EXPECT_EQ(model->rowCount(), 42);
        EXPECT_EQ(model->item(0, 0)->text(), LoadString(6000));
        EXPECT_EQ(model->item(41, 0)->text(), LoadString(6041));
        EXPECT_EQ(model->item(3, 1)->text(), "Yes");
        EXPECT_EQ(dialog.List()->columnWidth(0), 125);
        dialog.OnDoubleClick(3, 1);
        dialog.OnDoubleClick(4, 0); // column 0 does nothing
        EXPECT_EQ(model->item(3, 1)->text(), "No");
        EXPECT_EQ(model->item(4, 1)->text(), "Yes");
        EXPECT_TRUE(dialog.List()->selectionModel()->selectedIndexes().isEmpty());
        if (runs == 1) {
            dialog.resize(360, 480);
            Shot(dialog, "monitoring-event-selection");
            dialog.reject();
        } else {
            dialog.accept();
        }
        // Both runs return 0, so the different outcomes come from reject() and accept().
        return 0;
    };
    page.SelectEvents();
    EXPECT_EQ(g_EventShowFlags[3], 1); // cancel changes nothing
    EXPECT_FALSE(OpenSettingsFile()->contains("Portavia/LogEvent"));
    page.SelectEvents();
    EXPECT_EQ(g_EventShowFlags[3], 0);
    EXPECT_EQ(OpenSettingsFile()->value("Portavia/LogEvent").toByteArray().size(), 336);
}

} // namespace
