// The log download over the other links of a terminal: a virtual terminal's folder on a USB memory
// stick and the server program's relay; and links that drop in the middle of a download.
#include "LogTestSupport.h"

#include "core/ConfigCaches.h"
#include "core/app/RemovableMounts.h"
#include "module/ModuleLogFill.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalLogCommands.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "tests/sdk/vt_logs/VtTerminalSide.h"
#include "tests/common/SessionHelpers.h"

using namespace logtest;
using portavia::sim::TerminalSimulator;

namespace {

constexpr uint16_t kLinkReadLogCommand = 18;
constexpr uint16_t kLinkLogCountCommand = 20;

int32_t LinkAt(int day, int hour, int second = 0) {
    return int32_t(DeviceTimeOfFields(24, 3, day, hour, 0, second));
}

std::vector<portavia::sim::LogRecordBytes> LinkTerminalLogs(uint32_t n, int day) {
    std::vector<portavia::sim::LogRecordBytes> records;
    records.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        records.push_back(portavia::sim::makeLogRecord(55, uint32_t(LinkAt(day, 0, 0) + int32_t(i)), i + 1));
    }
    return records;
}

void LinkPutLogs(TerminalSimulator& sim, uint32_t id,
                 const std::vector<portavia::sim::LogRecordBytes>& records) {
    sim.with(id, [&](portavia::sim::SimTerminal& t) {
        auto& log = t.state<portavia::sim::LogStore>();
        log.records = records;
        return 0;
    });
}

class LogDownloadLinks : public LogFixture {
  protected:
    int Distinct() {
        RawDb db(MainPath(), false);
        return std::stoi(db.Value("SELECT COUNT(DISTINCT strUniqueKey) FROM tb_reportslist"));
    }
};

// A virtual terminal holds fewer logs than a block: the read still has room for a whole block.
TEST_F(LogDownloadLinks, VirtualTerminalFolderWithFewerLogsThanABlock) {
    vtside::UseTestKey();
    vtside::Stick stick;
    const std::string folder = stick.Folder(12);
    std::vector<uint8_t> sysinfo(kSysInfoBlockSize);
    std::memcpy(sysinfo.data() + kSysInfoModelOffset, "Talonis TQR", 11);
    std::memcpy(sysinfo.data() + kSysInfoFirmwareOffset, "1.42", 4);
    vtside::WriteFile(folder + "/db/sysinfo", sysinfo);
    std::vector<TQLogRecord> records;
    for (int i = 0; i < 500; ++i) {
        records.push_back(vtside::Record(uint32_t(i + 1), LinkAt(4, 8, i), 39, uint16_t(i % 3)));
    }
    vtside::WriteLog(folder, 0, records);
    const QString root = QString::fromStdString(stick.root());
    SetRemovableMountLister([root] { return std::vector<CRemovableMount>{{root, {}, {}}}; });
    CDeviceRecord* vt = AddDevice(12, kFamilyTalonis, kLinkUsbMemory);
    vt->strMountPoint = root;

    host.choose = {12};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    RawDb db(MainPath(), false);
    EXPECT_EQ(StoredCount(), 500);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=12 AND nSource=11 AND nEvent=39"),
              "500");
    EXPECT_EQ(db.Value("SELECT nTNAEvent FROM tb_reportslist WHERE nUserID=3"), "2");
    EXPECT_EQ(g_LogDataList.size(), 500u);

    // Two more logs on the stick: the next download adds just them.
    records.push_back(vtside::Record(501, LinkAt(5, 8), 39));
    records.push_back(vtside::Record(502, LinkAt(5, 9), 39));
    vtside::WriteLog(folder, 0, records);
    host.choose = {12};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(StoredCount(), 502);
    SetRemovableMountLister(nullptr);
}

// A terminal behind the server program: the same calls go through the server's relay.
TEST_F(LogDownloadLinks, TerminalThroughTheServerProgram) {
    portavia::test::TempFolder credentials;
    // The client's credentials go back to none whatever the test ends with.
    struct LinkTlsReset {
        ~LinkTlsReset() {
            TQ_InitSDK();
            theApp.m_hServer = -1;
            SetServerTlsConfigPath("");
            ResetServerTlsContext();
        }
    } tlsReset;
    portavia::test::UseTestClientCredentials(credentials);
    const auto& pki = portavia::test::Pki();
    TerminalSimulator terminals(SimKeys());
    terminals.addTerminal(7);
    LinkPutLogs(terminals, 7, LinkTerminalLogs(300, 6));
    {
        portavia::sim::ServerSimulator server({pki.server.certificatePem, pki.server.keyPem, pki.caPem},
                                              SimKeys().keys);
        server.addTerminal({.id = 7});
        server.relayTo(&terminals);
        const uint16_t port = server.listen();
        ASSERT_EQ(TQ_OpenServer("127.0.0.1", port, &theApp.m_hServer), 0);
        AddDevice(7, kFamilyTalonis, kLinkServer);

        host.choose = {7};
        EXPECT_EQ(logic->DownloadNewLogs(), 1);
        EXPECT_EQ(StoredCount(), 300);
        RawDb db(MainPath(), false);
        EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nDeviceID=7 AND nSource=11"), "300");
        int reads = 0;
        for (const auto& [terminal, command] : server.relayed()) {
            reads += terminal == 7 && command == kLinkReadLogCommand ? 1 : 0;
        }
        EXPECT_EQ(reads, 1);
        TQ_InitSDK(); // the link closes before the server goes
        theApp.m_hServer = -1;
    }
}

// The link drops in the second block of 100,000 logs. Abort keeps exactly the first block, and
// once the terminal answers again one more download stores the rest. Retry connects again and asks
// again from the failed block's start (the terminal has moved past that block). Each log is stored
// once.
TEST_F(LogDownloadLinks, TerminalDroppingInItsSecondBlock) {
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "retry" : "abort");
        RawDb(MainPath(), false).Exec("DELETE FROM tb_reportslist");
        TerminalSimulator sim(SimKeys());
        const uint16_t port = sim.listenTcp();
        sim.addTerminal(3);
        LinkPutLogs(sim, 3, LinkTerminalLogs(100000, 1));
        AddDevice(3, kFamilyTalonis, kLinkTcp, port);
        portavia::sim::Faults faults;
        faults.closeAfterPackets = 200; // a block of 32768 plain records takes 128 packets
        sim.setFaults(faults);
        host.choose = {3};
        // Each connection drops after 200 packets: the retries go on one block further each time.
        prompter.AnswerMessage(retry ? IDRETRY : IDABORT);
        if (retry) {
            prompter.AnswerMessage(IDRETRY);
        }
        EXPECT_EQ(logic->DownloadNewLogs(), 1);
        EXPECT_TRUE(prompter.asked.back().text.startsWith(
            QStringLiteral("장치[ID:3]에서 로그 정보를 읽는데 실패하였습니다\r\n")));
        if (!retry) {
            EXPECT_EQ(StoredCount(), 32768);
            sim.setFaults({});
            host.choose = {3};
            EXPECT_EQ(logic->DownloadNewLogs(), 1);
        }
        EXPECT_EQ(StoredCount(), 100000);
        EXPECT_EQ(Distinct(), 100000);
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        ResetConnection();
        TQ_InitSDK();
    }
}

// A module reader drops after its second chunk: both chunks stay, and the place where the download
// stopped is kept. The next download of new logs, after a restart of the program, reads on past the
// stored newest records and stores the older ones: all 100, each once; later downloads stop at once.
TEST_F(LogDownloadLinks, ModuleReaderDroppingAfterItsSecondChunk) {
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(8, true);
    portavia::sim::ModuleRulesSim rules(*line);
    rules.With([](portavia::sim::ModuleRulesSim& r) {
        for (int i = 0; i < 100; ++i) {
            portavia::sim::LogRecord rec{};
            rec[0] = 39;
            rec[1] = 1;
            rec[2] = 24;
            rec[3] = 3;
            rec[4] = uint8_t(1 + i / 24);
            rec[5] = uint8_t(i % 24);
            rec[8] = uint8_t(i + 1);
            r.State(8).log.push_back(rec);
        }
        return 0;
    });
    CDeviceRecord* reader = AddDevice(8, kFamilyModuleReader, kLinkTcp, uint16_t(line->Port()));
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    line->With([](auto&, portavia::sim::ModuleFaults& f) {
        f.closeAfterReplies = 3; // the count and two chunks
        return 0;
    });
    prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(logic->DownloadQuilletLogs(8), 0);
    EXPECT_TRUE(prompter.asked.back().text.startsWith(
        QStringLiteral("장치[ID:8]에서 로그 정보를 읽는데 실패하였습니다\r\n")));
    EXPECT_EQ(StoredCount(), 48); // chunks of 16 and 32

    // The program starts again: a new log view over the database as the last run left it.
    logic.reset();
    g_MainDatabase.Release();
    MQ_CloseSocket();
    ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(MainPath())));
    logic = std::make_unique<CLogListLogic>(host, timers);
    line->With([](auto&, portavia::sim::ModuleFaults& f) {
        f.closeAfterReplies = -1;
        return 0;
    });
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    EXPECT_EQ(logic->DownloadQuilletLogs(8), 1);
    EXPECT_EQ(StoredCount(), 100);
    EXPECT_EQ(Distinct(), 100);
    EXPECT_EQ(RawDb(MainPath(), false).Value("SELECT COUNT(*) FROM tb_loggap"), "0");

    // Nothing is left behind: the next download meets the known newest records and stops there.
    EXPECT_EQ(logic->DownloadQuilletLogs(8), 1);
    EXPECT_EQ(StoredCount(), 100);
}

// A module reader's link drops in the middle of a download: Retry opens the link again and asks
// again for the chunk that failed. The download goes on to the first record, storing each once. The
// link is lost once: the fresh one (whose connect reads the reader's module information again, as
// nothing read over the lost link counts on it) is answered in full.
TEST_F(LogDownloadLinks, ModuleReaderRetryAsksAgainOnAFreshLink) {
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(8, true);
    portavia::sim::ModuleRulesSim rules(*line);
    portavia::sim::FillModuleLog(rules, 8, 100, DeviceTimeOfFields(24, 3, 20, 12, 0, 0));
    CDeviceRecord* reader = AddDevice(8, kFamilyModuleReader, kLinkTcp, uint16_t(line->Port()));
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    const auto closeAfter = [&line](int replies) {
        line->With([replies](auto&, portavia::sim::ModuleFaults& f) {
            f.closeAfterReplies = replies;
            return 0;
        });
    };
    closeAfter(3); // the count and two chunks (16 + 32)
    // The question comes once the link is lost; the fault ends there.
    class LinkBackPrompter : public CScriptedPrompter {
      public:
        int Message(const QString& text, const QString& caption, unsigned style) override {
            if (beforeAnswer) {
                beforeAnswer();
            }
            return CScriptedPrompter::Message(text, caption, style);
        }
        std::function<void()> beforeAnswer;
    } asking;
    const CScopedPrompter scoped{&asking};
    asking.beforeAnswer = [&] { closeAfter(-1); };
    asking.AnswerMessage(IDRETRY);
    // A second question means the retry failed: it is answered Abort, so the download ends.
    asking.onUnexpected = [&asking](const QString& q) {
        ADD_FAILURE() << "unexpected: " << q.toStdString();
        asking.AnswerMessage(IDABORT);
    };
    EXPECT_EQ(logic->DownloadQuilletLogs(8), 1);
    ASSERT_EQ(asking.asked.size(), 1u);
    EXPECT_TRUE(asking.asked[0].text.startsWith(
        QStringLiteral("장치[ID:8]에서 로그 정보를 읽는데 실패하였습니다\r\n")));
    EXPECT_EQ(StoredCount(), 100);
    EXPECT_EQ(Distinct(), 100);
    EXPECT_EQ(RawDb(MainPath(), false).Value("SELECT COUNT(*) FROM tb_loggap"), "0");
}

// A gap-free download keeps no mark and a download of all logs clears one.
TEST_F(LogDownloadLinks, ModuleReaderAllLogsDownloadFillsTheGapToo) {
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(8, true);
    portavia::sim::ModuleRulesSim rules(*line);
    portavia::sim::FillModuleLog(rules, 8, 300, DeviceTimeOfFields(24, 3, 20, 12, 0, 0));
    CDeviceRecord* reader = AddDevice(8, kFamilyModuleReader, kLinkTcp, uint16_t(line->Port()));
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    line->With([](auto&, portavia::sim::ModuleFaults& f) {
        f.closeAfterReplies = 4; // the count and three chunks: 16 + 32 + 64
        return 0;
    });
    prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(logic->DownloadQuilletLogs(8), 1);
    EXPECT_EQ(StoredCount(), 112);
    EXPECT_EQ(RawDb(MainPath(), false).Value("SELECT COUNT(*) FROM tb_loggap WHERE nDeviceID=8"), "1");
    line->With([](auto&, portavia::sim::ModuleFaults& f) {
        f.closeAfterReplies = -1;
        return 0;
    });
    MQ_CloseSocket();
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    EXPECT_EQ(logic->DownloadQuilletLogsAll(8), 1);
    EXPECT_EQ(StoredCount(), 300);
    EXPECT_EQ(Distinct(), 300);
    EXPECT_EQ(RawDb(MainPath(), false).Value("SELECT COUNT(*) FROM tb_loggap"), "0");
}

// A bad checksum in the second block of a Quillet Plus reader's answer: Retry connects afresh (the
// rest of the broken answer is not read as the next one) and asks again from that block's start.
// Every log is stored once and the end of the download says how many.
TEST_F(LogDownloadLinks, BadChecksumRetryAsksAgainOnAFreshLink) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3, 16);
    LinkPutLogs(sim, 3, LinkTerminalLogs(10000, 2));
    // The reads are served as the reader does, in blocks of 8192. The bad-checksum knob is set when
    // the second count has been answered, so that it spoils the answer to the continuation.
    struct Read {
        size_t next = 0;
        uint32_t start = 0;
        int counts = 0;
        std::vector<uint32_t> starts;
    };
    auto read = std::make_shared<Read>();
    sim.setHandler(kLinkLogCountCommand, [read](portavia::sim::CommandContext& ctx) {
        ctx.reply(0, uint32_t(ctx.terminal().state<portavia::sim::LogStore>().records.size()));
        if (++read->counts == 2) {
            portavia::sim::Faults faults;
            faults.badChecksum = true;
            ctx.simulator().setFaults(faults);
        }
    });
    sim.setHandler(kLinkReadLogCommand, [read](portavia::sim::CommandContext& ctx) {
        auto& log = ctx.terminal().state<portavia::sim::LogStore>();
        const auto& h = ctx.request().header;
        if (h.param == 0) {
            read->start = h.word1;
            read->next = 0;
            read->starts.push_back(h.word1);
        }
        std::vector<uint8_t> data;
        size_t count = 0;
        while (read->next < log.records.size() && count < 8192) {
            const auto& r = log.records[read->next++];
            uint32_t time = 0;
            std::memcpy(&time, r.data() + 4, 4);
            if (time >= read->start) {
                data.insert(data.end(), r.begin(), r.end());
                ++count;
            }
        }
        ctx.replyData(0, uint32_t(count), 0, data);
        ctx.simulator().setFaults({});
    });
    AddDevice(3, kFamilyQL2Reader, kLinkTcp, port);
    host.choose = {3};
    prompter.AnswerMessage(IDRETRY);
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    ASSERT_EQ(prompter.asked.size(), 1u);
    EXPECT_TRUE(prompter.asked[0].text.startsWith(
        QStringLiteral("장치[ID:3]에서 로그 정보를 읽는데 실패하였습니다\r\n")));
    EXPECT_EQ(StoredCount(), 10000);
    EXPECT_EQ(Distinct(), 10000);
    // The retry asked from the greatest time of the first block, where the failed block began.
    ASSERT_EQ(read->starts.size(), 2u);
    EXPECT_EQ(read->starts[1], uint32_t(LinkAt(2, 0, 8191)));
    EXPECT_EQ(logic->LastStoredCount(), 10000);
    EXPECT_EQ(host.statusText, QStringLiteral("새 로그 10000건을 저장했습니다"));
}

} // namespace
