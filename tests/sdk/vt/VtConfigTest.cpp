/*
 * Checks how configuration blocks are read from and written to a terminal's folder on a USB stick
 * through the TQ_ calls. Each test starts with a temporary stick, opened as h with terminal 21
 * selected; encrypted images are planted with the vtfix helpers, which share their key with the
 * SDK. An image has two copies, config0.db and config1.db: a read takes the current one, a write
 * puts a full new image in the other. Block type 65 stands apart, being read from db/sysinfo.
 */
#include "vt/VtStore.h"

#include "VtFixture.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {
namespace fs = std::filesystem;
using vtfix::Bytes;

// Places of the blocks in the terminal's configuration image.
struct Place {
    int type;
    size_t size;
    size_t offset;
};
// Offsets count from the start of the decrypted image, so the first block begins at 12, after the
// header of magic, sequence and sum. The blocks leave no gap except bytes 2164 to 2211, between
// types 3 and 18.
constexpr Place kPlaces[] = {
    {64, 64, 12},      {32, 64, 76},    {48, 32, 140},   {49, 320, 172},  {16, 204, 492},   {17, 820, 696},
    {0, 276, 1516},    {1, 48, 1792},   {2, 276, 1840},  {3, 48, 2116},   {18, 32, 2212},   {19, 32, 2244},
    {4, 48, 2276},     {66, 300, 2324}, {15, 12, 2624},  {97, 832, 2636}, {98, 6528, 3468}, {96, 140, 9996},
    {99, 5596, 10136}, {50, 72, 15732}, {51, 72, 15804},
};

class VtConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQ_InitSDK();
        vtfix::InstallTestKeys();
        stick.addTerminal(tid);
        ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
        ASSERT_EQ(TQ_SetDeviceID(h, tid, 0), 0);
    }
    // An image whose every block is filled with its own type number + 1.
    static Bytes MarkedImage() {
        // 0xEE differs from every mark, as these run from 1 to 100, so a read that strays into the
        // gap shows up.
        Bytes image(vtfix::kConfigImageSize, 0xEE);
        for (const Place& p : kPlaces)
            std::fill(image.begin() + static_cast<long>(p.offset),
                      image.begin() + static_cast<long>(p.offset + p.size), static_cast<uint8_t>(p.type + 1));
        return image;
    }
    vtfix::Stick stick;
    const uint32_t tid = 21;
    int h = -1;
};

TEST_F(VtConfigTest, EveryBlockReadsFromItsPlace) {
    vtfix::WriteConfigImage(stick, tid, 1, 3, MarkedImage());
    for (const Place& p : kPlaces) {
        SCOPED_TRACE(p.type);
        Bytes block(TQ_CONFIG_MAX_BLOCK, 0);
        uint32_t size = 0;
        ASSERT_EQ(TQ_ReadConfig(h, p.type, &size, block.data()), 0);
        ASSERT_EQ(size, p.size);
        EXPECT_EQ(Bytes(block.begin(), block.begin() + static_cast<long>(size)),
                  Bytes(p.size, static_cast<uint8_t>(p.type + 1)));
    }
    uint32_t size = 0;
    uint8_t block[TQ_CONFIG_MAX_BLOCK];
    EXPECT_EQ(TQ_ReadConfig(h, 65, &size, block), TQ_ERR_USBMEM_INVALID) << "no db\\sysinfo";
    EXPECT_EQ(TQ_ReadConfig(h, 5, &size, block), TQ_ERR_USBMEM_INVALID) << "a type without a place";
}

TEST_F(VtConfigTest, SystemInformationIsAPlainFile) {
    // The file is longer than the 168 bytes returned, which shows that the rest is ignored; at 167
    // bytes the read fails instead of giving a short block.
    Bytes info(200);
    for (size_t i = 0; i < info.size(); ++i)
        info[i] = static_cast<uint8_t>(i);
    vtfix::WriteRaw(stick.path(tid, "db/sysinfo"), info);
    uint8_t block[TQ_CONFIG_MAX_BLOCK];
    uint32_t size = 0;
    ASSERT_EQ(TQ_ReadConfig(h, 65, &size, block), 0) << "no configuration image is needed";
    ASSERT_EQ(size, 168u);
    EXPECT_EQ(Bytes(block, block + 168), Bytes(info.begin(), info.begin() + 168));
    vtfix::WriteRaw(stick.path(tid, "db/sysinfo"), Bytes(167, 1));
    EXPECT_EQ(TQ_ReadConfig(h, 65, &size, block), TQ_ERR_FILE_IO);
}

TEST_F(VtConfigTest, WriteMakesANewCopy) {
    vtfix::WriteConfigImage(stick, tid, 0, 7, MarkedImage());
    vtfix::WriteConfigImage(stick, tid, 1, 7, MarkedImage()); // tie: copy 1 is current
    const Bytes block(300, 0x5C);
    ASSERT_EQ(TQ_WriteConfig(h, 66, 300, block.data()), 0);
    const Bytes written = vtfix::ReadConfigImage(stick, tid, 0);
    // Encryption pads to whole 16-byte blocks, so the decrypted file may be longer than the image;
    // this check also guards the fixed offsets used below.
    ASSERT_GE(written.size(), vtfix::kConfigImageSize);
    EXPECT_EQ(vtfix::Get32(written, 0), 0x1F1F1F1Fu);
    EXPECT_EQ(vtfix::Get32(written, 4), 8u);
    EXPECT_EQ(vtfix::Get32(written, 8), vtfix::Sum(written, 12, vtfix::kConfigImageSize));
    EXPECT_EQ(Bytes(written.begin() + 2324, written.begin() + 2624), block);
    Bytes expected = MarkedImage();
    std::copy(block.begin(), block.end(), expected.begin() + 2324);
    EXPECT_EQ(Bytes(written.begin() + 12, written.begin() + vtfix::kConfigImageSize),
              Bytes(expected.begin() + 12, expected.end()));
    EXPECT_EQ(vtfix::Get32(vtfix::ReadConfigImage(stick, tid, 1), 4), 7u);

    // A shorter write replaces the front of the block only.
    const Bytes small(10, 0x11);
    ASSERT_EQ(TQ_WriteConfig(h, 66, 10, small.data()), 0);
    uint8_t back[TQ_CONFIG_MAX_BLOCK];
    uint32_t size = 0;
    ASSERT_EQ(TQ_ReadConfig(h, 66, &size, back), 0);
    // Byte 10 would be 67, the mark of type 66, if the second write had started from the older
    // image instead of the one just written.
    EXPECT_EQ(back[9], 0x11);
    EXPECT_EQ(back[10], 0x5C);
}

TEST_F(VtConfigTest, OversizedWrites) {
    vtfix::WriteConfigImage(stick, tid, 0, 1, MarkedImage());
    const Bytes before = vtfix::ReadRaw(stick.path(tid, "db/config0.db"));
    Bytes big(6528);
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<uint8_t>(i + 1);
    EXPECT_EQ(TQ_WriteConfig(h, 66, 301, big.data()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_WriteConfig(h, 50, 73, big.data()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_WriteConfig(h, 65, 168, big.data()), TQ_ERR_USBMEM_INVALID);
    EXPECT_FALSE(vtfix::Exists(stick.path(tid, "db/config1.db")));
    EXPECT_EQ(vtfix::ReadRaw(stick.path(tid, "db/config0.db")), before);

    // The program writes types 50 and 51 with 6528 bytes: their first 72 are stored.
    ASSERT_EQ(TQ_WriteConfig(h, 51, 6528, big.data()), 0);
    const Bytes written = vtfix::ReadConfigImage(stick, tid, 1);
    EXPECT_EQ(Bytes(written.begin() + 15804, written.begin() + 15876), Bytes(big.begin(), big.begin() + 72));
    // Type 50 fills 15732 to 15803, so this is its last byte, right before type 51; its mark is 50
    // + 1 = 51.
    EXPECT_EQ(written[15803], 51) << "type 50 untouched";
}

TEST_F(VtConfigTest, UnreadableImages) {
    uint8_t block[TQ_CONFIG_MAX_BLOCK] = {};
    uint32_t size = 0;
    EXPECT_EQ(TQ_ReadConfig(h, 48, &size, block), TQ_ERR_USBMEM_INVALID) << "no copy";
    EXPECT_EQ(TQ_WriteConfig(h, 48, 32, block), TQ_ERR_USBMEM_INVALID);
    // A write needs a current image to start from, so it doesn't create a first one.
    EXPECT_FALSE(vtfix::Exists(stick.path(tid, "db/config0.db")));
    vtfix::WriteConfigImage(stick, tid, 0, 1, MarkedImage(), false);
    EXPECT_EQ(TQ_ReadConfig(h, 48, &size, block), TQ_ERR_USBMEM_INVALID) << "wrong sum";
    // Only the length is wrong here: the magic is right, sequence 2 beats copy 0, and a sum of 0
    // fits the zeros after byte 12. Type 48 ends at byte 172, well inside the 4000, so the length
    // of the whole image has to count, not just the block's.
    Bytes shortImage(4000, 0);
    vtfix::Put32(shortImage, 0, 0x1F1F1F1F);
    vtfix::Put32(shortImage, 4, 2);
    vtfix::WriteEncrypted(stick.path(tid, "db/config1.db"), shortImage);
    EXPECT_EQ(TQ_ReadConfig(h, 48, &size, block), TQ_ERR_USBMEM_INVALID) << "short";
}

} // namespace
