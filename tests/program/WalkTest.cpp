// The walk: the program as it ships, then every view of the shortcut bar, every task of every pane
// and every command of the menu bar clicked once, in each access model: the classic one on a fresh
// data folder, the extended one as an earlier run that switched to it left the data folder. A user is
// added through the user sheet and checked first, so that the tasks on checked users open their
// dialogs too. Each click must show something (a dialog, a view, a message, a chooser or a status
// pop-up) and none may call a required hook that the program left empty. A dialog that takes the
// program down ends the walk's process, so every dialog a task or menu command opens in either model
// is opened and closed here (and under the sanitizers with scripts/test.sh --sanitize).
#include "ProgramDriver.h"

#include "frame/FrameIds.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/Panes.h"
#include "frame/ui/ShortcutBar.h"

#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"
#include "users/UserData.h"

#include <QAction>
#include <QDir>
#include <QMenu>
#include <QMenuBar>

#include "../frame/RegistryTestSupport.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

// What a click must show: a trace entry that starts with the text (see ProgramDriver::trace).
// An empty text: the command has nothing to work on in this state, and the reason says why.
struct Expected {
    const char* shows;
    const char* reason = nullptr;
};

// Pane tasks.
const std::map<int, Expected> kTasks = {
    {130, {"modal:CUserInfoDlg"}},
    {132, {"message:"}}, // the question before the checked users are deleted (No)
    {174, {"modal:CDeviceSelectDlg"}},
    {239, {"modal:CDeviceSelectDlg"}},
    {175, {"modal:CDeviceUserDlg"}},
    {135, {"modal:CDeviceSelectDlg"}},
    {134, {"modal:CUserExportWizard"}},
    {133, {"modal:CUserImportWizard"}},
    {267, {"modal:CUserAccessBatchDlg"}},
    {268, {"modal:CUserTNABatchDlg"}},
    {154, {"modal:CAddDeviceDlg"}},
    {163, {"modal:CFindControllerDlg"}},
    {155, {"message:"}},
    {164, {"", "checks every device; nodes whose state stays the same show nothing new"}},
    {257, {"tree:"}},
    {176, {"modal:CUserInfoDlg"}}, // a new user, whose sheet writes the card
    {219, {"modal:CSmartCardInfoDlg"}},
    {178, {"modal:CMifareFormatDlg"}},
    {220, {"modal:CSmartCardWiegandProperty"}},
    {183, {"status:"}},
    {218, {"modal:CTimeCodeDlg"}},
    {165, {"modal:CHolidayGroupDlg"}},
    {158, {"modal:CTimeZoneDlg"}},
    {159, {"modal:CDoorZoneDlg"}},
    {160, {"modal:CAccessGroupDlg"}},
    {161, {"", "deletes the selected rule; a fresh data folder has none"}},
    {181, {"modal:CTransferResultDlg"}},
    {169, {"modal:CDeviceSelectDlg"}},
    {238, {"status:"}},
    {237, {"modal:CDeviceSelectDlg"}},
    {172, {"status:"}},
    {184, {"message:"}},
    {166, {"modal:CMonitorEventSelectDlg"}},
    {167, {"state:"}},
    {168, {"state:"}},
    {252, {"modal:CTNARuleListDlg"}},
    {255, {"modal:CMonthlyScheduleListDlg"}},
    {269, {"modal:CTnaFunctionKeyDlg"}},
    {260, {"modal:CTNARuleGroupListDlg"}},
};

// Commands of the menu bar (the exit is the walk's last step).
const std::map<int, Expected> kCommands = {
    {ID_ADMIN_ACCOUNTS, {"modal:CAdminAccountsDlg"}},
    {ID_DATA_BACKUP, {"backup:"}}, // a dated folder of copies, and nothing shown
    {ID_DATA_RESTORE, {"message:"}},
    {ID_LOCK_ALL, {"status:"}},
    {ID_UNLOCK_ALL, {"modal:CKeyEntryDlg"}}, // the lock password of the terminal
    {ID_IMPORT_USERS, {"message:"}},
    {ID_IMPORT_LOGS, {"message:"}},
    {ID_OPTIONS, {"modal:COptionsDlg"}},
    {ID_CONNECT_SERVER, {"modal:CConnectServerDlg"}},
    {ID_APP_ABOUT, {"modal:QDialog:Portavia 정보"}},
    {ID_USER_ADD, {"modal:CUserInfoDlg"}},
    {ID_CODE_COMPANY, {"modal:CCodeListDlg"}},
    {ID_CODE_DEPARTMENT, {"modal:CCodeListDlg"}},
    {ID_CODE_TITLE, {"modal:CCodeListDlg"}},
    {ID_CUSTOM_FIELDS, {"modal:CCustomFieldDlg"}},
    {ID_DEVICE_ADD, {"modal:CAddDeviceDlg"}},
    {ID_CONTROLLER_ADD, {"modal:CFindControllerDlg"}},
    {ID_DEVICE_TIME, {"", "sets the clock of every device; a success shows nothing"}},
    {ID_FIRMWARE_UPGRADE, {"modal:CFirmwareUpgradeDlg"}},
    {ID_RESET_CODE, {"modal:CResetCodeDlg"}},
    {ID_PASSWORD_RESET, {"modal:CPasswordResetDlg"}},
    {ID_SITEKEY_SMART, {"modal:CSiteKeyWizard"}},
    {ID_SITEKEY_MIFARE, {"modal:CMifareSiteKeyDlg"}},
    {ID_ACCESS_TIMECODE, {"modal:CTimeCodeDlg"}},
    {ID_ACCESS_HOLIDAYGROUP, {"modal:CHolidayGroupDlg"}},
    {ID_ACCESS_TIMEZONE, {"modal:CTimeZoneDlg"}},
    {ID_ACCESS_DOORZONE, {"modal:CDoorZoneDlg"}},
    {ID_ACCESS_GROUP, {"modal:CAccessGroupDlg"}},
};

// The access models the walk runs in.
enum class AccessModel { Classic, Extended };

void PrintTo(AccessModel model, std::ostream* out) {
    *out << (model == AccessModel::Classic ? "classic" : "extended");
}

// Where the extended model differs: the classic model's door zones are not offered.
const std::map<int, Expected> kExtendedCommands = {
    {ID_ACCESS_DOORZONE, {"disabled", "door zones belong to the classic model"}},
};

// The expectation of a click in the model; null when the walk's tables do not name it.
const Expected* ExpectedOf(AccessModel model, const std::map<int, Expected>& table, int id) {
    if (model == AccessModel::Extended && &table == &kCommands) {
        if (const auto found = kExtendedCommands.find(id); found != kExtendedCommands.end()) {
            return &found->second;
        }
    }
    const auto found = table.find(id);
    return found == table.end() ? nullptr : &found->second;
}

// Checks what a click showed against its expectation; the failure names the click.
void CheckShown(const std::string& what, const Expected* entry, const QStringList& shown) {
    if (!entry) {
        ADD_FAILURE() << what
                      << " is not in the walk's table; it showed: " << shown.join(" | ").toStdString();
        return;
    }
    const QString expected = QString::fromUtf8(entry->shows);
    if (expected.isEmpty()) {
        return; // nothing to see in this state (the table says why)
    }
    const bool seen =
        std::any_of(shown.begin(), shown.end(), [&](const QString& e) { return e.startsWith(expected); });
    EXPECT_TRUE(seen) << what << " should show " << expected.toStdString() << ", showed: "
                      << (shown.isEmpty() ? std::string("nothing") : shown.join(" | ").toStdString());
}

// The trace entries a click added.
QStringList Since(const ProgramDriver& driver, qsizetype from) {
    return driver.trace.mid(from);
}

std::string Join(const QStringList& list) {
    return list.join(QStringLiteral(" | ")).toStdString();
}

// Runs one click and returns what it showed (after the program settled).
template <typename Click> QStringList ClickAndSee(ProgramDriver& driver, Click click) {
    // What the steps before the click showed (a view switched by the shortcut bar) is seen first, so
    // that only the click's own effect counts: a task whose handler drops it shows nothing.
    ProgramDriver::Pump(30);
    driver.ForgetStatus();
    const qsizetype before = driver.trace.size();
    click();
    EXPECT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(30);
    return Since(driver, before);
}

class ProgramWalkIn : public ::testing::TestWithParam<AccessModel> {};

TEST_P(ProgramWalkIn, EveryViewTaskAndMenuCommandShowsSomethingAndNoRequiredHookIsEmpty) {
    const AccessModel model = GetParam();
    const bool extended = model == AccessModel::Extended;
    // A terminal and a Quillet Plus reader on loopback ports, so that the device commands have a
    // device to work on.
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    terminals.addTerminal(12, 0);
    const uint16_t terminalPort = terminals.listenTcp();
    TerminalSimulator readers(registrytest::SimConfigWithSdkKeys());
    readers.addTerminal(41, 1);
    const uint16_t readerPort = readers.listenTcp();

    // Each model's pictures in a folder of its own.
    const QString shots = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (!shots.isEmpty()) {
        qputenv("PORTAVIA_E2E_SCREENSHOTS",
                QDir(shots).filePath(QLatin1String(extended ? "extended" : "classic")).toUtf8());
    }
    ProgramDriver driver;
    if (extended) {
        // The earlier run switched to the extended model (the options' way, which also empties the
        // users' classic groups).
        ASSERT_TRUE(driver.PrepareEarlierRun([] { ASSERT_TRUE(theApp.SwitchToExtendedAccessModel()); }));
    }
    ASSERT_TRUE(driver.Start());
    ASSERT_EQ(theApp.UseAccessGroupEx, extended ? 1 : 0);
    CMainFrame& frame = driver.Frame();
    EXPECT_TRUE(frame.isVisible());
    driver.Screenshot(&frame, QStringLiteral("start"));
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), terminalPort));
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1041"), readerPort));

    // A user through the user sheet, checked: the tasks on checked users have one to work on.
    ASSERT_TRUE(driver.AddUserThroughSheet(QStringLiteral("2001"), QStringLiteral("홍길동")));
    ASSERT_NE(g_UserList.FindUserByID(2001), nullptr);

    // The device views: each device's node shows its view.
    ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("[12] 새 Talonis")));
    EXPECT_EQ(frame.CurrentView(), kTalonisInfoView);
    ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("[41] 새 Quillet Plus")));
    EXPECT_EQ(frame.CurrentView(), kQL2InfoView);

    // Every item of the shortcut bar: its view (the reports item once the last item is shown).
    frame.OnCommand(ID_SHORTCUT_LAST_ITEM);
    const std::map<int, int> itemViews = {
        {ID_SHORTCUT_USERS, kUserListView},
        {ID_SHORTCUT_SMARTCARDS, kSmartCardView},
        {ID_SHORTCUT_ACCESS, extended ? kAccessViewEx : kAccessView},
        {ID_SHORTCUT_MONITORING, kMonitoringListView},
        {ID_SHORTCUT_LOGS, kLogListView},
        {ID_SHORTCUT_REPORTS, kReportsListView},
        {ID_SHORTCUT_DEVICES, kQL2InfoView},
    };
    for (int item : frame.ShortcutBar()->VisibleItemIds()) {
        ASSERT_TRUE(itemViews.count(item)) << "shortcut item without an expected view: " << item;
        ASSERT_TRUE(driver.ClickShortcut(item)) << item;
        ProgramDriver::Pump(30);
        if (item == ID_SHORTCUT_DEVICES) {
            // The device pane shows the view of the node selected last (the reader's).
            EXPECT_EQ(frame.CurrentView(), kQL2InfoView);
        } else {
            EXPECT_EQ(frame.CurrentView(), itemViews.at(item)) << "item " << item;
        }
    }

    // The report view's own buttons that reach other parts of the program.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_REPORTS));
    for (const QString& button : {QStringLiteral("로그 가져오기")}) {
        const QStringList shown = ClickAndSee(driver, [&] {
            EXPECT_TRUE(ProgramDriver::ClickButton(frame.View(kReportsListView), button))
                << button.toStdString();
        });
        Q_UNUSED(shown);
    }

    // Every task of every pane, in the pane's order, the user checked on the user list ("모두 체크").
    for (int item : frame.ShortcutBar()->VisibleItemIds()) {
        ASSERT_TRUE(driver.ClickShortcut(item));
        CFramePane* pane = frame.Pane(item);
        if (!pane || !pane->TaskPanel()) {
            continue;
        }
        for (int task : pane->TaskPanel()->TaskIds()) {
            if (task == kStateTaskId) {
                continue;
            }
            if (item == ID_SHORTCUT_USERS) {
                ASSERT_TRUE(ProgramDriver::ClickButton(&frame, QStringLiteral("1247")));
            }
            const QStringList shown =
                ClickAndSee(driver, [&] { EXPECT_TRUE(driver.ClickTask(task)) << task; });
            CheckShown("task " + std::to_string(task), ExpectedOf(model, kTasks, task), shown);
            ASSERT_TRUE(driver.ClickShortcut(item));
        }
    }
    EXPECT_NE(g_UserList.FindUserByID(2001), nullptr) << "a task the walk closed deleted the user";

    // Every command of the menu bar but the exit (the last step).
    std::vector<int> commands;
    std::function<void(QMenu*)> collect = [&](QMenu* menu) {
        for (QAction* action : menu->actions()) {
            if (action->menu()) {
                collect(action->menu());
            } else if (action->data().isValid()) {
                commands.push_back(action->data().toInt());
            }
        }
    };
    for (QAction* top : frame.menuBar()->actions()) {
        collect(top->menu());
    }
    // Locking leaves the terminal locked (its lock password is not known here): those two come last.
    std::stable_partition(commands.begin(), commands.end(),
                          [](int id) { return id != ID_LOCK_ALL && id != ID_UNLOCK_ALL; });
    for (int command : commands) {
        if (command == ID_APP_EXIT) {
            continue;
        }
        ASSERT_TRUE(driver.ClickDeviceNode(QStringLiteral("[12] 새 Talonis")));
        bool clicked = false;
        QStringList shown = ClickAndSee(driver, [&] { clicked = driver.ClickMenu(command); });
        if (command == ID_DATA_BACKUP) {
            const QDir backups(theApp.UserBackupDir +
                               CurrentDateTime().date().toString(QStringLiteral("yyyyMMdd")));
            if (!backups.entryList(QDir::Files).isEmpty()) {
                shown << QStringLiteral("backup:") + backups.path();
            }
        }
        const Expected* expected = ExpectedOf(model, kCommands, command);
        if (expected && std::string(expected->shows) == "disabled") {
            EXPECT_FALSE(clicked) << "menu " << command << " is enabled";
            continue;
        }
        EXPECT_TRUE(clicked) << "menu " << command << " is disabled";
        CheckShown("menu " + std::to_string(command), expected, shown);
    }
    QStringList reported = driver.emptyHooks;
    reported.removeDuplicates();
    std::cout << "empty required hooks reported: " << Join(reported) << "\n";
    EXPECT_TRUE(e2e::UnexpectedEmptyHooks(driver.emptyHooks).isEmpty())
        << Join(e2e::UnexpectedEmptyHooks(driver.emptyHooks));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramWalk, ProgramWalkIn,
                         ::testing::Values(AccessModel::Classic, AccessModel::Extended),
                         [](const auto& info) {
                             return std::string(info.param == AccessModel::Classic ? "ClassicModel"
                                                                                   : "ExtendedModel");
                         });

} // namespace
