// The server commands 512-530 and relayed terminal commands, against the simulated server program.
#include "ServerTestSupport.h"
#include "../support/FifoGuard.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "terminal/TerminalControlCommands.h"

#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

using namespace portavia::test;
using portavia::sim::SelectAnswer;
using portavia::sim::ServerFaults;
using portavia::sim::ServerRequest;
using portavia::sim::ServerState;

namespace {

// Drives the client library's server calls over a link to the simulated server and checks each
// from both ends: the status and values the caller gets, and the requests and state the simulator
// has recorded. Every test starts with that link already open in h. Tests prepare the simulator
// through with() and setFaults(), make their calls, then read requests() or the state back. The
// device ID set on the handle picks the terminal for relayed calls, and both the ID and its
// encryption setting stay on the handle until set again.
struct ServerCommands : ServerFixture {
    int h = -1;
    void SetUp() override {
        ServerFixture::SetUp();
        h = open();
    }

    // Server commands received with this code.
    std::vector<ServerRequest> requestsOf(uint16_t command) const {
        // Keeps the order of arrival, so index 0 is the first request with this code and back()
        // the latest. A command that announces its data and then sends it leaves two entries under
        // the same code.
        std::vector<ServerRequest> out;
        for (auto& r : server->requests()) {
            if (r.header.command == command)
                out.push_back(r);
        }
        return out;
    }
};

// Used both as the key of the simulator's prepared answer and as the query sent, so the two texts
// match.
const char* kAdminQuery =
    "SELECT COUNT(*) FROM tb_adminprofile WHERE nViewAuthority = -1 AND nManageAuthority = -1";

} // namespace

TEST_F(ServerCommands, TerminalListAndInformationBlock) {
    TQServerTerminal list[TQ_SERVER_LIST_MAX];
    // Starts at -1, which no list can have as its length, so a call that left it alone would fail
    // the next check.
    int count = -1;
    ASSERT_EQ(TQ_GetTalonisList(h, &count, list), TQ_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].terminalId, 7u);
    EXPECT_EQ(list[0].address, 0x0100007Fu);
    EXPECT_EQ(list[0].deviceType, 7u);
    EXPECT_EQ(list[0].state, 1u);
    EXPECT_EQ(list[1].terminalId, 9u);
    EXPECT_EQ(list[1].state, 2u);
    auto q = requestsOf(512);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].header.param, 0);
    EXPECT_EQ(q[0].header.word1, 0u);

    // A long list in plain chunks of 8192 bytes: longer than 4096, still taken on a server link.
    for (uint32_t id = 100; id < 700; ++id)
        server->addTerminal({.id = id});
    ServerFaults f;
    f.chunkSize = 8192;
    server->setFaults(f);
    ASSERT_EQ(TQ_GetTalonisList(h, &count, list), TQ_OK);
    // IDs 100 to 699 are 600 terminals, added to the 2 already there. The last one, 699, therefore
    // sits at index 601.
    EXPECT_EQ(count, 602);
    EXPECT_EQ(list[601].terminalId, 699u);
    // On a handle set to encrypted packets the server commands travel encrypted both ways.
    ASSERT_EQ(TQ_SetDeviceID(h, 7, 1), TQ_OK);
    // Replaces the whole set of faults, so the encrypted round no longer runs with the chunk size
    // of 8192.
    server->setFaults({});
    ASSERT_EQ(TQ_GetTalonisList(h, &count, list), TQ_OK);
    EXPECT_EQ(count, 602);
    // back() picks the list request just made; the first one was sent before encryption was
    // switched on.
    EXPECT_TRUE(requestsOf(512).back().header.encrypted());
    ASSERT_EQ(TQ_SetDeviceID(h, 0, 0), TQ_OK);

    server->with([](ServerState& s) {
        s.information.assign(520, 0xEE);
        s.information[0] = 1; // state
        s.information[4] = 2; // database kind
    });
    uint8_t info[TQ_SERVER_INFO_SIZE] = {};
    ASSERT_EQ(TQ_GetServerInformation(h, info), TQ_OK);
    EXPECT_EQ(info[0], 1);
    EXPECT_EQ(info[4], 2);
    // Index 519 is the last of the 520 bytes, so the filler value there shows that the block
    // arrived up to its end.
    EXPECT_EQ(info[519], 0xEE);
    // A block longer than the buffer is refused, not written past it.
    server->with([](ServerState& s) { s.information.assign(521, 0); });
    EXPECT_EQ(TQ_GetServerInformation(h, info), TQ_ERR_CHUNK_TOO_LONG);
}

TEST_F(ServerCommands, SelectRecordAllocatesTheResult) {
    // One row holding the number 1 as 4 little-endian bytes.
    const std::vector<uint8_t> one = {1, 0, 0, 0};
    server->with([&](ServerState& s) { s.selectAnswers[kAdminQuery] = SelectAnswer{1, one}; });
    uint8_t* result = nullptr;
    uint32_t rows = 0, size = 0;
    const uint32_t querySize = static_cast<uint32_t>(std::strlen(kAdminQuery));
    ASSERT_EQ(TQ_SelectRecord(h, 1, kAdminQuery, querySize, &result, &rows, &size), TQ_OK);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(rows, 1u);
    ASSERT_EQ(size, 4u);
    EXPECT_EQ(std::vector<uint8_t>(result, result + size), one);
    // The library allocates the buffer and the caller owns it, to be released with free(). That
    // holds for the empty result below too, which is why a non-null pointer is expected there.
    std::free(result);
    // Announcement (param = kind, word 1 = query size), then the query as a transfer.
    auto q = requestsOf(517);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].header.param, 1);
    EXPECT_EQ(q[0].header.word1, querySize);
    EXPECT_EQ(std::string(q[1].data.begin(), q[1].data.end()), kAdminQuery);

    // 0 rows and 0 bytes: success with an empty buffer of size 0.
    result = nullptr;
    // Nonzero beforehand, so the zeros checked below must have been written by the call.
    rows = size = 99;
    ASSERT_EQ(TQ_SelectRecord(h, 2, "SELECT 1", 8, &result, &rows, &size), TQ_OK);
    EXPECT_NE(result, nullptr);
    EXPECT_EQ(rows, 0u);
    EXPECT_EQ(size, 0u);
    std::free(result);

    // A size above the limit is refused before anything is allocated or read.
    ServerTlsSettings s;
    s.selectResultLimit = 1u << 20;
    SetServerTlsSettings(s);
    server->with([](ServerState& st) {
        // Only 3 bytes of data, but a stated size of 1,048,577, one more than the limit of
        // 1,048,576. The refusal thus rests on the stated size, not on the bytes that follow.
        st.selectAnswers["big"] = SelectAnswer{5, {1, 2, 3}, (1u << 20) + 1};
    });
    // Any non-null address will do, since it is neither read nor freed. It shows that a refused
    // call sets the pointer to null, so a caller who frees it afterwards does no harm.
    result = reinterpret_cast<uint8_t*>(&s);
    EXPECT_EQ(TQ_SelectLargeRecord(h, 1, "big", 3, &result, &rows, &size, 2000), TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(result, nullptr);
}

TEST_F(ServerCommands, RecordsAddedUpdatedAndDeleted) {
    // The first 4 bytes are the record's ID, little-endian. a and a2 share ID 0x0A, so updating
    // with a2 replaces a, while b keeps its own ID 0x0B.
    const std::vector<uint8_t> a = {0x0A, 0, 0, 0, 'a'}, b = {0x0B, 0, 0, 0, 'b'}, a2 = {0x0A, 0, 0, 0, 'A'};
    ASSERT_EQ(TQ_AddRecord(h, 3, a.data(), 5), TQ_OK);
    ASSERT_EQ(TQ_AddRecord(h, 3, b.data(), 5), TQ_OK);
    ASSERT_EQ(TQ_UpdateRecord(h, 3, a2.data(), 5), TQ_OK);
    // The updated record keeps its place ahead of b; an update done as delete and add would
    // reverse the two.
    EXPECT_EQ(server->with([](ServerState& s) { return s.records[3]; }),
              (std::vector<std::vector<uint8_t>>{a2, b}));
    ASSERT_EQ(TQ_DeleteRecord(h, 3, b.data(), 5), TQ_OK);
    EXPECT_EQ(TQ_DeleteRecord(h, 3, b.data(), 5), TQ_ERR_NOT_FOUND); // the server's reply 104
    auto adds = requestsOf(514);
    ASSERT_EQ(adds.size(), 4u); // two announcements and two transfers
    EXPECT_EQ(adds[0].header.param, 3);
    EXPECT_EQ(adds[0].header.word1, 5u);
    EXPECT_EQ(adds[1].data, a);

    // Several at once: the IDs (4 bytes each, little-endian) and then the record data.
    ASSERT_EQ(TQ_AddRecord(h, 3, b.data(), 5), TQ_OK);
    // b was deleted above and has just been added again, so both IDs name a stored record.
    const uint32_t ids[] = {0x0A, 0x0B};
    const uint8_t extra[] = {0xCA, 0xFE};
    ASSERT_EQ(TQ_DeleteMultipleRecord(h, 3, extra, 2, ids, 2), TQ_OK);
    EXPECT_TRUE(server->with([](ServerState& s) { return s.records[3].empty(); }));
    auto del = requestsOf(523);
    ASSERT_EQ(del.size(), 2u);
    EXPECT_EQ(del[0].header.param, 3);
    EXPECT_EQ(del[0].header.word1, 2u);
    EXPECT_EQ(del[0].header.word2, 2u);
    // Two IDs of 4 bytes and 2 bytes of record data make 10 bytes in a single transfer.
    EXPECT_EQ(del[1].data, (std::vector<uint8_t>{0x0A, 0, 0, 0, 0x0B, 0, 0, 0, 0xCA, 0xFE}));
}

TEST_F(ServerCommands, UsersSentInBatches) {
    std::vector<uint32_t> users(12);
    // Gives 0x01020301 to 0x0102030C. The bytes within an ID differ enough for a wrong byte order
    // to show in the transfer checked below.
    std::iota(users.begin(), users.end(), 0x01020301u);
    for (size_t at = 0; at < users.size(); at += 5) {
        // The last batch is cut to what is left: at = 0, 5 and 10 gives n = 5, 5 and 2.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(5, users.size() - at));
        uint32_t result = 0;
        ASSERT_EQ(TQ_ServerEnrollMultipleUser(h, 7, users.data() + at, n, &result), TQ_OK);
        EXPECT_EQ(result, n);
    }
    uint32_t result = 0;
    ASSERT_EQ(TQ_ServerEnrollUser(h, 7, users.data(), 1, &result), TQ_OK);
    const auto enrolments = server->with([](ServerState& s) { return s.enrolments; });
    // Three batches under command 530, then the single call under 524. Index 2 is the short batch,
    // which starts at users[10] = 0x0102030B.
    ASSERT_EQ(enrolments.size(), 4u);
    EXPECT_EQ(enrolments[0].command, 530);
    EXPECT_EQ(enrolments[2].userIds, (std::vector<uint32_t>{0x0102030B, 0x0102030C}));
    EXPECT_EQ(enrolments[3].command, 524);
    auto q = requestsOf(524);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].header.word1, 7u); // terminal
    EXPECT_EQ(q[0].header.word2, 1u); // count
    // 0x01020301 with its lowest byte first.
    EXPECT_EQ(q[1].data, (std::vector<uint8_t>{0x01, 0x03, 0x02, 0x01}));

    // The server lists terminals 7 and 9 only, so 8 is unknown to it.
    EXPECT_EQ(TQ_ServerEnrollUser(h, 8, users.data(), 2, &result), TQ_ERR_SERVER_NO_TERMINAL);
}

TEST_F(ServerCommands, SimpleCommandsCarryTheirFields) {
    struct Case {
        const char* name;
        std::function<int()> call;
        uint16_t command, param;
        uint32_t word1;
    };
    // The order matters: code 42 has to come before 3 for the list compared after the loop, and
    // terminal 7 must be removed last because the disable and enable cases still need it.
    const Case cases[] = {
        {"send server command", [&] { return TQ_SendServerCommand(h, 42); }, 513, 42, 0},
        {"exit server", [&] { return TQ_ExitServer(h); }, 513, 3, 0},
        {"disable terminal", [&] { return TQ_DisableTerminal(h, 7); }, 518, 0, 7},
        {"enable terminal", [&] { return TQ_EnableTerminal(h, 7); }, 518, 1, 7},
        {"log monitor mode", [&] { return TQ_SetLogMonitorMode(h, 0x1205); }, 521, 0x05, 0},
        {"backup", [&] { return TQ_BackupMDB(h); }, 528, 0, 0},
        {"remove terminal", [&] { return TQ_RemoveTerminalFromServer(h, 7); }, 525, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = server->requests().size();
        EXPECT_EQ(c.call(), TQ_OK);
        auto all = server->requests();
        // Exactly one more request: these commands carry everything in their header and send no
        // transfer after it.
        ASSERT_EQ(all.size(), before + 1);
        EXPECT_EQ(all.back().header.command, c.command);
        EXPECT_EQ(all.back().header.param, c.param);
        EXPECT_EQ(all.back().header.word1, c.word1);
    }
    server->with([](ServerState& s) {
        EXPECT_EQ(s.serverCommandCodes, (std::vector<uint16_t>{42, 3}));
        // Of mode 0x1205 only 0x05 was sent; the upper byte 0x12 is dropped.
        EXPECT_EQ(s.logMonitorMode, 5);
        EXPECT_EQ(s.backups, 1);
        EXPECT_EQ(s.terminals.count(7), 0u);
    });
    // The last case of the table removed terminal 7, so a second removal finds nothing.
    EXPECT_EQ(TQ_RemoveTerminalFromServer(h, 7), TQ_ERR_SERVER_NO_TERMINAL);
}

TEST_F(ServerCommands, ServerReplyCodesBecomeStatusCodes) {
    const std::pair<uint16_t, int> table[] = {
        {200, -401}, {201, -402}, {202, -403}, {203, -404}, {300, -500},  {301, -501},
        {302, -502}, {400, -601}, {401, -603}, {402, -607}, {107, -9999},
    };
    // Each code is tried on two paths, as the answer to the server's own command 528 and as the
    // answer to a command relayed to terminal 7. Both must give the same status: reply 202 becomes
    // -403 either way.
    for (auto [reply, status] : table) {
        SCOPED_TRACE(reply);
        // Built anew in each round, so no code from an earlier row stays in force.
        ServerFaults f;
        f.replyCodeFor[528] = reply;
        f.replyCodeForTerminal[7] = reply;
        server->setFaults(f);
        EXPECT_EQ(TQ_BackupMDB(h), status);
        ASSERT_EQ(TQ_SetDeviceID(h, 7, 0), TQ_OK);
        EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), status); // relayed
        ASSERT_EQ(TQ_SetDeviceID(h, 0, 0), TQ_OK);
    }
}

TEST_F(ServerCommands, PicturesAndLogRecords) {
    // Byte i is 7 * i modulo 256. As 7 and 256 share no factor, the pattern repeats only after 256
    // bytes, and a piece lost or shifted by less than that shows in the comparison.
    std::string picture(5000, '\0');
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7);
    const std::string path = folder.write("photo.jpg", picture);
    ASSERT_EQ(TQ_SetPrivateImage(h, 31, path.c_str()), TQ_OK);
    auto q = requestsOf(527);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].header.word1, 31u);
    EXPECT_EQ(q[0].header.word2, 5000u);
    // The call is given no capacity: size goes in as 0 and comes back as 5000. The buffer is
    // therefore made as large as a picture may be.
    std::vector<uint8_t> buffer(TQ_SERVER_IMAGE_MAX);
    uint32_t size = 0;
    ASSERT_EQ(TQ_GetPrivateImage(h, 31, buffer.data(), &size, 0), TQ_OK);
    ASSERT_EQ(size, 5000u);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + size), picture);
    EXPECT_EQ(TQ_GetPrivateImage(h, 32, buffer.data(), &size, 0), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(TQ_SetPrivateImage(h, 31, (folder.path() + "/none.jpg").c_str()), TQ_ERR_FILE_IO);
    const std::string fifo = folder.path() + "/fifo.jpg"; // refused at once, never waited on
    ASSERT_TRUE(sdktest::MakeFifo(fifo));
    int fromFifo = 0;
    // Opening a FIFO for reading normally blocks until a writer comes, so the call runs under a
    // limit of 2000 ms instead of hanging the whole test run.
    EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo}, [&] { fromFifo = TQ_SetPrivateImage(h, 31, fifo.c_str()); }));
    EXPECT_EQ(fromFifo, TQ_ERR_FILE_IO);

    TQServerLogRecord logs[3];
    for (int i = 0; i < 3; ++i)
        std::memset(logs[i].bytes, 0x10 + i, sizeof logs[i].bytes);
    ASSERT_EQ(TQ_AddMultipleLogRecord(h, 2, logs, 3, 9), TQ_OK);
    auto records = server->with([](ServerState& s) { return s.logRecords; });
    ASSERT_EQ(records.size(), 3u);
    // The records are filled with 0x10, 0x11 and 0x12, so 0x12 in the third shows that they kept
    // their order.
    EXPECT_EQ(records[2][23], 0x12);
    auto l = requestsOf(522);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].header.param, 2);
    EXPECT_EQ(l[0].header.word1, 3u);
    EXPECT_EQ(l[0].header.word2, 9u);
}

TEST_F(ServerCommands, ServerCommandsRefuseOtherHandles) {
    int tcp = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", terminals.listenTcp(), &tcp), TQ_OK);
    TQServerTerminal list[1];
    int count = 0;
    uint8_t info[TQ_SERVER_INFO_SIZE];
    uint8_t* result = nullptr;
    uint32_t rows = 0, size = 0, id = 1;
    // Each entry takes the handle as its argument, so the same call can be tried on a handle of
    // the wrong kind and on a number that is not open.
    const std::vector<std::function<int(int)>> calls = {
        [&](int x) { return TQ_GetTalonisList(x, &count, list); },
        [&](int x) { return TQ_SendServerCommand(x, 1); },
        [&](int x) { return TQ_AddRecord(x, 1, "r", 1); },
        [&](int x) { return TQ_SelectRecord(x, 1, "q", 1, &result, &rows, &size); },
        [&](int x) { return TQ_EnableTerminal(x, 7); },
        [&](int x) { return TQ_GetServerInformation(x, info); },
        [&](int x) { return TQ_DeleteMultipleRecord(x, 1, "r", 1, &id, 1); },
        [&](int x) { return TQ_ServerEnrollUser(x, 7, &id, 1, &rows); },
        [&](int x) { return TQ_GetPrivateImage(x, 1, info, &size, 0); },
        [&](int x) { return TQ_BackupMDB(x); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // The handle type is refused with its own code, distinct from the one for a handle that
        // does not exist.
        EXPECT_EQ(calls[i](tcp), TQ_ERR_NOT_SUPPORTED);
        EXPECT_EQ(calls[i](200), TQ_ERR_INVALID_HANDLE);
    }
    EXPECT_TRUE(terminals.frames().empty()); // nothing went to the terminal
    // Sending a picture works on a terminal handle too: the terminal gets command 527.
    const std::string path = folder.write("p.jpg", "abc");
    // The status is not looked at; the check is that the frame reaches the terminal.
    TQ_SetPrivateImage(tcp, 1, path.c_str());
    ASSERT_TRUE(terminals.waitForFrames(1, 2000));
    EXPECT_EQ(terminals.frames()[0].header.command, 527);
    EXPECT_EQ(TQ_CloseSocket(tcp), TQ_OK);
}

TEST_F(ServerCommands, TerminalCommandsAreRelayedByTerminalId) {
    constexpr uint32_t kSet = 1700000000u;
    terminals.with(7, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::TerminalControlState>().setClock(kSet);
    });
    for (int encryption : {0, 1}) {
        SCOPED_TRACE(encryption);
        ASSERT_EQ(TQ_SetDeviceID(h, 7, encryption), TQ_OK);
        uint32_t now = 0;
        ASSERT_EQ(TQ_GetTime(h, &now), TQ_OK);
        EXPECT_GE(now, kSet);
        // The terminal's clock runs on after being set, hence a range of 5 seconds and not one
        // exact value.
        EXPECT_LE(now, kSet + 5);
    }
    const auto frames = terminals.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.terminalId, 7u);
    // One frame per round of the loop: the first was sent with encryption 0, the second with 1.
    EXPECT_FALSE(frames[0].header.encrypted());
    EXPECT_TRUE(frames[1].header.encrypted());

    // Terminals the server cannot reach, does not know, or has not authorised.
    server->addTerminal({.id = 5, .state = 0});
    // Terminal 9 is listed with state 2, 8 is not listed at all, and 5 was just added with state
    // 0. These are the statuses that replies 201, 200 and 202 give in the table of reply codes.
    const std::pair<uint32_t, int> refusals[] = {{9, -402}, {8, -401}, {5, -403}};
    for (auto [id, status] : refusals) {
        SCOPED_TRACE(id);
        ASSERT_EQ(TQ_SetDeviceID(h, id, 0), TQ_OK);
        uint32_t now = 0;
        EXPECT_EQ(TQ_GetTime(h, &now), status);
    }
    // Still the two frames from the loop above: the refused calls ended at the server and reached
    // no terminal.
    EXPECT_EQ(terminals.frames().size(), 2u);
}
