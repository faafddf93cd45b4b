// The requests of the search, clock and control calls, pinned byte for byte against packets built
// by hand from the wire tables, on an in-memory transport; USB-memory and server handles; the
// local-time conversion.
#include "ControlTestSupport.h"

#include "../support/EmptySlots.h"
#include "../support/FakeTransport.h"
#include "common/HandleTable.h"
#include "terminal/TerminalControl.h"
#include "terminal/VirtualTerminalHook.h"

#include <cstdlib>
#include <ctime>
#include <functional>

using namespace portavia::test;

namespace {

// Differs from the fixed 4000 ms, so a check can tell which of the two time-outs a send used.
constexpr int kInput = 7000; // the handle's input time-out in these tests

// Drives the calls over an in-memory line. A test queues the terminal's replies first, makes the
// call, then compares the bytes sent and the time-outs used with what it worked out itself.
struct Requests : ::testing::Test {
    FakeTransport fake;
    int h = -1;

    void SetUp() override {
        StartSdkWithBuiltInKey();
        FakeTransport::Install(TQ_HANDLE_TCP);
        h = fake.Open(TQ_HANDLE_TCP);
        ASSERT_GE(h, 0);
        // Terminal 7 on a plain handle. The tests that need encryption set the last argument to 1
        // themselves.
        TQ_SetDeviceID(h, 7, 0);
        TQ_SetInputTimeout(h, kInput);
    }

    // Queues a reply without data from terminal 7. It must be called before the SDK call it
    // answers, because that call sends and waits in one go. The reply code travels in the param
    // field.
    void reply(uint16_t command, uint16_t code = 0, uint32_t w1 = 0, uint32_t w2 = 0) {
        fake.QueueReceive(refPacket({.id = 7, .command = command, .param = code, .word1 = w1, .word2 = w2}));
    }
    // Time-outs of the send calls and of the first receive (the wait for the reply's first byte).
    std::vector<int> sendTimeouts() const { return sendTimeouts(fake); }
    // Calls and time-outs are parallel lists, so entry i of one belongs to entry i of the other.
    // The line is a parameter because one test opens a second one.
    static std::vector<int> sendTimeouts(const FakeTransport& line) {
        std::vector<int> out;
        const auto calls = line.Calls();
        const auto times = line.Timeouts();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == "send") {
                out.push_back(times[i]);
            }
        }
        return out;
    }
    int firstReceiveTimeout(size_t nth = 0) const { return firstReceiveTimeout(fake, nth); }
    // Returns the wait for the start of reply nth, counted from 0, or -1 if there were fewer
    // replies. With the calls send, receive, receive, send, receive, nth 0 gives the time-out at
    // index 1 and nth 1 the one at index 4.
    static int firstReceiveTimeout(const FakeTransport& line, size_t nth = 0) {
        const auto calls = line.Calls();
        const auto times = line.Timeouts();
        // A reply starts with a receive right after a send (the marker's first byte).
        size_t seen = 0;
        // Starts at 1 because each step looks back at the call before it.
        for (size_t i = 1; i < calls.size(); ++i) {
            // The counter moves only when the first two conditions hold, so the later receives of
            // the same reply are not counted. Changing the order of the conditions would break
            // this.
            if (calls[i] == "receive" && calls[i - 1] == "send" && seen++ == nth) {
                return times[i];
            }
        }
        return -1;
    }
};

// Word 2 packs two arguments: 2 * 65536 + 5 = 131077, low byte first on the wire as 5, 0, 2, 0.
// The last argument becomes param.
TEST_F(Requests, RelayControlExPinnedByHand) {
    reply(40);
    ASSERT_EQ(TQ_RelayControlEx(h, 2, 5, 1), TQ_OK);
    // "{{<<", ID 7, flags 0, index 0, count 1, length 0, command 40, param 1, word 1 255,
    // word 2 131077 (0x00020005); sum 366 + 7 + 1 + 40 + 1 + 255 + 5 + 2 = 677 = 0x2A5.
    const Bytes expected =
        bytes({'{', '{', '<', '<', 7,   0, 0, 0, 0, 0, 0, 0, 0,    0, 1, 0, 0,   0,   0,   0,
               40,  0,   1,   0,   255, 0, 0, 0, 5, 0, 2, 0, 0xA5, 2, 0, 0, '>', '>', '}', '}'});
    EXPECT_EQ(fake.Sent(), expected);
    // The send waits for the handle's input time-out, while the reply has a fixed wait of 4000 ms.
    EXPECT_EQ(sendTimeouts(), std::vector<int>{kInput});
    EXPECT_EQ(firstReceiveTimeout(), 4000);
}

// One row: the call, the header it must send, and the waits for its send and its reply.
struct SimpleCase {
    const char* name;
    std::function<int(int)> call;
    RefHeader request; // id 7 unless given
    int sendTimeout;
    int replyTimeout;
};

// Each call here is one packet out and one reply back, both without data. The table pins the
// header fields and both time-outs, so a changed constant shows up under the name of its call.
TEST_F(Requests, SimpleExchangesSendTheirTableFields) {
    uint32_t a = 0;
    uint32_t b = 0;
    // Fields a row leaves out must go out with their defaults. Relay and door control share
    // command 40: 0x301 is cut to its low byte 1 in param, and door 3 goes in word 1. Reading a
    // card waits 15000 ms for the reply.
    const SimpleCase cases[] = {
        {"GetTime", [&](int x) { return TQ_GetTime(x, &a); }, {.command = 2}, 4000, 4000},
        {"SetTime",
         [](int x) { return TQ_SetTime(x, 0x01020304); },
         {.command = 3, .word1 = 0x01020304},
         4000,
         4000},
        {"CheckSystemStatus", [](int x) { return TQ_CheckSystemStatus(x); }, {.command = 4}, 4000, 4000},
        {"Reset", [](int x) { return TQ_Reset(x); }, {.command = 5}, 4000, 4000},
        {"Disable", [](int x) { return TQ_Disable(x, 30); }, {.command = 6, .word1 = 30}, 4000, 5000},
        {"Enable", [](int x) { return TQ_Enable(x); }, {.command = 7}, 4000, 5000},
        {"FactoryDefault",
         [](int x) { return TQ_FactoryDefault(x, 1); },
         {.command = 10, .word1 = 1},
         4000,
         4000},
        {"GetAvailableSpace",
         [&](int x) { return TQ_GetAvailableSpace(x, &a, &b); },
         {.command = 54},
         4000,
         4000},
        {"ResetLAN", [](int x) { return TQ_ResetLAN(x); }, {.command = 192}, 4000, 4000},
        {"DisableCommunication",
         [](int x) { return TQ_DisableCommunication(x); },
         {.command = 96},
         4000,
         4000},
        {"RelayControl (low byte)",
         [](int x) { return TQ_RelayControl(x, 0x301); },
         {.command = 40, .param = 1},
         kInput,
         4000},
        {"DoorControl",
         [](int x) { return TQ_DoorControl(x, 3, 0); },
         {.command = 40, .word1 = 3},
         kInput,
         4000},
        {"ReadCardID", [&](int x) { return TQ_ReadCardID(x, &a); }, {.command = 39}, kInput, 15000},
        {"ReadCardIDEx", [&](int x) { return TQ_ReadCardIDEx(x, &a, &b); }, {.command = 39}, kInput, 15000},
        {"GetDeviceID (broadcast)",
         [&](int x) { return TQ_GetDeviceID(x, &a, &b); },
         {.id = 0, .command = 1},
         4000,
         4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the bytes and time-outs of earlier rows would be compared again.
        fake.ClearRecord();
        RefHeader request = c.request;
        // Command 1 asks for the terminal's ID and goes to ID 0. The other requests carry the
        // handle's ID 7.
        if (c.request.command != 1) {
            request.id = 7;
        }
        // Also for the request to ID 0 the answer comes from terminal 7, and the call accepts it.
        reply(c.request.command);
        EXPECT_EQ(c.call(h), TQ_OK);
        EXPECT_EQ(fake.Sent(), refPacket(request));
        EXPECT_EQ(sendTimeouts(), std::vector<int>{c.sendTimeout});
        EXPECT_EQ(firstReceiveTimeout(), c.replyTimeout);
    }
}

// Covers the way back: which reply word ends up in which output, how reply codes become SDK
// statuses, and what a failed call does to its output.
TEST_F(Requests, OutputsComeFromTheReplyWords) {
    uint32_t a = 0;
    uint32_t b = 0;
    // Word 1 is the terminal's ID and word 2 its type.
    reply(1, 0, 12, 16);
    ASSERT_EQ(TQ_GetDeviceID(h, &a, &b), TQ_OK);
    EXPECT_EQ(a, 12u);
    EXPECT_EQ(b, 16u);
    reply(2, 0, 0x6A000000);
    ASSERT_EQ(TQ_GetTime(h, &a), TQ_OK);
    EXPECT_EQ(a, 0x6A000000u);
    reply(54, 0, 1000, 2000);
    ASSERT_EQ(TQ_GetAvailableSpace(h, &a, &b), TQ_OK);
    EXPECT_EQ(a, 1000u);
    EXPECT_EQ(b, 2000u);
    reply(39, 0, 0xCAFE, 21);
    ASSERT_EQ(TQ_ReadCardIDEx(h, &a, &b), TQ_OK);
    EXPECT_EQ(a, 0xCAFEu);
    EXPECT_EQ(b, 21u);
    // Reply codes of this area.
    for (auto [code, status] : {std::pair{100, -300}, {101, -303}, {112, -313}, {113, -314}, {107, -9999}}) {
        // The same request is answered with a different code each time, so only the mapping from
        // code to status changes.
        reply(4, static_cast<uint16_t>(code));
        EXPECT_EQ(TQ_CheckSystemStatus(h), status) << code;
    }
    // A failed read leaves the output alone.
    a = 99;
    // The refused reply still carries 5 in word 1. That a stays 99 shows that the word is not
    // copied when the code reports an error.
    reply(2, 104, 5);
    EXPECT_EQ(TQ_GetTime(h, &a), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(a, 99u);
}

// The password is protected exactly once: under the built-in key on a plain handle, under the
// handle's own key on an encrypted one. Doing both or neither would give different bytes.
TEST_F(Requests, PasswordGoesUnderTheBuiltInKeyOnAPlainHandleAndAsItIsOnAnEncryptedOne) {
    // Zeros in the middle and a 9 at the end show that all 16 bytes travel and that the password
    // is not cut like a string.
    const Bytes password = bytes({'s', 'e', 'c', 'r', 'e', 't', 0, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    // Two replies: one for the announcement, one for the data.
    reply(97);
    reply(97);
    ASSERT_EQ(TQ_EnableCommunication(h, password.data()), TQ_OK);
    EXPECT_EQ(fake.Sent(), concat({refPacket({.id = 7, .command = 97}),
                                   refPacket({.id = 7, .command = 97}, refBuiltIn(password))}));

    fake.ClearRecord();
    // Switches the same handle to encrypted. From here the announcement is encrypted too.
    TQ_SetDeviceID(h, 7, 1);
    reply(97);
    reply(97);
    ASSERT_EQ(TQ_EnableCommunication(h, password.data()), TQ_OK);
    const RefKey key = TestRefKey();
    EXPECT_EQ(fake.Sent(), concat({refEncryptedPacket(key, {.id = 7, .command = 97}),
                                   refEncryptedPacket(key, {.id = 7, .command = 97}, password)}));

    fake.ClearRecord();
    TQ_SetDeviceID(h, 7, 0);
    // Only the announcement is answered, with the code for a wrong password, so the call has to
    // stop there.
    reply(97, 113);
    EXPECT_EQ(TQ_EnableCommunication(h, password.data()), TQ_ERR_WRONG_PASSWORD);
    EXPECT_EQ(fake.Sent(), refPacket({.id = 7, .command = 97})) << "nothing follows a refused announcement";
    // A null password is an argument error.
    EXPECT_EQ(TQ_EnableCommunication(h, nullptr), TQ_ERR_OUT_OF_RANGE);
}

// Unlike the firmware transfer, the announcement here does not give the size: its word 1 is 0, and
// 32 appears only in the data packet.
TEST_F(Requests, QuilletPlusPasswordAnnouncesZeroAndSendsBothKeysAs32Bytes) {
    reply(11);
    reply(11);
    // The old key is cut at 16 bytes; the new one stops at its zero byte.
    ASSERT_EQ(TQ_ChangePasswordQLPlus(h, "0123456789abcdefXYZ", "new"), TQ_OK);
    // The old key fills its 16 bytes exactly, so the new key starts at byte 16.
    Bytes data = bytes(
        {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'n', 'e', 'w'});
    // Fills up from 19 to 32 bytes with zeros, which makes 13 zeros behind the new key.
    data.resize(32, 0);
    EXPECT_EQ(fake.Sent(), concat({refPacket({.id = 7, .command = 11}),
                                   refPacket({.id = 7, .command = 11, .word1 = 32}, data)}));
}

// Both directions of the challenge file. Setting reads the file before the first packet; getting
// writes the file only after a good reply. A failure therefore leaves no half-done exchange in one
// case and no stray file in the other.
TEST_F(Requests, ChallengeCodeFilesAreReadBeforeAnythingIsSent) {
    TempDir dir;
    const Bytes code = pattern(32, 40);
    // Missing and short files: -304 and not a byte on the line.
    EXPECT_EQ(TQ_SetChallengeCode(h, dir.file("none.dat").c_str()), TQ_ERR_FILE_IO);
    // 31 bytes is one short of the 32 that are needed.
    EXPECT_EQ(TQ_SetChallengeCode(h, dir.write("short.dat", pattern(31)).c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(TQ_SetChallengeCode(h, nullptr), TQ_ERR_FILE_IO);
    EXPECT_TRUE(fake.Sent().empty());

    // A longer file: its first 32 bytes, under the built-in key.
    Bytes longer = code;
    // Byte 33 must not travel: the expected packet holds only the 32 bytes of code.
    longer.push_back(0xEE);
    reply(145);
    reply(145);
    ASSERT_EQ(TQ_SetChallengeCode(h, dir.write("code.dat", longer).c_str()), TQ_OK);
    EXPECT_EQ(fake.Sent(), concat({refPacket({.id = 7, .command = 145}),
                                   refPacket({.id = 7, .command = 145}, refBuiltIn(code))}));

    // The challenge read: the first 32 bytes of the reply into a new file; a shorter reply is refused.
    fake.ClearRecord();
    // The reply has 34 bytes, two more than wanted, and the file must end up with the first 32.
    fake.QueueReceive(refPacket({.id = 7, .command = 144, .word1 = 32}, concat({code, bytes({1, 2})})));
    const std::string out = dir.file("challenge.dat");
    ASSERT_EQ(TQ_GetChallengeCode(h, out.c_str()), TQ_OK);
    EXPECT_EQ(fake.Sent(), refPacket({.id = 7, .command = 144}));
    EXPECT_EQ(TempDir::read(out), code);
    fake.QueueReceive(refPacket({.id = 7, .command = 144, .word1 = 31}, pattern(31)));
    const std::string shortOut = dir.file("short-challenge.dat");
    EXPECT_EQ(TQ_GetChallengeCode(h, shortOut.c_str()), TQ_ERR_BAD_PACKET);
    // The length is checked before the file is created.
    EXPECT_FALSE(std::filesystem::exists(shortOut));
    // This reply is good, so the error can come only from the folder that does not exist.
    fake.QueueReceive(refPacket({.id = 7, .command = 144, .word1 = 32}, code));
    EXPECT_EQ(TQ_GetChallengeCode(h, dir.file("no/such/folder.dat").c_str()), TQ_ERR_FILE_IO);
}

// The whole image is in memory before the terminal hears of the upgrade, so a file that cannot be
// read never leaves the terminal waiting for data.
TEST_F(Requests, FirmwareIsReadWholeBeforeTheAnnouncement) {
    TempDir dir;
    EXPECT_EQ(TQ_UpgradeEx(h, dir.file("missing.bin").c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(TQ_UpgradeEx(h, dir.path.c_str()), TQ_ERR_FILE_IO) << "a folder is no firmware file";
    EXPECT_TRUE(fake.Sent().empty());

    const Bytes image = pattern(5000, 3);
    // Two replies are enough for three packets: one answers the announcement, the other the
    // complete transfer.
    reply(9);
    reply(9);
    ASSERT_EQ(TQ_UpgradeEx(h, dir.write("fw.bin", image).c_str()), TQ_OK);
    // 5000 bytes are split into 4096 and 904. Both packets carry count 2 and the full size in word
    // 1, and differ in index and data only.
    const RefHeader transfer{.id = 7, .count = 2, .command = 9, .word1 = 5000};
    RefHeader second = transfer;
    second.index = 1;
    EXPECT_EQ(fake.Sent(), concat({refPacket({.id = 7, .command = 9, .word1 = 5000}),
                                   refPacket(transfer, Bytes(image.begin(), image.begin() + 4096)),
                                   refPacket(second, Bytes(image.begin() + 4096, image.end()))}));
    // Reply 1 is the one after the last data packet, and it gets the long wait of 120000 ms.
    EXPECT_EQ(firstReceiveTimeout(1), 120000) << "the terminal writes its flash";
}

// Checks both sides of each limit: 384 bytes fit a template and 385 do not, 1000 bytes fit the
// image buffer and 1001 do not.
TEST_F(Requests, ScannedTemplatesAndImagesAreBoundedByTheirCapacity) {
    // One byte more than a template may have, so that a write past the limit lands in the test's
    // own buffer and can be seen.
    Bytes tmpl(TQ_SCAN_TEMPLATE_MAX + 1, 0);
    fake.QueueReceive(refPacket({.id = 7, .command = 99, .word1 = 1}, pattern(384, 5)));
    ASSERT_EQ(TQ_ScanTemplate(h, tmpl.data()), TQ_OK);
    EXPECT_EQ(Bytes(tmpl.begin(), tmpl.begin() + 384), pattern(384, 5));
    EXPECT_EQ(fake.Sent(), refPacket({.id = 7, .command = 99}));
    EXPECT_EQ(sendTimeouts(), std::vector<int>{kInput});
    // The reply waits 25000 ms, much longer than for the simple requests.
    EXPECT_EQ(firstReceiveTimeout(), 25000);

    // Wipes the first template, so that the next check starts from zeros.
    tmpl.assign(tmpl.size(), 0);
    fake.QueueReceive(refPacket({.id = 7, .command = 99, .word1 = 1}, pattern(385, 5)));
    EXPECT_EQ(TQ_ScanTemplate(h, tmpl.data()), TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(tmpl[384], 0) << "nothing is written past the template";

    // A fresh line: the refused template's bytes are still on the old one.
    FakeTransport line;
    // From here h belongs to the new line, which has to be given its ID and plain mode again
    // because SetUp did this only for the first.
    h = line.Open(TQ_HANDLE_TCP);
    TQ_SetDeviceID(h, 7, 0);
    Bytes image(1000, 0);
    uint32_t size = 0;
    line.QueueReceive(refPacket({.id = 7, .command = 38, .param = 0, .word1 = 1000}, pattern(1000, 8)));
    ASSERT_EQ(ReadImage(h, 2, image.data(), 1000, &size), TQ_OK);
    EXPECT_EQ(size, 1000u);
    EXPECT_EQ(image, pattern(1000, 8));
    // The second argument of ReadImage goes out as param.
    EXPECT_EQ(line.Sent(), refPacket({.id = 7, .command = 38, .param = 2}));
    EXPECT_EQ(firstReceiveTimeout(line), 10000);
    line.QueueReceive(refPacket({.id = 7, .command = 38, .word1 = 1001}, pattern(1001, 8)));
    EXPECT_EQ(ReadImage(h, 2, image.data(), 1000, &size), TQ_ERR_CHUNK_TOO_LONG);
    // The size was 1000 after the good read, so 0 shows that a refused image resets it.
    EXPECT_EQ(size, 0u);
}

// The handle is open and the line works, but no replies are queued. The empty record at the end
// proves that the outputs are checked first.
TEST_F(Requests, MissingOutputsAreRefusedBeforeAnythingIsSent) {
    EXPECT_EQ(TQ_GetTime(h, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_GetDeviceID(h, nullptr, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_GetAvailableSpace(h, nullptr, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ReadCardID(h, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ScanTemplate(h, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ReadImage(h, 0, nullptr, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ChangePasswordQLPlus(h, nullptr, "x"), TQ_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(fake.Sent().empty());
}

// ---------------------------------------------------------------------------------------------
// USB-memory and server handles

int ServeFirstId(int, uint32_t* id, uint32_t* type) {
    *id = 12;
    // The test below passes a null type, which reaches this handler unchanged.
    if (type != nullptr) {
        *type = 0;
    }
    return TQ_OK;
}

// No transport is installed here, so these answers come without any line. The keypad calls
// succeed, the rest report TQ_ERR_NOT_SUPPORTED, and a slot that gets a handler starts to answer.
TEST(ControlHandles, UsbMemoryHandlesAreAnsweredWithoutTheLine) {
    TQ_InitSDK();
    const EmptySlots<&TQ_GetDeviceID, &TQ_GetTalonisID, &TQ_SearchTalonis, &TQ_SearchDevice> slots;
    const int vt = AllocateHandle(TQ_HANDLE_USB_MEMORY);
    ASSERT_GE(vt, 0);
    uint32_t a = 0;
    uint32_t b = 0;
    uint8_t buffer[TQ_SCAN_TEMPLATE_MAX];
    const uint8_t password[16] = {};
    char address[TQ_ADDRESS_TEXT_MAX];
    int port = 0;
    // Nothing to do for a virtual terminal's keypad.
    EXPECT_EQ(TQ_Disable(vt, 30), TQ_OK);
    EXPECT_EQ(TQ_Enable(vt), TQ_OK);
    // Refused: -303 (the program takes it from TQ_CheckSystemStatus as "a virtual terminal").
    const std::pair<const char*, std::function<int()>> refused[] = {
        {"CheckSystemStatus", [&] { return TQ_CheckSystemStatus(vt); }},
        {"GetTime", [&] { return TQ_GetTime(vt, &a); }},
        {"SetTime", [&] { return TQ_SetTime(vt, 1); }},
        {"Reset", [&] { return TQ_Reset(vt); }},
        {"UpgradeEx", [&] { return TQ_UpgradeEx(vt, "/nonexistent"); }},
        {"FactoryDefault", [&] { return TQ_FactoryDefault(vt, 1); }},
        {"GetAvailableSpace", [&] { return TQ_GetAvailableSpace(vt, &a, &b); }},
        {"ResetLAN", [&] { return TQ_ResetLAN(vt); }},
        {"DisableCommunication", [&] { return TQ_DisableCommunication(vt); }},
        {"EnableCommunication", [&] { return TQ_EnableCommunication(vt, password); }},
        {"GetChallengeCode", [&] { return TQ_GetChallengeCode(vt, "/nonexistent"); }},
        {"SetChallengeCode", [&] { return TQ_SetChallengeCode(vt, "/nonexistent"); }},
        {"ChangePasswordQLPlus", [&] { return TQ_ChangePasswordQLPlus(vt, "a", "b"); }},
        {"RelayControl", [&] { return TQ_RelayControl(vt, 1); }},
        {"RelayControlEx", [&] { return TQ_RelayControlEx(vt, 2, 5, 1); }},
        {"DoorControl", [&] { return TQ_DoorControl(vt, 1, 1); }},
        {"ReadCardID", [&] { return TQ_ReadCardID(vt, &a); }},
        {"ReadCardIDEx", [&] { return TQ_ReadCardIDEx(vt, &a, &b); }},
        {"ScanTemplate", [&] { return TQ_ScanTemplate(vt, buffer); }},
        {"ReadImage", [&] { return TQ_ReadImage(vt, 0, buffer, &a); }},
        {"GetClientIPAddress", [&] { return TQ_GetClientIPAddress(vt, address, &a, &port, 10); }},
        // Served by the virtual terminal; its slot is empty until the virtual terminal fills it.
        {"GetDeviceID", [&] { return TQ_GetDeviceID(vt, &a, &b); }},
        {"SearchTalonis", [&] { return TQ_SearchTalonis(vt, &a, &port); }},
    };
    // Calls are made here one by one, so a failure is reported with the name of its row.
    for (const auto& [name, call] : refused) {
        EXPECT_EQ(call(), TQ_ERR_NOT_SUPPORTED) << name;
    }
    // A filled slot gets the call's own arguments, before any argument check.
    VirtualTerminalSlot<& TQ_GetDeviceID>::handler = &ServeFirstId;
    EXPECT_EQ(TQ_GetDeviceID(vt, &a, nullptr), TQ_OK);
    EXPECT_EQ(a, 12u);
    // Empties the slot again, as the handler is static and would stay for other tests.
    VirtualTerminalSlot<& TQ_GetDeviceID>::handler = nullptr;
    // Freed here on purpose: the loop below uses the old number to show that a closed handle is
    // refused.
    FreeHandle(vt);

    // The plus signs turn both lambdas into plain function pointers. Without them they would have
    // different types and could not share one list.
    for (auto call :
         {+[](int x) { return TQ_Disable(x, 1); }, +[](int x) { return TQ_CheckSystemStatus(x); }}) {
        EXPECT_EQ(call(-1), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(call(256), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(call(vt), TQ_ERR_INVALID_HANDLE) << "freed";
    }
}

// On a server handle all four ways of finding a terminal are refused.
TEST(ControlHandles, ServerHandlesDoNotSearch) {
    TQ_InitSDK();
    const int server = AllocateHandle(TQ_HANDLE_SERVER);
    ASSERT_GE(server, 0);
    uint32_t ids[TQ_SEARCH_MAX];
    uint32_t types[TQ_SEARCH_MAX];
    int count = -1;
    uint32_t id = 0;
    EXPECT_EQ(TQ_GetDeviceID(server, &id, nullptr), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_GetTalonisID(server, &id), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_SearchTalonis(server, ids, &count), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_SearchDevice(server, ids, types, &count), TQ_ERR_NOT_SUPPORTED);
    // The refused searches leave the caller's count alone instead of setting it to 0.
    EXPECT_EQ(count, -1);
    FreeHandle(server);
}

// ---------------------------------------------------------------------------------------------
// TQ_ConvertToLocalTime

struct ScopedTz {
    std::string previous;
    // Tells a TZ that was not set from one that was set to empty text, since both leave previous
    // empty.
    bool had = false;
    explicit ScopedTz(const char* tz) {
        // The value is copied before setenv runs, because the pointer from getenv may not be valid
        // afterwards.
        if (const char* p = std::getenv("TZ")) {
            previous = p;
            had = true;
        }
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Puts the old zone back, or removes TZ if there was none, and has the C library read it
    // again.
    ~ScopedTz() {
        if (had) {
            ::setenv("TZ", previous.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }
};

// In these zone strings the sign counts hours west of UTC, so KST-9 is nine hours ahead: 9 * 3600
// = 32400. Summer adds one hour, which makes CET 7200 instead of 3600 and EST -14400 instead of
// -18000. A time of -1 gives 0, not -1 plus the offset.
TEST(ConvertToLocalTime, AddsTheOffsetAndDaylightSavingOfTheTime) {
    constexpr int64_t kWinter = 1768478400; // 2026-01-15 12:00:00 UTC
    constexpr int64_t kSummer = 1784116800; // 2026-07-15 12:00:00 UTC
    struct Case {
        const char* tz;
        int64_t t;
        int64_t expected;
    } cases[] = {
        {"UTC0", kWinter, kWinter},
        {"KST-9", 0, 32400},
        {"KST-9", kSummer, kSummer + 32400},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kWinter, kWinter + 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", kSummer, kSummer + 7200},
        {"EST5EDT,M3.2.0,M11.1.0", kWinter, kWinter - 18000},
        {"EST5EDT,M3.2.0,M11.1.0", kSummer, kSummer - 14400},
        {"KST-9", -1, 0},
        {"CET-1CEST,M3.5.0,M10.5.0/3", -1, 0},
    };
    for (const auto& c : cases) {
        // Lives for one round of the loop, so each zone is undone before the next is set.
        ScopedTz tz(c.tz);
        // The result is an int. The largest value in the table, 1784149200, still fits into 32
        // bits.
        EXPECT_EQ(TQ_ConvertToLocalTime(c.t), static_cast<int>(c.expected)) << c.tz << " " << c.t;
    }
}

} // namespace
