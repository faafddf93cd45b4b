// The device-user window ("장치별 사용자 관리") driven through its buttons: a deletion that the terminal
// refuses and an import whose read fails are reported with an Abort/Retry/Ignore that waits with the
// device lock let go (and, for the import, with the users imported before it committed), so that the
// monitoring and the walks go on while the administrator decides.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "terminal/TerminalWire.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/common/RawDb.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminal = 14;
constexpr int kDeviceUsersTask = 175;
constexpr uint16_t kDeleteUserCommand = 33;
constexpr int kCannotDeleteUserText = 2019;

// An earlier run stored a terminal that holds users 1 and 2; the program is started and loaded.
void StartWithATerminalHoldingTwoUsers(TerminalSimulator& sim, ProgramDriver& driver) {
    sim.addTerminal(kTerminal, 8);
    sim.with(kTerminal, [](SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT] = std::vector<uint8_t>(48, 0);
        auto& users = t.state<portavia::sim::UserStore>().users;
        for (const uint32_t user : {1u, 2u}) {
            portavia::sim::putU32(users[user].header.data(), user);
        }
        return 0;
    });
    const uint16_t port = sim.listenTcp();
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminal, kFamilyTalonis, 8, port, kImageTerminalConnected));
    }));
}

TEST(ProgramDeviceUsers, ARefusedDeletionAsksWithTheDeviceLockLetGo) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithATerminalHoldingTwoUsers(sim, driver));

    // The first box is the question whether to delete; the second reports the refusal.
    int boxes = 0;
    bool lockFreeAtRefusal = false;
    const auto recordEntry = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        recordEntry(entry);
        if (entry.startsWith(QStringLiteral("message:")) && ++boxes == 2) {
            lockFreeAtRefusal = DeviceLockFreeForOthers(std::chrono::seconds(3));
        }
    };
    driver.prompter.AnswerMessage(IDYES);
    driver.prompter.AnswerMessage(IDABORT);

    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    int listed = -1;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        ProgramDriver::WaitUntil([&] { return window->List()->model()->rowCount() == 2; });
        listed = window->List()->model()->rowCount();
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1247"))); // check all
        portavia::sim::Faults refuse;
        refuse.replyCodeFor[kDeleteUserCommand] = 100;
        sim.setFaults(refuse);
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1014"))); // delete the checked users
        sim.setFaults({});
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    EXPECT_EQ(listed, 2);
    ASSERT_EQ(boxes, 2) << driver.prompter.messages.join(u'|').toStdString();
    // "Cannot delete user 1" and the terminal's error: the first checked user, refused.
    EXPECT_TRUE(driver.prompter.messages.value(1).startsWith(
        QString(LoadString(kCannotDeleteUserText)).replace(QStringLiteral("%u"), QStringLiteral("1"))))
        << driver.prompter.messages.value(1).toStdString();
    EXPECT_TRUE(lockFreeAtRefusal) << "the box waited with the device lock held";
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(
        sim.with(kTerminal, [](SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.size(); }),
        2u);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramDeviceUsers, AFailedReadDuringTheImportAsksWithTheImportedUsersCommitted) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithATerminalHoldingTwoUsers(sim, driver));

    // The read of user 2 fails: at its box another thread can take the device lock, and another
    // connection to the database file finds user 1 stored.
    int boxes = 0;
    bool lockFreeAtBox = false;
    std::vector<std::vector<std::string>> storedAtBox;
    const auto recordEntry = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        recordEntry(entry);
        if (entry.startsWith(QStringLiteral("message:")) && ++boxes == 1) {
            lockFreeAtBox = DeviceLockFreeForOthers(std::chrono::seconds(3));
            storedAtBox = RawDb(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false)
                              .Rows("SELECT nUserID FROM tb_userinfo ORDER BY nUserID");
        }
    };
    driver.prompter.AnswerMessage(IDABORT);

    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return window->List()->model()->rowCount() == 2; }));
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1247"))); // check all
        // User 2 is gone from the terminal when the import reads it.
        sim.with(kTerminal,
                 [](SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.erase(2); });
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1489"))); // import the checked users
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    ASSERT_EQ(boxes, 1) << driver.prompter.messages.join(u'|').toStdString();
    EXPECT_TRUE(driver.prompter.messages.value(0).startsWith(
        QStringLiteral("사용자[ID:2]의 첫번째 지문데이터를 읽는데 실패하였습니다\r\n")))
        << driver.prompter.messages.value(0).toStdString();
    EXPECT_TRUE(lockFreeAtBox) << "the box waited with the device lock held";
    EXPECT_EQ(storedAtBox, (std::vector<std::vector<std::string>>{{"1"}})) << "user 1 was not committed";
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
