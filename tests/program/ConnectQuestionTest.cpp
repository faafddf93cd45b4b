// A question that a connection asks (the template format of a terminal that differs from the
// program's) waits with the device lock let go: the other users of the lock go on while the box is
// up, and the answer acts on the terminal the question named.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/ConnectionManager.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "terminal/TerminalWire.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/common/SessionHelpers.h"

#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr int kNewLogsTask = 169;

// A terminal with two users whose template format field holds `format` (0 native, else ISO).
uint16_t ListeningTerminal(TerminalSimulator& sim, uint32_t id, uint8_t format) {
    sim.addTerminal(id, 8);
    sim.with(id, [format](SimTerminal& t) {
        std::vector<uint8_t> fingerprint(48, 0);
        fingerprint[40] = format;
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT] = fingerprint;
        auto& users = t.state<portavia::sim::UserStore>().users;
        for (const uint32_t user : {1u, 2u}) {
            portavia::sim::putU32(users[user].header.data(), user);
        }
        return 0;
    });
    return sim.listenTcp();
}

TEST(ProgramConnectQuestion, TheFormatQuestionWaitsWithTheDeviceLockLetGo) {
    // An earlier run chose ISO templates and stored two terminals: 12 still keeps its native format,
    // 13 was converted. The download of 12's new logs connects it and asks the format question. While
    // that box waits, a background session takes the device lock and connects 13; the answer OK then
    // converts 12 (its users go), not the terminal the background session talked to.
    TerminalSimulator unconverted(registrytest::SimConfigWithSdkKeys());
    TerminalSimulator converted(registrytest::SimConfigWithSdkKeys());
    const uint16_t unconvertedPort = ListeningTerminal(unconverted, 12, 0);
    const uint16_t convertedPort = ListeningTerminal(converted, 13, 3);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(12, kFamilyTalonis, 8, unconvertedPort, kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(13, kFamilyTalonis, 8, convertedPort, kImageTerminalConnected));
        static const char kIso[] =
            "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES ('UseISOTemplate', '1')";
        ASSERT_EQ(DbExecute(TABLE_SERVEROPTION, kIso, int(sizeof kIso - 1)), kDbOk);
    }));
    ASSERT_EQ(theApp.UseISOTemplate, 1);

    QString question = LoadString(4537);
    question.replace(QStringLiteral("%u"), QStringLiteral("12"));
    bool asked = false;
    bool lockTaken = false;
    int backgroundConnect = -1;
    const auto recordEntry = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        recordEntry(entry);
        if (entry != QStringLiteral("message:") + question) {
            return;
        }
        asked = true;
        // A background user of the device lock, as the monitoring and the walks are; it gives up after
        // three seconds rather than wait for the box.
        lockTaken = DeviceLockFreeForOthers(std::chrono::seconds(3));
        if (lockTaken) {
            std::thread background([&] {
                CDeviceSession session(CDeviceSession::Background);
                CQuietConnect quiet;
                backgroundConnect = ConnectInSession(g_DeviceMap.Lookup(13));
            });
            background.join();
        }
    };

    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    driver.OnNextModal([](QWidget* dialog) {
        auto* select = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(select, nullptr);
        QTreeView* view = select->TreeView();
        const QModelIndex index = select->Tree().FindDevice(12);
        ASSERT_TRUE(index.isValid());
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        select->OkButton()->click();
    });
    driver.prompter.AnswerMessage(IDOK);
    ASSERT_TRUE(driver.ClickTask(kNewLogsTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    EXPECT_TRUE(asked) << driver.prompter.messages.join(u'|').toStdString();
    EXPECT_TRUE(lockTaken) << "the box waited with the device lock held";
    EXPECT_EQ(backgroundConnect, kConnectOk);
    EXPECT_TRUE(driver.prompter.Exhausted());
    const auto usersOn = [](TerminalSimulator& sim, uint32_t id) {
        return sim.with(id, [](SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.size(); });
    };
    const auto formatOf = [](TerminalSimulator& sim, uint32_t id) {
        return sim.with(id, [](SimTerminal& t) {
            return int(t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT].at(40));
        });
    };
    EXPECT_EQ(usersOn(unconverted, 12), 0u);
    EXPECT_NE(formatOf(unconverted, 12), 0);
    EXPECT_EQ(usersOn(converted, 13), 2u);
    EXPECT_EQ(formatOf(converted, 13), 3);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramConnectQuestion, ABusyReaderIsReportedWithTheDeviceLockLetGo) {
    // A Quillet Plus reader that an earlier run stored is busy with another job when the administrator
    // selects it in the device tree. The "busy" box waits with the device lock free for the background
    // sessions.
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(21, 16);
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun(
        [&] { ASSERT_TRUE(e2e::StoreLoopbackDevice(21, kFamilyQL2Reader, 16, port, kImagePlusConnected)); }));
    portavia::sim::Faults busy;
    busy.replyCodeFor[48] = 203; // the reader is busy with another job whenever it is connected
    sim.setFaults(busy);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));

    QString nodeText;
    for (const CTreeNode* node : driver.Frame().DevicePane()->Logic().DeviceTree().AllNodes()) {
        if (node->data == 21) {
            nodeText = node->text;
        }
    }
    ASSERT_FALSE(nodeText.isEmpty());
    bool asked = false;
    bool lockTaken = false;
    const auto recordEntry = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        recordEntry(entry);
        if (entry == QStringLiteral("message:") + LoadString(60189)) {
            asked = true;
            lockTaken = DeviceLockFreeForOthers(std::chrono::seconds(3));
        }
    };
    driver.prompter.AnswerMessage(IDOK);
    ASSERT_TRUE(driver.ClickDeviceNode(nodeText));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return asked; }, 10000))
        << driver.prompter.messages.join(u'|').toStdString();
    EXPECT_TRUE(lockTaken) << "the box waited with the device lock held";
    EXPECT_TRUE(driver.prompter.Exhausted());
    sim.setFaults({});
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
