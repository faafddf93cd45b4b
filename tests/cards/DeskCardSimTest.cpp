// The simulated reader as a card answers it, and its card folder as the program and deskcard_sim
// share it.
#include "DeskMifareCard.h"
#include "DualCommBackends.h"
#include "deskcard/SimDeskCard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

namespace {

// Asks to open the sector of a block with the key in a slot: byte 2 of the request is the slot,
// byte 3 the block. Zero means the sector is open.
int DeskSimAuth(deskcardsim::SimDeskReader& reader, int slot, int block) {
    const std::uint8_t request[4] = {0, 0, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(block)};
    std::uint8_t out[16];
    return reader.RequestAuth(100, request, out);
}

// Takes the data by value because the block number goes in front of it: 16 data bytes become a
// 17-byte request.
int DeskSimWrite(deskcardsim::SimDeskReader& reader, int block, std::vector<std::uint8_t> data) {
    data.insert(data.begin(), static_cast<std::uint8_t>(block));
    return reader.WriteBlock(100, data.data());
}

} // namespace

TEST(DeskCardSim, CardRules) {
    deskcardsim::SimDeskReader reader;
    reader.PutCard(std::make_shared<deskcardsim::SimMifareCard>(deskcardsim::SimMifareCard::Blank(0x01020304)));
    ASSERT_EQ(reader.InitPort(100, 0), 0);
    // Byte 1 is the slot and bytes 2-7 the key, so slot 1 gets the blank card's key and slot 2 the
    // key 1-6, which opens nothing until the trailer is rewritten below.
    const std::uint8_t transport[8] = {0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const std::uint8_t other[8] = {0, 2, 1, 2, 3, 4, 5, 6};
    ASSERT_EQ(reader.LoadKey(100, transport), 0);
    ASSERT_EQ(reader.LoadKey(100, other), 0);
    std::uint8_t out[16];
    const std::uint8_t block6 = 6;
    const std::uint8_t block7 = 7;
    EXPECT_NE(DeskSimAuth(reader, 2, 4), 0) << "wrong key";
    EXPECT_NE(reader.ReadBlock(100, &block6, out), 0) << "no sector open";
    // Sector 0 is opened first, so the refused write to block 0 cannot be put down to a closed
    // sector. Block 6 belongs to sector 1 (blocks 4-7) and stays closed.
    ASSERT_EQ(DeskSimAuth(reader, 1, 0), 0);
    EXPECT_NE(DeskSimWrite(reader, 0, std::vector<std::uint8_t>(16, 1)), 0) << "block 0 is read-only";
    EXPECT_NE(reader.ReadBlock(100, &block6, out), 0) << "sector 1 not open";
    ASSERT_EQ(DeskSimAuth(reader, 1, 6), 0);
    ASSERT_EQ(reader.ReadBlock(100, &block7, out), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 16),
              (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}))
        << "key A unreadable, key B readable";
    EXPECT_NE(DeskSimWrite(reader, 7, {1, 2, 3, 4, 5, 6, 0x7F, 0x07, 0x88, 0, 0, 0, 0, 0, 0, 0}), 0)
        << "other access bytes are refused";
    // Differs from the refused write only in the access bytes, FF 07 80 against 7F 07 88. Key A
    // becomes 1-6, so slot 1 stops opening the sector and slot 2 starts to.
    ASSERT_EQ(DeskSimWrite(reader, 7, {1, 2, 3, 4, 5, 6, 0xFF, 0x07, 0x80, 0, 0, 0, 0, 0, 0, 0}), 0);
    EXPECT_NE(DeskSimAuth(reader, 1, 4), 0) << "the rewritten trailer changed the key";
    EXPECT_EQ(DeskSimAuth(reader, 2, 4), 0);
    EXPECT_EQ(reader.counters().writes, 3) << "refused writes count too";
}

TEST(DeskCardSim, FolderCardsFollowPutAndTake) {
    // mkdtemp fills in the X's in place, so this must be a writable array, and the folder name is
    // copied from it only after the call.
    char pattern[] = "/tmp/deskcards-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    const deskcardsim::SimDeskCardFolder cards(folder);
    std::string error;
    ASSERT_TRUE(cards.MakeBlank(0xCAFE, deskcardsim::SimMifareCard::k1KBytes, error)) << error;
    EXPECT_FALSE(cards.MakeBlank(0xBEEF, 2048, error));
    EXPECT_FALSE(cards.Put(0xBEEF, error)) << "no such card";
    ASSERT_TRUE(cards.Put(0xCAFE, error)) << error;

    SetDualCommBackend(MakeFolderDualComm(folder));
    MifareConfig config;
    config.SetWord(MifareConfig::kHeaderBlock, 4);
    CDeskMifareCard& desk = CDeskMifareCard::GetInstance();
    ASSERT_EQ(desk.Open(config), 0);
    ASSERT_EQ(desk.SetSiteKeys(&kPublishedTransportKey, nullptr), 0);
    TQMifareCardHeader header;
    header.nUserID = 4242;
    ASSERT_EQ(desk.WriteHeader(header), 0);
    // The ID is stored low byte first, so byte 4 of the block is 0x92.
    EXPECT_EQ(cards.Load(0xCAFE)->RawBlock(4)[4], 0x92) << "4242 = 0x1092 saved to the card file";

    ASSERT_TRUE(cards.Take(error));
    EXPECT_EQ(desk.ReadHeader(header), CDeskMifareCard::kAuthFailed);
    ASSERT_TRUE(cards.Put(0xCAFE, error));
    // A fresh record, so 4242 can only have come from the card.
    TQMifareCardHeader back;
    ASSERT_EQ(desk.ReadHeader(back), 0);
    EXPECT_EQ(back.nUserID, 4242u);
    EXPECT_EQ(back.nSerialNo, 0xCAFEu);
    SetDualCommBackend(nullptr);
    std::filesystem::remove_all(folder);
}
