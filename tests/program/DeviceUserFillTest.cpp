// The device-user window ("장치별 사용자 관리") of the program as it ships, listing a terminal that holds
// 10,000 users against a user database of 10,000 users that an earlier run stored: the rows are added
// while the window goes on answering (a timer on its thread sees the list half filled, and never
// waits long), and the list at the end is the one the listing gives in one go. Closing the window,
// or choosing another terminal, while the rows are still being added leaves nothing of the first
// listing behind.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "tests/common/LoopGapWatch.h"
#include "users/DeviceUserLogic.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace deviceuserfilltest {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kLarge = 31;
constexpr uint32_t kSmall = 32;
// Also the capacity given to both simulated terminals. A row count strictly between 0 and this
// number is how the tests recognise a listing that is still being filled.
constexpr int kLargeUsers = 10000;
constexpr int kSmallUsers = 3;
constexpr int kDeviceUsersTask = 175;

// A terminal holding users first..first+count-1, one finger each; every third one has a duress finger.
void FillTerminal(TerminalSimulator& sim, uint32_t id, uint32_t first, int count) {
    sim.addTerminal(id, 8);
    sim.with(id, [first, count](SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT] = std::vector<uint8_t>(48, 0);
        auto& store = t.state<portavia::sim::UserStore>();
        store.userCapacity = uint32_t(kLargeUsers);
        // The figures vary with the id so that rows differ in more than name and number: user 105
        // divides by 3, 5 and 7, so it gets the duress finger, the narrower access groups and
        // security level 0, while user 1 gets none of these.
        for (uint32_t user = first; user < first + uint32_t(count); ++user) {
            TQUserHeaderEx h{};
            h.base.userId = user;
            h.base.adminLevel = 241;
            h.base.securityLevel = user % 7 == 0 ? 0 : 260;
            h.base.accessGroups = user % 5 == 0 ? 0x0102FFFFu : 0xFFFFFFFFu;
            h.base.fingerCount = 1;
            h.base.duressMask = user % 3 == 0 ? 1 : 0;
            std::snprintf(h.base.name, sizeof h.base.name, "user%u", user);
            std::memcpy(store.users[user].header.data(), &h, sizeof h);
            // Each byte holds the id cut to 8 bits, so the contents repeat every 256 users: users
            // 1 and 257 hold equal templates and only the id tells them apart.
            store.users[user].templates = std::vector<uint8_t>(768, uint8_t(user));
        }
        return 0;
    });
}

// An earlier run stored both terminals and users 5,001..15,000 (half of them on the large terminal).
class FillFixture {
  public:
    // Members are destroyed in reverse order, so with the simulators declared before the driver
    // the program is gone before the terminals it talks to.
    TerminalSimulator large{registrytest::SimConfigWithSdkKeys()};
    TerminalSimulator small{registrytest::SimConfigWithSdkKeys()};
    ProgramDriver driver;

    // The terminals must be listening before the earlier run is prepared, because the ports they
    // get are written into the stored device records. Returns false when any step fails, so
    // callers assert on it.
    bool Start() {
        FillTerminal(large, kLarge, 1, kLargeUsers);
        FillTerminal(small, kSmall, 20001, kSmallUsers);
        const uint16_t largePort = large.listenTcp();
        const uint16_t smallPort = small.listenTcp();
        bool stored = false;
        const bool prepared = driver.PrepareEarlierRun([&] {
            // The && chain stops at the first failure and leaves stored false. The query counts
            // from 5001 up to and including 15000; ids 5001..10000 overlap the large terminal, and
            // none of them meets the small terminal's 20001..20003. Only id and name are written.
            stored =
                e2e::StoreLoopbackDevice(kLarge, kFamilyTalonis, 8, largePort, kImageTerminalConnected) &&
                e2e::StoreLoopbackDevice(kSmall, kFamilyTalonis, 8, smallPort, kImageTerminalConnected) &&
                sqlite3_exec(g_MainDatabase.Handle(),
                             "WITH RECURSIVE n(i) AS (SELECT 5001 UNION ALL SELECT i + 1 FROM n WHERE i < "
                             "15000) INSERT INTO tb_userinfo (nUserID, strUserName) SELECT i, 'user' || i "
                             "FROM n",
                             nullptr, nullptr, nullptr) == SQLITE_OK;
        });
        // The order matters: the program starts, its start-up load gets up to 30 s to finish, and
        // only then is the user view opened, from which the tests click the device-user task.
        return prepared && stored && driver.Start() &&
               ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000) &&
               driver.ClickShortcut(ID_SHORTCUT_USERS);
    }
    // Asks the main frame for the pop-up, not the device-user window, so it can still be called
    // once that window is closed.
    bool ProgressShown() const { return driver.Frame().Popups()->ProgressPopup()->isVisible(); }
};

// Everything a row shows: its cells and its mark.
std::vector<QStringList> RowsOf(const CDeviceUserLogic& logic) {
    // Copies the text out of the logic, so the result outlives the window and a listing made
    // without a window can be compared with it. The mark goes in as one extra element after the
    // last column.
    std::vector<QStringList> rows;
    for (int r = 0; r < logic.RowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < CDeviceUserLogic::ColumnCount; ++c) {
            row << logic.CellText(r, c);
        }
        row << QString::number(logic.MarkOfRow(r));
        rows.push_back(row);
    }
    return rows;
}

// The step handed to OnNextModal runs once ClickTask has opened the window. It stores what it sees
// in these locals, which are checked after WaitForModalSteps, when the window is closed.
TEST(ProgramDeviceUserFill, TheRowsOfALargeListingComeWhileTheWindowAnswersAndEndAsTheWholeListing) {
    FillFixture site;
    ASSERT_TRUE(site.Start());

    int partialTicks = 0;
    qint64 gap = -1;
    std::vector<QStringList> shown;
    QString users;
    QString fingers;
    // Starts as a text the window is not expected to show, so the later check for an empty line
    // cannot pass merely because the step never got that far.
    QString busyAtEnd = QStringLiteral("?");
    bool enabledMidway = false;
    bool enabledAtEnd = false;
    site.driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        ProgramDriver::Pump(200); // the window's first paint
        const QAbstractItemModel* model = window->List()->model();
        bool selected = false;
        bool done = false;
        QElapsedTimer afterDone;
        // The condition holds from the choice of the terminal until 100 ms after the fill has
        // ended, so a pause right at the end still counts. The timer is read only once done is
        // set, since an unstarted QElapsedTimer has no meaningful elapsed time.
        LoopGapWatch watch([&] { return selected && (!done || afterDone.elapsed() < 100); }, 0,
                           [&] {
                               const int rows = model->rowCount();
                               if (rows > 0 && rows < kLargeUsers) {
                                   ++partialTicks;
                                   // Stays true once a single tick has seen the button enabled. It
                                   // starts false, the wanted result, so it proves something only
                                   // together with partialTicks being above 0.
                                   enabledMidway = enabledMidway || window->Button(1247)->isEnabled();
                               }
                           });
        ProgramDriver::Pump(30);
        selected = true;
        EXPECT_TRUE(window->SelectDevice(kLarge));
        // SelectDevice can return while rows are still being added, so the end has to be waited
        // for. Both conditions are needed: Filling() alone would also be false for a listing that
        // ended with too few rows.
        EXPECT_TRUE(ProgramDriver::WaitUntil(
            [&] { return model->rowCount() == kLargeUsers && !window->Logic().Filling(); }, 30000));
        done = true;
        afterDone.start();
        ProgramDriver::Pump(150);
        // Read before RowsOf, which walks all 10,000 rows in one go on this thread and is not part
        // of what is measured.
        gap = watch.LongestGapMs();
        shown = RowsOf(window->Logic());
        users = window->UserCount()->text();
        fingers = window->FingerCount()->text();
        busyAtEnd = window->BusyLine()->text();
        enabledAtEnd = window->Button(1247)->isEnabled() && window->Button(1489)->isEnabled();
        window->reject();
    });
    ASSERT_TRUE(site.driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(site.driver.WaitForModalSteps(60000));
    std::fprintf(stderr, "listing of %d users: longest pause %lld ms, %d ticks with the list half filled\n",
                 kLargeUsers, static_cast<long long>(gap), partialTicks);

    EXPECT_GT(partialTicks, 0) << "the rows came in one go, with the window standing still";
    EXPECT_LT(gap, kLoopGapLimitMs) << "the window stood still while the rows were added";
    EXPECT_FALSE(enabledMidway) << "a command was offered over half a list";
    EXPECT_TRUE(enabledAtEnd);
    EXPECT_EQ(busyAtEnd, QString());
    EXPECT_FALSE(site.ProgressShown());

    // The same listing in one go, on the same records: the same rows in the same order.
    CDeviceUserLogic whole;
    // No window and no event loop take part here: the rows are expected to be complete as soon as
    // the call returns, which the next line checks.
    whole.ReadDeviceUsers(kLarge);
    ASSERT_EQ(whole.RowCount(), kLargeUsers);
    const std::vector<QStringList> expected = RowsOf(whole);
    ASSERT_EQ(shown.size(), expected.size());
    // The sizes were asserted equal, so indexing both lists is valid. ASSERT stops at the first
    // differing row; otherwise one shifted row could print thousands of failures.
    for (size_t r = 0; r < expected.size(); ++r) {
        ASSERT_EQ(shown[r], expected[r]) << "row " << r;
    }
    EXPECT_EQ(users, whole.UserCountText());
    EXPECT_EQ(fingers, whole.FingerprintCountText());
    // Both kinds of mark: users 1..5,000 are new, the rest are in the database.
    EXPECT_EQ(whole.MarkOfRow(0), kMarkNew);
    // User 10000 has the same name on both sides, but the database row was inserted with id and
    // name only, so the remaining figures do not match and the mark is "different".
    EXPECT_EQ(whole.MarkOfRow(kLargeUsers - 1), kMarkDifferent);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

// Three windows are opened one after another in the same running program, so anything an
// interrupted fill left behind would show up in the steps that follow.
TEST(ProgramDeviceUserFill, ClosingTheWindowOrChoosingAnotherTerminalMidFillLeavesNothingOfTheFirstListing) {
    FillFixture site;
    ASSERT_TRUE(site.Start());

    // Another terminal chosen while the rows of the large one are being added.
    int rowsWhenChosen = -1;
    std::vector<QStringList> afterSwitch;
    std::vector<QStringList> aMomentLater;
    site.driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        const QAbstractItemModel* model = window->List()->model();
        EXPECT_TRUE(window->SelectDevice(kLarge));
        // Returns as soon as the first rows are there, which puts the next choice in the middle of
        // the fill. The bounds on rowsWhenChosen below confirm that it really was.
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return model->rowCount() > 0; }, 30000));
        rowsWhenChosen = model->rowCount();
        EXPECT_TRUE(window->SelectDevice(kSmall));
        EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return !window->Logic().Filling(); }, 30000));
        afterSwitch = RowsOf(window->Logic());
        // Gives any leftover work of the large listing 300 ms to run; a late batch of its rows
        // would make the second snapshot differ from the first.
        ProgramDriver::Pump(300);
        aMomentLater = RowsOf(window->Logic());
        window->reject();
    });
    ASSERT_TRUE(site.driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(site.driver.WaitForModalSteps(60000));
    EXPECT_GT(rowsWhenChosen, 0);
    EXPECT_LT(rowsWhenChosen, kLargeUsers) << "the large listing was complete before the other was chosen";
    ASSERT_EQ(afterSwitch.size(), size_t(kSmallUsers));
    for (int r = 0; r < kSmallUsers; ++r) {
        EXPECT_EQ(afterSwitch[size_t(r)][CDeviceUserLogic::ColUserId].trimmed(), QString::number(20001 + r));
    }
    EXPECT_EQ(aMomentLater, afterSwitch) << "rows of the first listing came after the second";

    // The window closed while the rows are being added; the program goes on, and the window opened
    // again lists the terminal whole.
    int rowsWhenClosed = -1;
    // A QPointer turns null when its object is destroyed, so it can be tested after the window is
    // gone, where a plain pointer would dangle.
    QPointer<QWidget> closed;
    site.driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        closed = dialog;
        EXPECT_TRUE(window->SelectDevice(kLarge));
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return window->List()->model()->rowCount() > 0; }, 30000));
        rowsWhenClosed = window->List()->model()->rowCount();
        window->reject();
    });
    ASSERT_TRUE(site.driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(site.driver.WaitForModalSteps(60000));
    EXPECT_GT(rowsWhenClosed, 0);
    EXPECT_LT(rowsWhenClosed, kLargeUsers) << "the listing was complete before the window closed";
    // Runs the event loop so that a deletion still pending, or leftover work of the interrupted
    // fill, happens before the checks.
    ProgramDriver::Pump(300);
    EXPECT_TRUE(closed.isNull()) << "the window was not gone";
    EXPECT_FALSE(site.ProgressShown()) << "the listing's pop-up stayed after its window";

    int rowsAgain = -1;
    site.driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kLarge));
        // The count has to reach exactly 10,000: rows kept from the interrupted listing would
        // overshoot it, and a fill that did not start again would fall short.
        EXPECT_TRUE(ProgramDriver::WaitUntil(
            [&] { return window->List()->model()->rowCount() == kLargeUsers && !window->Logic().Filling(); },
            30000));
        rowsAgain = window->List()->model()->rowCount();
        window->reject();
    });
    ASSERT_TRUE(site.driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(site.driver.WaitForModalSteps(60000));
    EXPECT_EQ(rowsAgain, kLargeUsers);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

} // namespace deviceuserfilltest
