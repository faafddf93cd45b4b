#include "cipher/KeyConfig.h"
#include "cipher/SdkCipher.h"
#include "TestBytes.h"
#include "../support/FifoGuard.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const std::string kBuiltIn = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kLan = "4c414e2070617373207068726173652c20746573742076616c7565732e2e2e00";
const std::string kPacket = "5041434b45542070617373207068726173652c20746573742076616c75652e00";
const std::string kBlock = "a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";

std::string GoodFileText() {
    return "# test keys\n"
           "builtin_key = " +
           kBuiltIn +
           "\n"
           "lan_passphrase=" +
           kLan +
           "  # trailing comment\n"
           "\n"
           "  packet_passphrase = " +
           kPacket +
           "\r\n"
           "derivation_block = " +
           kBlock + "\n";
}

class KeyConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("portavia-keys-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ::unsetenv(kKeyConfigEnvironmentVariable);
        SetKeyConfigPath("");
    }
    void TearDown() override {
        ::unsetenv(kKeyConfigEnvironmentVariable);
        SetKeyConfigPath("");
        TQ_InitSDK(); // the placeholders again for the tests that follow
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const char* name, const std::string& text, mode_t mode = 0600) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }

    fs::path dir;
};

bool SameKeys(const SdkKeys& a, const SdkKeys& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(KeyConfigTest, ReadsAnOwnerOnlyFile) {
    for (mode_t mode : {0600, 0400}) {
        SdkKeys keys = PlaceholderSdkKeys();
        ASSERT_EQ(ReadSdkKeyFile(Write("keys.conf", GoodFileText(), mode), keys), KeyConfigStatus::Loaded);
        EXPECT_EQ(ToHex(keys.builtInKey, 32), kBuiltIn);
        EXPECT_EQ(ToHex(keys.lanPassPhrase, 32), kLan);
        EXPECT_EQ(ToHex(keys.packetPassPhrase, 32), kPacket);
        EXPECT_EQ(ToHex(keys.derivationBlock, 32), kBlock);
        fs::remove(dir / "keys.conf");
    }
}

TEST_F(KeyConfigTest, RefusesFilesOthersCanReadAndKeepsThePlaceholders) {
    const SdkKeys placeholders = PlaceholderSdkKeys();
    for (mode_t mode : {0640, 0604, 0660, 0666}) {
        SdkKeys keys = placeholders;
        EXPECT_EQ(ReadSdkKeyFile(Write("keys.conf", GoodFileText(), mode), keys), KeyConfigStatus::NotPrivate)
            << std::oct << mode;
        EXPECT_TRUE(SameKeys(keys, placeholders));
        fs::remove(dir / "keys.conf");
    }
    SdkKeys keys = placeholders;
    const std::string target = Write("real.conf", GoodFileText());
    fs::create_symlink(target, dir / "link.conf");
    EXPECT_EQ(ReadSdkKeyFile((dir / "link.conf").string(), keys), KeyConfigStatus::NotPrivate);
    EXPECT_EQ(ReadSdkKeyFile(dir.string(), keys), KeyConfigStatus::NotPrivate); // a folder
    EXPECT_EQ(ReadSdkKeyFile((dir / "none.conf").string(), keys), KeyConfigStatus::Missing);
    EXPECT_EQ(ReadSdkKeyFile("", keys), KeyConfigStatus::NoPath);
    EXPECT_TRUE(SameKeys(keys, placeholders));
}

TEST_F(KeyConfigTest, RefusesMalformedFilesWhole) {
    const std::string lines[4] = {"builtin_key = " + kBuiltIn, "lan_passphrase = " + kLan,
                                  "packet_passphrase = " + kPacket, "derivation_block = " + kBlock};
    auto join = [](std::initializer_list<std::string> parts) {
        std::string s;
        for (const auto& p : parts)
            s += p + "\n";
        return s;
    };
    const std::string cases[] = {
        join({lines[0], lines[1], lines[2]}),                                             // one missing
        join({lines[0], lines[1], lines[2], lines[3], lines[0]}),                         // one twice
        join({lines[0], lines[1], lines[2], lines[3], "extra_key = 00"}),                 // unknown name
        join({lines[0], lines[1], lines[2], "derivation_block = " + kBlock.substr(2)}),   // short
        join({lines[0], lines[1], lines[2], "derivation_block = " + kBlock + "00"}),      // long
        join({lines[0], lines[1], lines[2], "derivation_block = zz" + kBlock.substr(2)}), // not hex
        join({lines[0], lines[1], lines[2], lines[3], "no equals sign here"}),
        "",
    };
    for (const std::string& text : cases) {
        SdkKeys keys = PlaceholderSdkKeys();
        EXPECT_EQ(ReadSdkKeyFile(Write("keys.conf", text), keys), KeyConfigStatus::Malformed) << text;
        EXPECT_TRUE(SameKeys(keys, PlaceholderSdkKeys()));
        fs::remove(dir / "keys.conf");
    }
}

TEST_F(KeyConfigTest, PathComesFromTheSettingElseTheEnvironment) {
    EXPECT_EQ(KeyConfigPath(), "");
    ::setenv(kKeyConfigEnvironmentVariable, "/from/environment", 1);
    EXPECT_EQ(KeyConfigPath(), "/from/environment");
    SetKeyConfigPath("/from/setting");
    EXPECT_EQ(KeyConfigPath(), "/from/setting");
}

TEST_F(KeyConfigTest, InitLoadsTheConfiguredKeysThePlaceholdersWithoutAFileAndNoneForARefusedOne) {
    TQ_InitSDK();
    EXPECT_EQ(LastKeyConfigStatus(), KeyConfigStatus::NoPath);
    EXPECT_FALSE(SdkKeysRefused());
    EXPECT_TRUE(SameKeys(CurrentSdkKeys(), PlaceholderSdkKeys()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CurrentSdkKeys().builtInKey)),
              "PORTAVIA-PLACEHOLDER-BUILTINKEY");

    ::setenv(kKeyConfigEnvironmentVariable, Write("keys.conf", GoodFileText()).c_str(), 1);
    TQ_InitSDK();
    EXPECT_EQ(LastKeyConfigStatus(), KeyConfigStatus::Loaded);
    // The built-in key now is the FIPS-197 example key.
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    uint8_t out[16];
    ASSERT_EQ(EncryptWithBuiltInKey(plain.data(), out, 16), 16);
    EXPECT_EQ(ToHex(out, 16), "8ea2b7ca516745bfeafc49904b496089");

    SetKeyConfigPath(Write("open.conf", GoodFileText(), 0644));
    TQ_InitSDK();
    EXPECT_EQ(LastKeyConfigStatus(), KeyConfigStatus::NotPrivate);
    EXPECT_TRUE(SdkKeysRefused());
    EXPECT_TRUE(SameKeys(CurrentSdkKeys(), SdkKeys{})) << "no placeholders in the place of a named file";

    SetKeyConfigPath("");
    ::unsetenv(kKeyConfigEnvironmentVariable);
    TQ_InitSDK();
    EXPECT_FALSE(SdkKeysRefused());
    EXPECT_TRUE(SameKeys(CurrentSdkKeys(), PlaceholderSdkKeys()));
}

TEST_F(KeyConfigTest, AFifoInPlaceOfTheKeyFileIsRefusedWithoutWaiting) {
    const std::string fifo = (dir / "keys.conf").string();
    ASSERT_TRUE(sdktest::MakeFifo(fifo));
    SetKeyConfigPath(fifo);
    EXPECT_TRUE(sdktest::ReturnsWithin(2000, {fifo}, [] { TQ_InitSDK(); }));
    EXPECT_EQ(LastKeyConfigStatus(), KeyConfigStatus::NotPrivate);
    EXPECT_TRUE(SdkKeysRefused());
}

TEST_F(KeyConfigTest, CallerKeysReplaceTheCurrentOnes) {
    SdkKeys keys{};
    keys.builtInKey[0] = 1;
    const uint64_t before = SdkKeysGeneration();
    SetSdkKeys(keys);
    EXPECT_EQ(LastKeyConfigStatus(), KeyConfigStatus::Caller);
    EXPECT_GT(SdkKeysGeneration(), before);
    EXPECT_TRUE(SameKeys(CurrentSdkKeys(), keys));
}

} // namespace
