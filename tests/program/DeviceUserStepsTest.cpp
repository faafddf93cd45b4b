// The device-user window ("장치별 사용자 관리") of the program as it ships, against a terminal that an
// earlier run stored and that fails in the middle of the window's work: it takes the connect and then
// never answers the listing, or falls silent or drops its link in the middle of an import or a
// deletion. Each device call runs in a device step, so the window keeps answering (a timer on its
// thread measures the longest pause), the failure is told when the time-out ends, and the database
// holds only users read whole.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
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
#include "tests/common/LoopGapWatch.h"
#include "tests/common/RawDb.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace deviceuserstepstest {

using e2e::Measured;
using e2e::MeasureOnWindowThread;
using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminal = 16;
constexpr int kDeviceUsersTask = 175;
constexpr int kUsers = 5;
constexpr uint16_t kUserFiguresCommand = 35;
constexpr uint16_t kDeleteUserCommand = 33;
constexpr qint64 kReplyTimeoutMs = 4000;
constexpr int kListingText = 2589;
constexpr int kReadFailedText = 2198;

using Rows = std::vector<std::vector<std::string>>;

// An earlier run stored a terminal that holds users 1..userCount ("user<id>", one finger each); the
// program is started, loaded and shows the user view.
void StartWithAFilledTerminal(TerminalSimulator& sim, ProgramDriver& driver, uint32_t userCount = kUsers) {
    sim.addTerminal(kTerminal, 8);
    sim.with(kTerminal, [userCount](SimTerminal& t) {
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT] = std::vector<uint8_t>(48, 0);
        auto& users = t.state<portavia::sim::UserStore>().users;
        for (uint32_t id = 1; id <= userCount; ++id) {
            TQUserHeaderEx h{};
            h.base.userId = id;
            h.base.adminLevel = 241;
            h.base.securityLevel = 260;
            h.base.accessGroups = 0xFFFFFFFFu;
            h.base.fingerCount = 1;
            std::snprintf(h.base.name, sizeof h.base.name, "user%u", id);
            std::memcpy(users[id].header.data(), &h, sizeof h);
            users[id].templates = std::vector<uint8_t>(768, uint8_t(id));
        }
        return 0;
    });
    const uint16_t port = sim.listenTcp();
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kTerminal, kFamilyTalonis, 8, port, kImageTerminalConnected));
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
}

std::vector<uint32_t> TerminalUserIds(TerminalSimulator& sim) {
    return sim.with(kTerminal, [](SimTerminal& t) {
        std::vector<uint32_t> ids;
        for (const auto& [id, user] : t.state<portavia::sim::UserStore>().users) {
            ids.push_back(id);
        }
        return ids;
    });
}

QString TerminalErrorText(int code) {
    return LoadString(GetTQErrorStringId(code, true));
}

void Heal(TerminalSimulator& sim);

TEST(ProgramDeviceUserSteps, AListingThatFallsSilentKeepsTheWindowAnsweringAndIsTold) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));
    // The terminal takes the connect and then never answers the count of its users.
    sim.with(kTerminal, [](SimTerminal& t) { return t.silentFor.insert(kUserFiguresCommand).second; });

    Measured choose;
    QString busyMidway;
    QString failedLine;
    int traced = 0;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        ProgramDriver::Pump(200); // the window's first paint
        traced = int(driver.trace.size());
        QElapsedTimer since;
        since.start();
        choose = MeasureOnWindowThread([&] { EXPECT_TRUE(window->SelectDevice(kTerminal)); },
                                       [&] {
                                           // Half-way through the wait: what the window shows.
                                           if (busyMidway.isNull() && since.elapsed() > kReplyTimeoutMs / 2) {
                                               busyMidway = window->BusyLine()->text();
                                               driver.Screenshot(window,
                                                                 QStringLiteral("device-users-listing-busy"));
                                           }
                                       });
        ProgramDriver::Pump(100);
        driver.Screenshot(window, QStringLiteral("device-users-listing-failed"));
        EXPECT_EQ(window->List()->model()->rowCount(), 0);
        // The window itself says what failed beside its empty list.
        failedLine = window->BusyLine()->text();
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    std::fprintf(stderr, "device-user listing, silent terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(choose.ms), static_cast<long long>(choose.gapMs));

    EXPECT_GT(choose.ms, kReplyTimeoutMs / 2) << "the terminal was asked";
    EXPECT_LT(choose.gapMs, kLoopGapLimitMs)
        << "the window thread stood still while the listing was waited for";
    EXPECT_EQ(busyMidway, LoadString(kListingText));
    EXPECT_EQ(failedLine,
              LoadString(kReadFailedText) + QStringLiteral(": ") + TerminalErrorText(TQ_ERR_RECEIVE));
    const QStringList shown = driver.trace.mid(traced);
    EXPECT_TRUE(shown.contains(QStringLiteral("status:") + TerminalErrorText(TQ_ERR_RECEIVE)))
        << shown.join(u'|').toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramDeviceUserSteps, AListingWhoseLinkDropsIsReadAgainOverAFreshLink) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));
    // The terminal takes the connect (a new link: its status and the blocks read again, 7 packets) and
    // answers the count of its users; then its link closes.
    portavia::sim::Faults drop;
    drop.closeAfterPackets = 8;
    sim.setFaults(drop);

    int rowsAtFailure = -1;
    QString failedLine;
    int rowsAgain = -1;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        rowsAtFailure = window->List()->model()->rowCount();
        failedLine = window->BusyLine()->text();
        // The terminal is back: choosing it again lists it.
        sim.setFaults({});
        EXPECT_TRUE(window->SelectDevice(0));
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        rowsAgain = window->List()->model()->rowCount();
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    EXPECT_EQ(rowsAtFailure, 0);
    EXPECT_EQ(failedLine,
              LoadString(kReadFailedText) + QStringLiteral(": ") + TerminalErrorText(TQ_ERR_RECEIVE));
    EXPECT_EQ(rowsAgain, kUsers) << "the terminal was not read again over a fresh link";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Every link the terminal takes closes inside the connect (its encryption block never comes). The
// question about the failed read, answered Retry, connects again; a connect made again while that
// question closes asks nothing: the window gets its failure, with questions the user answered only.
TEST(ProgramDeviceUserSteps, ATerminalThatDropsEveryLinkInItsConnectEndsWithTheQuestionsAnswered) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));
    portavia::sim::Faults drop;
    drop.closeAfterPackets = 4;
    sim.setFaults(drop);
    driver.prompter.AnswerMessage(IDRETRY);
    driver.prompter.AnswerMessage(IDRETRY);

    int rows = -1;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        window->SelectDevice(kTerminal);
        rows = window->List()->model()->rowCount();
        sim.setFaults({});
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    EXPECT_EQ(rows, 0);
    EXPECT_LE(driver.prompter.messages.size(), 4) << driver.prompter.messages.join(u'|').toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramDeviceUserSteps, ClosingTheWindowConnectsTheSilentDeviceOfBeforeWithTheWindowAnswering) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));
    // The terminal is the device chosen in the device pane when the window opens.
    const CDeviceRecord* record = g_DeviceMap.Lookup(int(kTerminal));
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(driver.ClickDeviceNode(record->strName));
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().nDeviceID == kTerminal; }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));

    // It falls silent while the window is open; closing the window connects it again.
    driver.OnNextModal([&](QWidget* dialog) {
        sim.with(kTerminal, [](SimTerminal& t) { return t.answersLeft = 0; });
        qobject_cast<QDialog*>(dialog)->reject();
    });
    const Measured task = MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickTask(kDeviceUsersTask)); });
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    std::fprintf(stderr,
                 "device-user window closed, silent terminal of before: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(task.ms), static_cast<long long>(task.gapMs));

    EXPECT_GT(task.ms, kReplyTimeoutMs / 2) << "the terminal was connected again";
    EXPECT_LT(task.gapMs, kLoopGapLimitMs)
        << "the window thread stood still while the terminal was waited for";
    Heal(sim);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Many users, each read in a step of its own that ends within milliseconds: the window is served
// between them too.
TEST(ProgramDeviceUserSteps, AnImportOfManyUsersKeepsTheWindowAnswering) {
    constexpr int kMany = 300;
    constexpr int kMomentMs = 5; // the whole import: a second and a half at least
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver, kMany));

    Measured import;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return window->List()->model()->rowCount() == kMany; }));
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1247"))); // check all
        // The terminal takes a moment for each user, as a real one does.
        portavia::sim::Faults moment;
        moment.replyDelayMs = kMomentMs;
        sim.setFaults(moment);
        const auto click = [&] { EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1489"))); };
        import = MeasureOnWindowThread(click);
        window->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    std::fprintf(stderr, "device-user import of %d users: %lld ms, longest pause %lld ms\n", kMany,
                 static_cast<long long>(import.ms), static_cast<long long>(import.gapMs));

    EXPECT_GT(import.ms, kMany * kMomentMs) << "each user was read";
    // Held for the import as a whole, the window would stand still for all of it.
    EXPECT_LT(import.gapMs, LoopGapLimitFor(import.ms))
        << "the window thread stood still between the users' steps";
    EXPECT_EQ(RawDb(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false)
                  .Rows("SELECT COUNT(*) FROM tb_userinfo"),
              (Rows{{std::to_string(kMany)}}));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Another program reads the user database while users are imported (a second connection with a
// read transaction open): the import's commit waits until that reader lets go, and the window goes on
// painting meanwhile. The users are stored once it has.
TEST(ProgramDeviceUserSteps, AnImportWhoseCommitWaitsForAnotherReaderKeepsTheWindowAnswering) {
    constexpr int kReaderHoldsMs = 2500; // within the database's busy time-out of 5 s
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));
    const QString path = GetProgramFilePath(QStringLiteral("PortaviaData.mdb"));

    Measured import;
    Rows storedWhileHeld;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return window->List()->model()->rowCount() == kUsers; }));
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1247"))); // check all
        RawDb reader(path, false);
        reader.Exec("BEGIN; SELECT COUNT(*) FROM tb_userinfo");
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kReaderHoldsMs));
            storedWhileHeld = reader.Rows("SELECT COUNT(*) FROM tb_userinfo");
            reader.Exec("COMMIT");
        });
        import = MeasureOnWindowThread([&] { EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1489")));
    });
    letGo.join();
    window->reject();
});
ASSERT_TRUE(driver.ClickTask(kDeviceUsersTask));
ASSERT_TRUE(driver.WaitForModalSteps(60000));
std::fprintf(stderr, "device-user import beside a reader: %lld ms, longest pause %lld ms\n",
             static_cast<long long>(import.ms), static_cast<long long>(import.gapMs));

EXPECT_EQ(storedWhileHeld, (Rows{{"0"}})) << "nothing is committed while the reader holds the file";
EXPECT_GT(import.ms, kReaderHoldsMs / 2) << "the commit waited for the reader";
EXPECT_LT(import.gapMs, kLoopGapLimitMs) << "the window thread stood still while the commit waited";
EXPECT_EQ(RawDb(path, false).Rows("SELECT nUserID, strUserName FROM tb_userinfo ORDER BY nUserID"),
          (Rows{{"1", "user1"}, {"2", "user2"}, {"3", "user3"}, {"4", "user4"}, {"5", "user5"}}));
EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// How the terminal fails in the middle of a batch.
struct MidBatchFault {
    const char* name;
    // Set once the users are listed: the terminal answers a few more requests, then fails.
    std::function<void(TerminalSimulator&)> apply;
    // The code of the failed call, whose text the box gives.
    int code;
    bool waitsForTheTimeout;
};

void PrintTo(const MidBatchFault& fault, std::ostream* os) {
    *os << fault.name;
}

// The terminal answers `requests` more requests and then none.
std::function<void(TerminalSimulator&)> FallsSilentAfter(int requests) {
    return [requests](TerminalSimulator& sim) {
        sim.with(kTerminal, [requests](SimTerminal& t) { return t.answersLeft = requests; });
    };
}

// The terminal answers `command` `times` more times and then no more; it answers everything else.
std::function<void(TerminalSimulator&)> StopsAnsweringAfter(uint16_t command, int times) {
    return [command, times](TerminalSimulator& sim) {
        sim.with(kTerminal, [command, times](SimTerminal& t) { return t.answersLeftFor[command] = times; });
    };
}

// The terminal's link closes once it has sent `packets` more packets.
std::function<void(TerminalSimulator&)> DropsTheLinkAfter(int packets) {
    return [packets](TerminalSimulator& sim) {
        portavia::sim::Faults faults;
        faults.closeAfterPackets = packets;
        sim.setFaults(faults);
    };
}

void Heal(TerminalSimulator& sim) {
    sim.setFaults({});
    sim.with(kTerminal, [](SimTerminal& t) {
        t.answersLeftFor.clear();
        return t.answersLeft = -1;
    });
}

// Opens the window, lists the terminal, checks every row, applies the fault and clicks the button;
// at the first failure box the terminal is healed, so that the window reads it again afterwards. The
// prompter answers from the queue the test filled (Abort at the failure by default).
struct BatchRun {
    Measured click;
    QStringList boxes;
    Rows storedAtFailure;
    int rowsAfter = -1;
    QStringList marksAfter;
};

BatchRun RunBatchWithAFault(ProgramDriver& driver, TerminalSimulator& sim, const MidBatchFault& fault,
                            const QString& button, int failureBox) {
    BatchRun run;
    const auto recordEntry = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        recordEntry(entry);
        if (!entry.startsWith(QStringLiteral("message:"))) {
            return;
        }
        run.boxes << entry.mid(8);
        if (run.boxes.size() == failureBox) {
            run.storedAtFailure = RawDb(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false)
                                      .Rows("SELECT nUserID FROM tb_userinfo ORDER BY nUserID");
            Heal(sim);
        }
    };
    driver.OnNextModal([&](QWidget* dialog) {
        auto* window = qobject_cast<CDeviceUserDlg*>(dialog);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->SelectDevice(kTerminal));
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return window->List()->model()->rowCount() == kUsers; }));
        EXPECT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1247"))); // check all
        fault.apply(sim);
        bool shot = false;
        QElapsedTimer since;
        since.start();
        run.click = MeasureOnWindowThread(
            [&] { EXPECT_TRUE(ProgramDriver::ClickButton(dialog, button)); },
            [&] {
                if (!shot && fault.waitsForTheTimeout && since.elapsed() > kReplyTimeoutMs / 2) {
                    shot = true;
                    driver.Screenshot(window, QStringLiteral("device-users-%1-busy").arg(fault.name));
                }
            });
        driver.Screenshot(window, QStringLiteral("device-users-%1-after").arg(fault.name));
        run.rowsAfter = window->List()->model()->rowCount();
        for (int r = 0; r < run.rowsAfter; ++r) {
            run.marksAfter << window->List()->model()->index(r, CDeviceUserLogic::ColMark).data().toString();
        }
        window->reject();
    });
    EXPECT_TRUE(driver.ClickTask(kDeviceUsersTask));
    EXPECT_TRUE(driver.WaitForModalSteps(60000));
    driver.prompter.record = recordEntry;
    return run;
}

const MidBatchFault kImportFaults[] = {
    // The disable and users 1 and 2 are answered; the read of user 3 is not.
    {"import-silent", FallsSilentAfter(3), TQ_ERR_RECEIVE, true},
    // The link closes after the replies to the disable and to users 1 and 2.
    {"import-dropped", DropsTheLinkAfter(3), TQ_ERR_RECEIVE, false},
};

class ProgramDeviceUserImportSteps : public ::testing::TestWithParam<MidBatchFault> {};

TEST_P(ProgramDeviceUserImportSteps, AFailureInTheMiddleIsToldAndOnlyWholeUsersAreStored) {
    const MidBatchFault& fault = GetParam();
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));

    const BatchRun run = RunBatchWithAFault(driver, sim, fault, QStringLiteral("1489"), 1);
    std::fprintf(stderr, "device-user import, %s: %lld ms, longest pause %lld ms\n", fault.name,
                 static_cast<long long>(run.click.ms), static_cast<long long>(run.click.gapMs));

    // Abort at the failed read of user 3, with users 1 and 2 committed.
    ASSERT_FALSE(run.boxes.isEmpty()) << "the failure was not told";
    EXPECT_EQ(run.boxes[0].toStdString(),
              (QStringLiteral("사용자[ID:3]의 첫번째 지문데이터를 읽는데 실패하였습니다\r\n") +
               TerminalErrorText(fault.code))
                  .toStdString());
    EXPECT_EQ(run.storedAtFailure, (Rows{{"1"}, {"2"}}));
    EXPECT_LT(run.click.gapMs, kLoopGapLimitMs) << "the window thread stood still during the import";
    if (fault.waitsForTheTimeout) {
        EXPECT_GT(run.click.ms, kReplyTimeoutMs / 2) << "the terminal was waited for";
    }
    // The database holds users 1 and 2 whole (name, one template stored as counted), nothing of the others.
    RawDb db(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(db.Rows("SELECT nUserID, strUserName, nTemplateNum FROM tb_userinfo ORDER BY nUserID"),
              (Rows{{"1", "user1", "1"}, {"2", "user2", "1"}}));
    EXPECT_EQ(
        db.Rows("SELECT nUserID, (template1 <> '') + (template2 <> '') FROM tb_template ORDER BY nUserID"),
        (Rows{{"1", "1"}, {"2", "1"}}));
    // The window read the terminal again: users 1 and 2 are in the database, the others new.
    EXPECT_EQ(run.rowsAfter, kUsers);
    EXPECT_EQ(run.marksAfter.count(QString()), kUsers - 2) << run.marksAfter.join(u'|').toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramDeviceUserImportSteps, ::testing::ValuesIn(kImportFaults),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

const MidBatchFault kDeleteFaults[] = {
    // The deletions of users 1 and 2 are answered, user 3's is not (the terminal's locks are).
    {"delete-silent", StopsAnsweringAfter(kDeleteUserCommand, 2), TQ_ERR_RECEIVE, true},
    // The link closes after the deletion of user 2.
    {"delete-dropped", DropsTheLinkAfter(5), TQ_ERR_SEND, false},
};

class ProgramDeviceUserDeleteSteps : public ::testing::TestWithParam<MidBatchFault> {};

TEST_P(ProgramDeviceUserDeleteSteps, AFailureInTheMiddleIsToldAndTheRestStaysOnTheTerminal) {
    const MidBatchFault& fault = GetParam();
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithAFilledTerminal(sim, driver));

    driver.prompter.AnswerMessage(IDYES); // "선택된 사용자를 제거하시겠습니까?"
    const BatchRun run = RunBatchWithAFault(driver, sim, fault, QStringLiteral("1014"), 2);
    std::fprintf(stderr, "device-user deletion, %s: %lld ms, longest pause %lld ms\n", fault.name,
                 static_cast<long long>(run.click.ms), static_cast<long long>(run.click.gapMs));

    // Abort at user 3, which the terminal could not be made to delete.
    ASSERT_EQ(run.boxes.size(), 2) << run.boxes.join(u'|').toStdString();
    EXPECT_TRUE(
        run.boxes[1].startsWith(QString(LoadString(2019)).replace(QStringLiteral("%u"), QStringLiteral("3")) +
                                QStringLiteral("\r\n") + TerminalErrorText(fault.code)))
        << run.boxes[1].toStdString();
    EXPECT_LT(run.click.gapMs, kLoopGapLimitMs) << "the window thread stood still during the deletion";
    if (fault.waitsForTheTimeout) {
        EXPECT_GT(run.click.ms, kReplyTimeoutMs / 2) << "the terminal was waited for";
    }
    EXPECT_EQ(TerminalUserIds(sim), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(run.rowsAfter, 3) << "the window read the terminal again";
    EXPECT_TRUE(RawDb(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false)
                    .Rows("SELECT nUserID FROM tb_userinfo")
                    .empty());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramDeviceUserDeleteSteps, ::testing::ValuesIn(kDeleteFaults),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

} // namespace deviceuserstepstest
