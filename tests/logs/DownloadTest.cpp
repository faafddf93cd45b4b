// The log download against the simulators: terminals (plain and encrypted, on TCP and on one RS-485
// line), Quillet Plus readers, module readers on a line and on TCP; starting point, continuation,
// record filters, stops, failures and the device loop.
#include "LogTestSupport.h"

#include "core/db/DbDate.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "terminal/TerminalLogCommands.h"
#include "transport/Transports.h"
#include "tests/common/SessionHelpers.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace logtest;
using portavia::sim::LogStore;
using portavia::sim::makeLogRecord;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

namespace {

constexpr uint16_t kReadLogCommand = 18;
constexpr uint16_t kEnableCommand = 7;

uint32_t At(int day, int hour, int minute = 0, int second = 0) {
    return uint32_t(DeviceTimeOfFields(24, 3, day, hour, minute, second));
}

void AddTerminalLogs(TerminalSimulator& sim, uint32_t id,
                     const std::vector<portavia::sim::LogRecordBytes>& records, size_t blockSize = 32768) {
    sim.with(id, [&](SimTerminal& t) {
        LogStore& log = t.state<LogStore>();
        log.records.insert(log.records.end(), records.begin(), records.end());
        log.blockSize = blockSize;
        return 0;
    });
}

int Frames(const TerminalSimulator& sim, uint16_t command, int param = -1) {
    int n = 0;
    for (const auto& f : sim.frames()) {
        n += f.header.command == command && (param < 0 || f.header.param == param) ? 1 : 0;
    }
    return n;
}

uint32_t FirstReadStart(const TerminalSimulator& sim) {
    for (const auto& f : sim.frames()) {
        if (f.header.command == kReadLogCommand && f.header.param == 0) {
            return f.header.word1;
        }
    }
    return 0xFFFFFFFFu;
}

// A module log record.
portavia::sim::LogRecord ModuleLog(uint8_t event, uint8_t source, int day, int hour, int minute,
                                   uint32_t user) {
    portavia::sim::LogRecord r{};
    r[0] = event;
    r[1] = source;
    r[2] = 24;
    r[3] = 3;
    r[4] = uint8_t(day);
    r[5] = uint8_t(hour);
    r[6] = uint8_t(minute);
    r[7] = 0;
    for (int i = 0; i < 4; ++i) {
        r[size_t(8 + i)] = uint8_t(user >> (8 * i));
    }
    return r;
}

class LogDownload : public LogFixture {
  protected:
    // Rows stored for a device before the download.
    void Store(uint32_t device, int day, int hour, uint8_t event = 1, uint32_t user = 1,
               uint32_t source = 11) {
        LogEntry e;
        e.nEvent = event;
        e.nTNAEvent = 0;
        e.nTime = int32_t(At(day, hour));
        e.nUserID = user;
        e.nSource = source;
        e.nDeviceID = device;
        ASSERT_EQ(DbInsertReportRow(24, &e, 1, device), 0);
    }
    int Reads(const portavia::sim::ModuleSim& line) {
        int n = 0;
        for (const auto& r : const_cast<portavia::sim::ModuleSim&>(line).Requests()) {
            n += r.command == 61 ? 1 : 0;
        }
        return n;
    }
};

TEST_F(LogDownload, TerminalOnTcpPlainAndEncrypted) {
    for (bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        RawDb(MainPath(), false).Exec("DELETE FROM tb_reportslist");
        TerminalSimulator sim(SimKeys());
        const uint16_t port = sim.listenTcp();
        sim.addTerminal(3);
        CDeviceRecord* t = AddDevice(3, kFamilyTalonis, kLinkTcp, port);
        t->bPlus = encrypted ? 1 : 0;
        // Empty table: every log is read. A sub-device record is never stored, even as the last one.
        AddTerminalLogs(sim, 3,
                        {makeLogRecord(55, At(5, 8), 7, 2), makeLogRecord(39, At(6, 9), 8),
                         makeLogRecord(55, At(7, 9), 9, 0, 0, 44)});
        host.choose = {3};
        EXPECT_EQ(logic->DownloadNewLogs(), 1);
        EXPECT_EQ(FirstReadStart(sim), 0u);
        EXPECT_EQ(StoredRows(), (std::vector<std::string>{"3/55/7/11/2/2024-03-05 08:00:00",
                                                          "3/39/8/11/0/2024-03-06 09:00:00"}));
        EXPECT_GE(Frames(sim, kEnableCommand), 1); // enabled again after the read
        EXPECT_EQ(t->bSelected, 0);                // not scheduled: the choice is used up
        EXPECT_EQ(g_LogDataList.size(), 2u);       // the list was reloaded
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        ResetConnection();
        TQ_InitSDK();
    }
}

TEST_F(LogDownload, TerminalStartsAtTheNewestStoredLogUpToToday) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    Store(3, 10, 8);
    Store(3, 25, 8); // after today (the 20th): does not move the starting point
    Store(4, 15, 8); // another device
    AddTerminalLogs(
        sim, 3,
        {makeLogRecord(1, At(9, 8), 1), makeLogRecord(1, At(10, 8), 1), makeLogRecord(2, At(12, 8), 1)});
    host.choose = {3};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(FirstReadStart(sim), At(10, 8));
    EXPECT_EQ(StoredCount(), 4); // the 10th again is skipped by its key; the 12th is new
}

TEST_F(LogDownload, AFutureStartIsReplacedByTheStoredOne) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    Store(3, 10, 8);
    AddTerminalLogs(sim, 3, {makeLogRecord(2, At(12, 8), 1)});
    ConnectInSession(g_DeviceMap.Lookup(3));
    EXPECT_EQ(logic->DownloadTalonisLogs(3, int32_t(At(22, 12, 0, 1)), 0), 1);
    EXPECT_EQ(FirstReadStart(sim), At(10, 8));
    EXPECT_EQ(StoredCount(), 2);
}

TEST_F(LogDownload, TerminalContinuesAfterAFullBlockAndToleratesAGrownCount) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    std::vector<portavia::sim::LogRecordBytes> records;
    for (uint32_t i = 0; i < 40000; ++i) {
        records.push_back(makeLogRecord(1, At(1, 0) + i, i + 1));
    }
    AddTerminalLogs(sim, 3, records);
    // The count says 1; logs come in before the read.
    sim.setHandler(20, [](portavia::sim::CommandContext& ctx) { ctx.reply(0, 1); });
    host.choose = {3};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(Frames(sim, kReadLogCommand, 1), 1); // one continuation read after the block of 32768
    EXPECT_EQ(StoredCount(), 40000);
}

TEST_F(LogDownload, QuilletPlusReaderBlocksOf8192CarrySource12) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(5, 16);
    CDeviceRecord* r = AddDevice(5, kFamilyQL2Reader, kLinkTcp, port);
    r->bPlus = 1;
    std::vector<portavia::sim::LogRecordBytes> records;
    for (uint32_t i = 0; i < 10000; ++i) {
        records.push_back(makeLogRecord(55, At(2, 0) + i, i + 1));
    }
    AddTerminalLogs(sim, 5, records, 8192);
    host.choose = {5};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(Frames(sim, kReadLogCommand, 1), 1);
    EXPECT_EQ(StoredCount(), 10000);
    RawDb db(MainPath(), false);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nSource=12 AND nDeviceID=5"), "10000");

    // All logs again: the same source, nothing twice.
    host.choose = {5};
    EXPECT_EQ(logic->DownloadAllLogs(), 1);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nSource=12 AND nDeviceID=5"), "10000");
}

TEST_F(LogDownload, TwoTerminalsOnOneLineAllLogsSkipInvalidRecords) {
    TerminalSimulator sim(SimKeys());
    const std::string line = sim.openPty();
    sim.addTerminal(1);
    sim.addTerminal(2);
    for (uint32_t id : {1u, 2u}) {
        CDeviceRecord* t = AddDevice(id, kFamilyTalonis, kLinkSerial);
        t->nCommType = kLinkSerial;
        t->strComPort = QStringLiteral("COM5");
        t->nComPortNo = 4;
        SetSerialPortPath("COM5", line);
        AddTerminalLogs(
            sim, id, {makeLogRecord(0, At(3, 1), 1), makeLogRecord(4, 0, 1), makeLogRecord(4, At(3, 2), id)});
    }
    host.choose = {1, 2};
    EXPECT_EQ(logic->DownloadAllLogs(), 1);
    EXPECT_EQ(StoredRows(),
              (std::vector<std::string>{"1/4/1/11/0/2024-03-03 02:00:00", "2/4/2/11/0/2024-03-03 02:00:00"}));
    // Each device named with its place while it is connected and read, as for new logs; storing
    // progress only for the record kept (the third of three), and no 100 % that would take the
    // pop-up away before the next device.
    EXPECT_EQ(popups.texts, (std::vector<QString>{
                                QStringLiteral("장치[ID:1]에 연결하는 중입니다... (1/2)"),
                                QStringLiteral("장치[ID:1]에서 로그 정보를 읽는 중 (1/2)"),
                                QStringLiteral("장치[ID:2]에 연결하는 중입니다... (2/2)"),
                                QStringLiteral("장치[ID:2]에서 로그 정보를 읽는 중 (2/2)"),
                            }));
    EXPECT_EQ(popups.progress, (std::vector<int>{66, 66}));
    ClearSerialPortPaths();
}

TEST_F(LogDownload, ReadFailureAbortEndsTheDownloadAndEnablesTheTerminal) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    sim.addTerminal(4);
    AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    AddDevice(4, kFamilyTalonis, kLinkTcp, port);
    AddTerminalLogs(sim, 3, {makeLogRecord(1, At(3, 1), 1)});
    AddTerminalLogs(sim, 4, {makeLogRecord(1, At(3, 1), 1)});
    portavia::sim::Faults faults;
    faults.replyCodeFor[kReadLogCommand] = 1;
    sim.setFaults(faults);
    host.choose = {3, 4};
    prompter.AnswerMessage(IDRETRY);
    prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(logic->DownloadNewLogs(), 1); // an aborted read keeps a schedule: not a database failure
    EXPECT_EQ(Frames(sim, kReadLogCommand), 2);
    EXPECT_TRUE(prompter.asked.back().text.startsWith(
        QStringLiteral("장치[ID:3]에서 로그 정보를 읽는데 실패하였습니다\r\n")));
    EXPECT_GE(Frames(sim, kEnableCommand), 1);
    EXPECT_EQ(StoredCount(), 0);
    // The second terminal was not asked for its logs.
    int second = 0;
    for (const auto& f : sim.frames()) {
        second += f.header.command == kReadLogCommand && f.header.terminalId == 4 ? 1 : 0;
    }
    EXPECT_EQ(second, 0);
    // The status bar says what came of it: nothing stored, and the terminal that failed with why.
    EXPECT_TRUE(host.statusText.startsWith(
        QStringLiteral("새 로그 0건을 저장했습니다; 장치[ID:3]에서 로그 정보를 읽는데 실패하였습니다: ")))
        << host.statusText.toStdString();
    EXPECT_GT(host.statusText.size(), 45);
}

// All logs again from a terminal that answers and one that does not: the download ends with the
// count of new logs and names the device it could not reach; nothing new is still said.
TEST_F(LogDownload, TheEndOfADownloadSaysWhatWasStoredAndWhichDeviceFailed) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    AddDevice(9, kFamilyTalonis, kLinkTcp, 1); // nothing listens there
    AddTerminalLogs(sim, 3, {makeLogRecord(1, At(3, 1), 1), makeLogRecord(1, At(3, 2), 2)});
    host.choose = {3, 9};
    EXPECT_EQ(logic->DownloadAllLogs(), 1);
    EXPECT_EQ(logic->LastStoredCount(), 2);
    ASSERT_EQ(logic->LastFailures().size(), 1u);
    EXPECT_TRUE(logic->LastFailures()[0].startsWith(QStringLiteral("장치[ID:9]에 연결하지 못했습니다: ")));
    EXPECT_EQ(host.statusText, QStringLiteral("새 로그 2건을 저장했습니다; ") + logic->LastFailures()[0]);

    host.choose = {3};
    EXPECT_EQ(logic->DownloadAllLogs(), 1);
    EXPECT_EQ(host.statusText, QStringLiteral("새 로그 0건을 저장했습니다"));
}

TEST_F(LogDownload, BusyReaderEndsTheLoopAndTheRememberedDeviceComesBack) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    sim.addTerminal(6, 16);
    CDeviceRecord* t = AddDevice(3, kFamilyTalonis, kLinkTcp, port);
    AddDevice(6, kFamilyQL2Reader, kLinkTcp, port);
    ASSERT_EQ(ConnectInSession(t), kConnectOk);
    portavia::sim::Faults faults;
    faults.replyCodeFor[48] = 203; // the reader is busy with another job
    sim.setFaults(faults);
    host.choose = {6};
    prompter.AnswerMessage(IDOK);
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(prompter.asked.back().text, QStringLiteral("단말기가 다른 작업을 처리 중입니다"));
    EXPECT_EQ(InSession([] { return uint32_t{theApp.m_nCurrentRecordID}; }), 3u);
    EXPECT_FALSE(popups.Shown(2543)); // nothing reloaded
}

TEST_F(LogDownload, ACancelledDialogChangesNothing) {
    host.answer = 0;
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(logic->IsScheduled(), 0);
    EXPECT_TRUE(popups.status.empty());
    EXPECT_EQ(host.rowChanges, 0);
}

// Module readers: newest first in growing chunks; known records stop a new-logs download.
TEST_F(LogDownload, ModuleReaderStopsAtEightKnownRecordsAllLogsReadsEverything) {
    auto line = portavia::sim::ModuleSim::CreatePty(115200, false);
    line->AddModule(7, true);
    portavia::sim::ModuleRulesSim rules(*line);
    rules.With([](portavia::sim::ModuleRulesSim& r) {
        auto& m = r.State(7);
        for (int i = 0; i < 40; ++i) {
            m.log.push_back(ModuleLog(55, uint8_t(i % 11), 1 + i / 24, i % 24, 0, uint32_t(100 + i)));
        }
        // Fields no clock holds: skipped.
        m.log.push_back(ModuleLog(55, 1, 32, 0, 0, 999));
        m.log.push_back(ModuleLog(55, 1, 3, 25, 0, 999));
        return 0;
    });
    CDeviceRecord* reader = AddDevice(7, kFamilyModuleReader, kLinkSerial);
    reader->strComPort = QStringLiteral("COM6");
    reader->nComPortNo = 5;
    SetSerialPortPath("COM6", line->SlavePath());
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    // Everything but record 5 (an older gap) and the 10 newest is stored.
    EXPECT_EQ(logic->DownloadQuilletLogsAll(7), 1);
    ASSERT_EQ(StoredCount(), 40);
    RawDb(MainPath(), false).Exec("DELETE FROM tb_reportslist WHERE nUserID=105 OR nUserID>=130");
    ASSERT_EQ(StoredCount(), 29);
    line->ClearRequests();

    EXPECT_EQ(logic->DownloadQuilletLogs(7), 1);
    EXPECT_EQ(StoredCount(), 39); // the gap stays: 8 known records stopped the read
    EXPECT_EQ(Reads(*line), 2);   // chunks of 16 and 32

    EXPECT_EQ(logic->DownloadQuilletLogsAll(7), 1);
    EXPECT_EQ(StoredCount(), 40);
    RawDb db(MainPath(), false);
    EXPECT_EQ(db.Value("SELECT COUNT(DISTINCT nSource) FROM tb_reportslist"), "11"); // their own 0-10
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nTNAEvent<>255"), "0");
    ClearSerialPortPaths();
}

TEST_F(LogDownload, ModuleReaderOnASlowTcpLinkReadsSixteenAtATime) {
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(8, true);
    portavia::sim::ModuleRulesSim rules(*line);
    rules.With([](portavia::sim::ModuleRulesSim& r) {
        for (int i = 0; i < 40; ++i) {
            r.State(8).log.push_back(ModuleLog(39, 8, 4, i % 24, i / 24, uint32_t(i + 1)));
        }
        return 0;
    });
    CDeviceRecord* reader = AddDevice(8, kFamilyModuleReader, kLinkTcp, uint16_t(line->Port()));
    reader->bHasParent = 10; // behind a controller: the slow link
    host.choose = {8};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(StoredCount(), 40);
    EXPECT_EQ(Reads(*line), 3); // 16, 16, 8
}

// Inserts that fail after some rows: 2188, the blocks committed before stay, and the next download
// completes without duplicates.
TEST_F(LogDownload, InsertFailureKeepsCommittedBlocks) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(5, 16);
    AddDevice(5, kFamilyQL2Reader, kLinkTcp, port)->bPlus = 1;
    std::vector<portavia::sim::LogRecordBytes> records;
    for (uint32_t i = 0; i < 9000; ++i) {
        records.push_back(makeLogRecord(55, At(2, 0) + i, i + 1));
    }
    AddTerminalLogs(sim, 5, records, 8192);
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER fail_after BEFORE INSERT ON tb_reportslist WHEN (SELECT COUNT(*) FROM "
              "tb_reportslist) >= 8500 BEGIN SELECT RAISE(ABORT, 'full'); END");
    host.choose = {5};
    EXPECT_EQ(logic->DownloadNewLogs(), 0); // a database failure: a schedule would stop
    EXPECT_TRUE(popups.Shown(2188));
    EXPECT_EQ(StoredCount(), 8192); // the first block
    RawDb(MainPath(), false).Exec("DROP TRIGGER fail_after");
    host.choose = {5};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(StoredCount(), 9000);
}

// A block that the database refuses as a whole: another connection holds the write lock beyond the
// busy wait, or the disk is full. The download stores nothing of it (no row ahead of an earlier one),
// names the database's cause, and the next download of new logs stores every log exactly once.
TEST_F(LogDownload, ABlockTheDatabaseRefusesIsStoredWholeByTheNextDownload) {
    for (const bool locked : {true, false}) {
        SCOPED_TRACE(locked ? "locked by another connection" : "disk full");
        {
            RawDb db(MainPath(), false);
            db.Exec("DELETE FROM tb_reportslist");
            db.Exec("VACUUM"); // no free pages left for the inserts to reuse
        }
        TerminalSimulator sim(SimKeys());
        const uint16_t port = sim.listenTcp();
        sim.addTerminal(3);
        AddDevice(3, kFamilyTalonis, kLinkTcp, port);
        std::vector<portavia::sim::LogRecordBytes> records;
        for (uint32_t i = 0; i < 40000; ++i) {
            records.push_back(makeLogRecord(1, At(1, 0) + i, i + 1));
        }
        AddTerminalLogs(sim, 3, records);

        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool release = false;
        std::thread holder;
        sqlite3* db = g_MainDatabase.Handle();
        if (locked) {
            // Held longer than two busy waits unless released earlier.
            holder = std::thread([&] {
                RawDb other(MainPath(), false);
                other.Exec("BEGIN IMMEDIATE");
                std::unique_lock<std::mutex> lock(mutex);
                held = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(12), [&] { return release; });
                other.Exec("ROLLBACK");
            });
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return held; });
        } else {
            const std::string pages = RawDb(MainPath(), false).Value("PRAGMA page_count");
            ASSERT_EQ(sqlite3_exec(db,
                                   ("PRAGMA max_page_count=" + std::to_string(std::stoi(pages) + 50)).c_str(),
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
        }
        host.choose = {3};
        EXPECT_EQ(logic->DownloadNewLogs(), 0);
        if (locked) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                release = true;
            }
            changed.notify_all();
            holder.join();
        } else {
            sqlite3_exec(db, "PRAGMA max_page_count=1073741823", nullptr, nullptr, nullptr);
        }
        EXPECT_EQ(StoredCount(), 0);
        const QString cause =
            locked ? QStringLiteral("database is locked") : QStringLiteral("database or disk is full");
        EXPECT_EQ(host.statusText,
                  QStringLiteral("새 로그 0건을 저장했습니다; [ID:3] 자료를 갱신하는데 실패하였습니다: ") +
                      cause);

        host.choose = {3};
        EXPECT_EQ(logic->DownloadNewLogs(), 1);
        EXPECT_EQ(StoredCount(), 40000);
        EXPECT_EQ(RawDb(MainPath(), false).Value("SELECT COUNT(DISTINCT strUniqueKey) FROM tb_reportslist"),
                  "40000");
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        ResetConnection();
        TQ_InitSDK();
    }
}

} // namespace
