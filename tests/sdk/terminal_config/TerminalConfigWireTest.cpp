// Bytes on the wire for one command of each exchange, worked out by hand from the packet tables,
// and the calls on a USB-memory handle.
#include "../packet/PacketTestSupport.h"
#include "../support/EmptySlots.h"
#include "../support/FakeTransport.h"

#include "common/HandleTable.h"
#include "terminal/TerminalConfig.h"
#include "terminal/VirtualTerminalHook.h"

#include <climits>
#include <string>

using namespace portavia::test;

namespace {

const Bytes kEnd = bytes({0x3E, 0x3E, 0x7D, 0x7D});

struct ConfigWire : ::testing::Test {
    FakeTransport fake;
    int h = -1;

    void SetUp() override {
        StartSdk();
        FakeTransport::Install(TQ_HANDLE_TCP);
        h = fake.Open(TQ_HANDLE_TCP);
        ASSERT_EQ(TQ_SetTalonisID(h, 1), TQ_OK);
    }
};

TEST_F(ConfigWire, DeleteSoundIsASimpleExchange) {
    fake.QueueReceive(refPacket({.id = 1, .command = 67}));
    ASSERT_EQ(TQ_DeleteSound(h, 3), TQ_OK);
    // Terminal 1, count 1, command 67 (0x43), param 3, word 2 = 1:
    // 366 + 1 + 1 + 67 + 3 + 1 = 439 = 0x1B7.
    const Bytes expected =
        concat({bytes({0x7B, 0x7B, 0x3C, 0x3C, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,    0,    0, 0,
                       0,    0,    0x43, 0,    3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0xB7, 0x01, 0, 0}),
                kEnd});
    EXPECT_EQ(fake.Sent(), expected);
}

TEST_F(ConfigWire, ReadConfigIsARequestedTransfer) {
    const Bytes block = pattern(48, 1);
    fake.QueueReceive(refPacket({.id = 1, .command = 48, .param = 0}, block));
    uint32_t size = 0;
    uint8_t buffer[48] = {};
    ASSERT_EQ(TQ_ReadConfig(h, TQ_CONFIG_ENCRYPTION, &size, buffer), TQ_OK);
    EXPECT_EQ(size, 48u);
    EXPECT_EQ(Bytes(buffer, buffer + 48), block);
    // Command 48 (0x30), param 4: 366 + 1 + 1 + 48 + 4 = 420 = 0x1A4.
    const Bytes expected =
        concat({bytes({0x7B, 0x7B, 0x3C, 0x3C, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,    0,    0, 0,
                       0,    0,    0x30, 0,    4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xA4, 0x01, 0, 0}),
                kEnd});
    EXPECT_EQ(fake.Sent(), expected);
}

TEST_F(ConfigWire, SystemInformationWriteIsAnAnnouncedTransferWithABroadcastAnnouncement) {
    fake.QueueReceive(concat({refPacket({.id = 1, .command = 49}), refPacket({.id = 1, .command = 49})}));
    const uint8_t data[3] = {1, 2, 3};
    ASSERT_EQ(TQ_WriteConfig(h, TQ_CONFIG_SYSINFO, 3, data), TQ_OK);
    // Announcement to terminal 0: command 49 (0x31), param 65 (0x41), word 1 = 3:
    // 366 + 1 + 49 + 65 + 3 = 484 = 0x1E4.
    const Bytes announcement =
        concat({bytes({0x7B, 0x7B, 0x3C, 0x3C, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 1,    0,    0, 0,
                       0,    0,    0x31, 0,    0x41, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0xE4, 0x01, 0, 0}),
                kEnd});
    // Data to terminal 1, length 3, the same command, param and words, then 1 2 3:
    // 366 + 1 + 1 + 3 + 49 + 65 + 3 = 488, plus the data 6 = 494 = 0x1EE.
    const Bytes transfer =
        concat({bytes({0x7B, 0x7B, 0x3C, 0x3C, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,    3,    0, 0, 0,
                       0x31, 0,    0x41, 0,    3, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0xEE, 0x01, 0, 0}),
                kEnd});
    EXPECT_EQ(fake.Sent(), concat({announcement, transfer}));
    // Both replies are awaited 5000 ms; the last read waits what is left of them (a slow build may
    // spend a millisecond or two between the reads).
    const auto timeouts = fake.Timeouts();
    EXPECT_LE(timeouts.back(), 5000);
    EXPECT_GT(timeouts.back(), 4900);
}

TEST_F(ConfigWire, MifareReadAndFormatWaitTheInputTimeOut) {
    ASSERT_EQ(TQ_SetInputTimeout(h, 7777), TQ_OK);
    fake.QueueReceive(refPacket({.id = 1, .command = 180}));
    ASSERT_EQ(TQ_FormatMifareCard(h), TQ_OK);
    EXPECT_EQ(fake.Timeouts()[1], 7777); // the first marker byte of the reply
}

TEST_F(ConfigWire, MifareCardSizesThatCannotTravelAreRefusedBeforeSending) {
    Bytes header(92, 0);
    header[13] = 255;
    const Bytes templates(16);
    EXPECT_EQ(TQ_WriteMifareCard(h, header.data(), templates.data(), INT_MAX), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_WriteMifareCard(h, header.data(), templates.data(), -1), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_WriteMifareCard(h, header.data(), nullptr, 384), TQ_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(fake.Sent().empty());
}

// A refused read leaves the size 0.
TEST_F(ConfigWire, ReplyCodeOfARequestedTransferIsMapped) {
    fake.QueueReceive(refPacket({.id = 1, .command = 48, .param = 104}));
    uint32_t size = 99;
    uint8_t buffer[48];
    EXPECT_EQ(TQ_ReadConfig(h, TQ_CONFIG_DOOR, &size, buffer), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(size, 0u);
}

int g_vtIndex = -1;
std::string g_vtText;

int VtBackground(int, int index, const char*) {
    g_vtIndex = index;
    return 0;
}
int VtNotice(int, const char* text) {
    g_vtText = text;
    return 0;
}

TEST(ConfigUsbMemory, VirtualTerminalServesFilesAndBlocksButNotCardsOrTheAgreement) {
    TQ_InitSDK();
    const EmptySlots<&TQ_SetBackground, &TQ_SendNotice, &TQ_ReadConfig, &TQ_WriteConfig, &TQ_DeleteSound>
        slots;
    const int h = AllocateHandle(TQ_HANDLE_USB_MEMORY);
    ASSERT_GE(h, 0);
    // Slots left empty answer "not supported".
    EXPECT_EQ(TQ_SetBackground(h, 0, "/nonexistent"), TQ_ERR_NOT_SUPPORTED);
    uint32_t size = 0;
    uint8_t block[48];
    EXPECT_EQ(TQ_ReadConfig(h, TQ_CONFIG_FINGERPRINT, &size, block), TQ_ERR_NOT_SUPPORTED);

    VirtualTerminalSlot<& TQ_SetBackground>::handler = &VtBackground;
    VirtualTerminalSlot<& TQ_SendNotice>::handler = &VtNotice;
    // The virtual terminal checks the index itself.
    EXPECT_EQ(TQ_SetBackground(h, 7, "/nonexistent"), 0);
    EXPECT_EQ(g_vtIndex, 7);
    EXPECT_EQ(TQ_SendNotice(h, "안내"), 0);
    EXPECT_EQ(g_vtText, "안내");
    EXPECT_EQ(TQ_SendNotice(h, std::string(1025, 'x').c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_SendAgreementArticle(h, "/nonexistent"), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_FormatMifareCard(h), TQ_ERR_NOT_SUPPORTED);
    VirtualTerminalSlot<& TQ_SetBackground>::handler = nullptr;
    VirtualTerminalSlot<& TQ_SendNotice>::handler = nullptr;
    FreeHandle(h);

    // A handle that is not open.
    EXPECT_EQ(TQ_SetBackground(h, 0, "/nonexistent"), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_ReadConfig(h, 1, &size, block), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_SetProtection(h, 1, "k"), TQ_ERR_INVALID_HANDLE);
}

} // namespace
