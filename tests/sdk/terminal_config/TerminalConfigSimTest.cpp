// Configuration blocks, template protection and Mifare cards against the simulated terminal, on a
// plain and on an encrypted handle.
#include "ConfigTestSupport.h"

#include "guard/WriteGuard.h"
#include "terminal/TerminalConfig.h"
#include "terminal/TerminalConfigCommands.h"

using namespace portavia::test;
using portavia::sim::ConfigStore;
using portavia::sim::MifareStore;
using portavia::sim::ProtectionState;

namespace {

// The SDK's own wrappers write blocks of the test's making: the write guard is for the program.
class ConfigSim : public TerminalSimFixture {
    // As a member it is built before SetUp and destroyed after TearDown, so it is in place for
    // each write a test makes.
    portavia::sim::UnreadWritesAllowed allowed_;
};

// Each wrapper pair is checked at both ends: what the simulator stored, then what the read gives
// back. A wrapper that used a wrong type or size on both sides would still be caught by the stored
// block.
TEST_P(ConfigSim, BlocksWrittenByEachWrapperReadBackWhole) {
    struct Case {
        int type;
        uint32_t size;
        int (*write)(int, const void*);
        int (*read)(int, void*);
    };
    // The order matters: the frame check at the end counts on the extended event block being
    // third.
    const Case cases[] = {
        {TQ_CONFIG_IO, 276, TQ_WriteIOConfig, TQ_ReadIOConfig},
        {TQ_CONFIG_WLAN, 820, TQ_WriteWLANConfig, TQ_ReadWLANConfig},
        {TQ_CONFIG_TNA_EVENT_EX, 6528, TQ_WriteTnaEventExConfig, TQ_ReadTnaEventExConfig},
        {TQ_CONFIG_ENTRANCE_LIMIT, 6528, TQ_WriteEntranceLimitConfig, TQ_ReadEntranceLimitConfig},
        {TQ_CONFIG_ZONE, 5596, TQ_WriteZoneConfig, TQ_ReadZoneConfig},
        {TQ_CONFIG_DOOR, 140, TQ_WriteDoorConfig, TQ_ReadDoorConfig},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The type is also the pattern's second argument, so blocks of one size, such as the two
        // of 6528 bytes, need not hold the same bytes.
        const Bytes block = pattern(c.size, static_cast<uint8_t>(c.type));
        ASSERT_EQ(c.write(h, block.data()), TQ_OK);
        const auto written = state<ConfigStore>().blocks.at(static_cast<uint16_t>(c.type));
        EXPECT_EQ(written, block);
        // The 64 spare bytes of 0xEE make a write past the block visible.
        Bytes back(c.size + 64, 0xEE);
        ASSERT_EQ(c.read(h, back.data()), TQ_OK);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + c.size), block);
        EXPECT_EQ(back[c.size], 0xEE); // nothing past the block
    }
    // The write announced the size it sent (6528 for the extended event block).
    const auto frames = framesOf(49);
    ASSERT_FALSE(frames.empty());
    // The first two blocks, 276 and 820 bytes, each took an announcement and one data packet,
    // which are frames 0 to 3. Frame 4 is therefore the announcement of the third block.
    EXPECT_EQ(frames[4].header.param, TQ_CONFIG_TNA_EVENT_EX);
    EXPECT_EQ(frames[4].header.word1, 6528u);
}

TEST_P(ConfigSim, GenericReadReportsSizeAndRefusesBlocksLargerThanTheBuffer) {
    uint32_t size = 0;
    Bytes block(TQ_CONFIG_MAX_BLOCK);
    ASSERT_EQ(TQ_ReadConfig(h, TQ_CONFIG_SYSINFO, &size, block.data()), TQ_OK);
    EXPECT_EQ(size, 168u);
    ASSERT_EQ(TQ_ReadConfig(h, TQ_CONFIG_READER, &size, block.data()), TQ_OK);
    EXPECT_EQ(size, 12288u);
    // A type the terminal does not know.
    EXPECT_EQ(TQ_ReadConfig(h, 7, &size, block.data()), TQ_ERR_NOT_FOUND);
    // The read before left 12288 here, so 0 shows that a failed read resets the size.
    EXPECT_EQ(size, 0u);
    // A terminal that answers with a longer door block than the type holds.
    change<ConfigStore>([](ConfigStore& s) { s.blocks[TQ_CONFIG_DOOR] = Bytes(141, 7); });
    Bytes door(200, 0xEE);
    EXPECT_EQ(TQ_ReadDoorConfig(h, door.data()), TQ_ERR_CHUNK_TOO_LONG);
    // The reply had 141 bytes and the door block has 140. Index 140 is the first byte past the
    // block and must stay as it was.
    EXPECT_EQ(door[140], 0xEE);
}

// The system information block is the special case among the writes: its announcement goes to
// terminal 0 and in plain even on an encrypted handle. The data packet then goes to terminal 1 in
// the handle's own mode.
TEST_P(ConfigSim, SystemInformationIsAnnouncedToEveryTerminalThenSentToTheHandlesOwn) {
    const Bytes info = pattern(168, 3);
    ASSERT_EQ(TQ_WriteConfig(h, TQ_CONFIG_SYSINFO, 168, info.data()), TQ_OK);
    const auto frames = framesOf(49);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.terminalId, 0u);
    EXPECT_FALSE(frames[0].header.encrypted());
    EXPECT_EQ(frames[0].header.word1, 168u);
    EXPECT_EQ(frames[1].header.terminalId, 1u);
    EXPECT_EQ(frames[1].header.encrypted(), GetParam() == 1);
    // The recorded data equals the plain block on both handles, so the simulator's frames hold the
    // data after decryption.
    EXPECT_EQ(frames[1].data, info);
    EXPECT_EQ(state<ConfigStore>().blocks.at(TQ_CONFIG_SYSINFO), info);
}

// The block has 48 bytes, and a reply one byte shorter or longer is refused. The calls that depend
// on this block fail with the same error.
TEST_P(ConfigSim, EncryptionBlockOfTheWrongLengthIsABadPacket) {
    for (size_t length : {47u, 49u}) {
        SCOPED_TRACE(length);
        change<ConfigStore>([length](ConfigStore& s) { s.encryptionReplySize = length; });
        uint8_t block[64] = {};
        EXPECT_EQ(TQ_ReadEncryptionConfig(h, block), TQ_ERR_BAD_PACKET);
        uint8_t flag = 9;
        EXPECT_EQ(TQ_GetProtectionInfo(h, &flag), TQ_ERR_BAD_PACKET);
        // The output keeps its earlier value when the read fails.
        EXPECT_EQ(flag, 9);
        // Writing a fingerprint block needs the encryption block first.
        EXPECT_EQ(TQ_WriteFingerprintConfig(h, Bytes(48).data()), TQ_ERR_BAD_PACKET);
    }
    // The fingerprint writes stopped at the failed read, so no block reached the terminal.
    EXPECT_TRUE(state<ConfigStore>().writes.empty());
}

// Follows the terminal through on and off with one list of writes. Entry 0 is the test's own
// fingerprint block, 1 and 2 come from switching protection on, and the fourth comes from
// switching it off.
TEST_P(ConfigSim, ProtectionOnWithFlag0x101And40CharacterKeyThenOff) {
    Bytes fingerprint(48, 0);
    fingerprint[24] = 1;
    fingerprint[3] = 0x55;
    ASSERT_EQ(TQ_WriteFingerprintConfig(h, fingerprint.data()), TQ_OK);

    const std::string key = "0123456789abcdefghijklmnopqrstuvwxyzABCD"; // 40 characters
    // Only the low byte of the flag counts: 0x101 gives 1, on, and 0x100 further down gives 0,
    // off.
    ASSERT_EQ(TQ_SetProtection(h, 0x101, key.c_str()), TQ_OK);
    auto protection = state<ProtectionState>();
    EXPECT_TRUE(protection.on);
    // Of the 40 characters the first 32 are the key, and the rest are dropped without an error.
    EXPECT_EQ(std::string(protection.templateKey.begin(), protection.templateKey.end()), key.substr(0, 32));
    const auto store = state<ConfigStore>();
    const Bytes& block = store.blocks.at(TQ_CONFIG_ENCRYPTION);
    // Layout checked here: byte 0 is the flag, bytes 1 to 32 the key under the built-in key, bytes
    // 36 to 39 the flag again as a little-endian u32.
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(Bytes(block.begin() + 36, block.begin() + 40), le32(1));
    EXPECT_EQ(Bytes(block.begin() + 1, block.begin() + 33),
              refBuiltInEncrypt(Bytes(key.begin(), key.begin() + 32)));
    // The fingerprint block went back with byte 24 cleared, the rest as it was, before the key.
    const Bytes& fp = store.blocks.at(TQ_CONFIG_FINGERPRINT);
    EXPECT_EQ(fp[24], 0);
    EXPECT_EQ(fp[3], 0x55);
    ASSERT_EQ(store.writes.size(), 3u);
    EXPECT_EQ(store.writes[1].first, TQ_CONFIG_FINGERPRINT);
    EXPECT_EQ(store.writes[2].first, TQ_CONFIG_ENCRYPTION);

    uint8_t flag = 0;
    ASSERT_EQ(TQ_GetProtectionInfo(h, &flag), TQ_OK);
    EXPECT_EQ(flag, 1);
    // Under protection byte 24 may not be set.
    EXPECT_EQ(TQ_WriteFingerprintConfig(h, fingerprint.data()), TQ_ERR_TEMPLATE_PROTECTED);
    // Still three writes: the refusal came before anything was stored.
    EXPECT_EQ(state<ConfigStore>().writes.size(), 3u);

    ASSERT_EQ(TQ_SetProtection(h, 0x100, nullptr), TQ_OK); // low byte 0: off, no key needed
    protection = state<ProtectionState>();
    EXPECT_FALSE(protection.on);
    // Switching off also clears the key on the terminal.
    EXPECT_EQ(protection.templateKey, (std::array<uint8_t, 32>{}));
    EXPECT_EQ(state<ConfigStore>().writes.size(), 4u); // the fingerprint block left alone
    ASSERT_EQ(TQ_GetProtectionInfo(h, &flag), TQ_OK);
    EXPECT_EQ(flag, 0);
    // The block refused under protection is accepted again now that it is off.
    EXPECT_EQ(TQ_WriteFingerprintConfig(h, fingerprint.data()), TQ_OK);
}

TEST_P(ConfigSim, ProtectionNeedsAKeyAndReadsTheU32Flag) {
    EXPECT_EQ(TQ_SetProtection(h, 1, nullptr), TQ_ERR_OUT_OF_RANGE);
    // A missing key is found before the fingerprint or encryption block is touched.
    EXPECT_TRUE(state<ConfigStore>().writes.empty());
    // Byte 0 set but the u32 at 36 clear reads as off.
    Bytes block(48, 0);
    // The two flags disagree on purpose, to show which one the read goes by.
    block[0] = 1;
    change<ConfigStore>([&](ConfigStore& s) { s.blocks[TQ_CONFIG_ENCRYPTION] = block; });
    uint8_t flag = 7;
    ASSERT_EQ(TQ_GetProtectionInfo(h, &flag), TQ_OK);
    EXPECT_EQ(flag, 0);
}

// The key is encrypted in place, so the caller's struct holds ciphertext after the call. A caller
// that still needs the plain key must copy it first, as plainKey does here.
TEST_P(ConfigSim, WriteEncryptionConfigEncryptsTheKeyInTheCallersBlock) {
    TQEncryptionConfig block{};
    for (int i = 0; i < 32; ++i) {
        block.key[i] = static_cast<uint8_t>(i + 1);
    }
    const Bytes plainKey(block.key, block.key + 32);
    ASSERT_EQ(TQ_WriteEncryptionConfig(h, &block), TQ_OK);
    EXPECT_EQ(Bytes(block.key, block.key + 32), refBuiltInEncrypt(plainKey));
    const auto key = state<ProtectionState>().templateKey;
    EXPECT_EQ(Bytes(key.begin(), key.end()), plainKey);
}

TEST_P(ConfigSim, MifareCardWithTwoTemplatesTravelsAs860BytesAndReadsBack) {
    change<MifareStore>([](MifareStore& m) { m.cardPresent = true; }); // a blank card held to it
    Bytes header = pattern(92, 5);
    // Byte 13 of the header is the number of templates: 92 + 2 * 384 = 860 bytes on the card.
    header[13] = 2;
    const Bytes templates = pattern(768, 11);
    ASSERT_EQ(TQ_WriteMifareCard(h, header.data(), templates.data(), 384), TQ_OK);
    const auto frames = framesOf(178);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.word1, 860u);
    EXPECT_EQ(frames[0].header.word2, 384u);
    size_t sent = 0;
    // Frame 0 is the announcement, so the data is summed from frame 1. The number of data packets
    // is left open.
    for (size_t i = 1; i < frames.size(); ++i) {
        sent += frames[i].data.size();
    }
    EXPECT_EQ(sent, 860u);
    EXPECT_EQ(state<MifareStore>().card, concat({header, templates}));

    Bytes readHeader(92);
    Bytes readTemplates(1536, 0xEE);
    int templateSize = 0;
    ASSERT_EQ(TQ_ReadMifareCard(h, readHeader.data(), readTemplates.data(), &templateSize), TQ_OK);
    EXPECT_EQ(readHeader, header);
    EXPECT_EQ(Bytes(readTemplates.begin(), readTemplates.begin() + 768), templates);
    // The buffer has room for four templates of 384 bytes, but only two were on the card. The rest
    // must stay untouched.
    EXPECT_EQ(readTemplates[768], 0xEE);
    EXPECT_EQ(templateSize, 384);

    ASSERT_EQ(TQ_FormatMifareCard(h), TQ_OK);
    EXPECT_EQ(state<MifareStore>().formats, 1);
}

TEST_P(ConfigSim, MifareCommandsWithoutACardAndAnOversizedCard) {
    change<MifareStore>([](MifareStore& m) { m.cardPresent = false; });
    Bytes header(92, 0);
    int templateSize = -1;
    Bytes templates(1536);
    EXPECT_EQ(TQ_ReadMifareCard(h, header.data(), templates.data(), &templateSize), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(templateSize, -1);
    EXPECT_EQ(TQ_FormatMifareCard(h), TQ_ERR_NOT_FOUND);
    // The header says 0 templates, so the null pointer is allowed and the refusal comes from the
    // terminal.
    EXPECT_EQ(TQ_WriteMifareCard(h, header.data(), nullptr, 384), TQ_ERR_NOT_FOUND);
    // A terminal that hands over more than a card holds.
    change<MifareStore>([](MifareStore& m) {
        m.cardPresent = true;
        // A full card is 92 + 4 * 384 = 1628 bytes, so 1629 is one too many.
        m.card = Bytes(1629, 1);
    });
    EXPECT_EQ(TQ_ReadMifareCard(h, header.data(), templates.data(), &templateSize), TQ_ERR_CHUNK_TOO_LONG);
    // The oversized reply must not leave part of itself in the header.
    EXPECT_EQ(header, Bytes(92, 0));
}

TEST_P(ConfigSim, MifareConfigurationAndKeys) {
    const Bytes config = pattern(128, 21);
    ASSERT_EQ(TQ_WriteMifareConfiguration(h, config.data()), TQ_OK);
    Bytes back(128);
    ASSERT_EQ(TQ_ReadMifareConfiguration(h, back.data()), TQ_OK);
    EXPECT_EQ(back, config);

    const uint8_t k1[6] = {1, 2, 3, 4, 5, 6}, k2[6] = {7, 8, 9, 10, 11, 12},
                  k3[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    ASSERT_EQ(TQ_ChangeMifareKey(h, k1, k2, k3), TQ_OK);
    const auto keys = state<MifareStore>().keys;
    // The three keys are stored one after another as 18 bytes. Their values differ, so a swapped
    // order would show.
    EXPECT_EQ(Bytes(keys.begin(), keys.end()),
              bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
}

// The value becomes the last argument of TQ_SetDeviceID in SetUp: 0 is a plain handle, 1 an
// encrypted one.
INSTANTIATE_TEST_SUITE_P(Handles, ConfigSim, ::testing::Values(0, 1), PlainOrEncrypted);

} // namespace
