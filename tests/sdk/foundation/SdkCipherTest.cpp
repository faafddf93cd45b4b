/*
 * Checks the SDK's ciphers against published values, independently computed ones, and one another.
 * Templates go through a cipher with 32-byte blocks and a key set by TQ_SetKey, the built-in key
 * works on buffers and files in 16-byte blocks, and packet and LAN data use AES in CBC mode under
 * keys derived from pass phrases. The keys are state held by the SDK between calls, so the fixture
 * initialises it and installs TestKeys() before each test. Inputs mostly come from Pattern(), and
 * guard bytes of 0xEE show where a call has written.
 */
#include "cipher/SdkCipher.h"
#include "Rijndael.h"
#include "TestBytes.h"
#include "portavia_sdk.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// The tests' own key configuration: the built-in key is the FIPS-197 example key, so that
// results can be checked against the published AES-256 values.
SdkKeys TestKeys() {
    // The results further down depend on every byte here: changing a pass phrase or the derivation
    // block means working out the kLan and kPacket constants again, and changing the built-in key
    // breaks the FIPS-197 check.
    SdkKeys k{};
    for (int i = 0; i < 32; ++i) {
        k.builtInKey[i] = static_cast<uint8_t>(i);
        k.derivationBlock[i] = static_cast<uint8_t>(0xA0 + i);
    }
    // Each phrase has 31 characters, so the 32 bytes copied are the text and its terminating zero.
    // A shorter literal would make memcpy read past its end.
    std::memcpy(k.lanPassPhrase, "test-only LAN pass phrase 12345", 32);
    std::memcpy(k.packetPassPhrase, "test-only packet pass phrase 99", 32);
    return k;
}

// SHA-256 worked out with an independent implementation (Python's hashlib) for TestKeys().
constexpr const char* kLanKey = "2416452c08eb7835b434b1b395d499f878202546225b0994e18c31b5520c1b98";
// The vectors are 16 bytes (32 hex digits), one AES block, while the keys are 32 bytes.
constexpr const char* kLanIv = "5073365825841659cd14fdf2dbf4e999";
constexpr const char* kPacketKey = "2c0b4cec11c76af7c54d6f48b9f361fd6af86e6706820585c9a2f995ad6d5251";
constexpr const char* kPacketIv = "586e3f983ca8049bbc6d1f29da980489";

// Byte i is (i * 7 + seed) mod 256, so with seed 9 the bytes run 9, 16, 23 and so on. As 7 is odd,
// values repeat only after 256 bytes, and neighbouring cipher blocks differ, which exposes blocks
// that are swapped or repeated.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + seed);
    return v;
}

// Gives each test freshly set keys and a directory of its own. A test may change the keys without
// restoring them, because the next SetUp installs them again.
class SdkCipherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TQ_InitSDK();
        SetSdkKeys(TestKeys());
        // The process ID and the test name together keep test processes that run side by side out
        // of each other's files.
        dir = fs::temp_directory_path() / ("portavia-cipher-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure there instead of throwing, so a failed
        // clean-up does not fail the test.
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string PathOf(const char* name) const { return (dir / name).string(); }

    fs::path dir;
};

// A file that cannot be opened reads as an empty vector, so callers check the size or the result
// of the call that wrote it.
std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// The 384-byte template under the all-zero key, from the independent rijndael-256 vectors.
std::pair<std::vector<uint8_t>, std::string> ZeroKeyTemplateVector() {
    // Each line holds a key length, key, plain text and cipher text, the last three in hex. The
    // wanted line is found by its digits: 768 for 384 bytes of plain text, 64 for a 32-byte key.
    // Without a match the pair comes back empty, and the caller's size check stops the test.
    std::ifstream file(TestDataDir() + "/foundation/rijndael256_vectors.txt");
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int keyLength = 0;
        std::string key, plain, cipher;
        fields >> keyLength >> key >> plain >> cipher;
        if (plain.size() == 768 && key == std::string(64, '0'))
            return {FromHex(plain), cipher};
    }
    return {};
}

TEST_F(SdkCipherTest, TemplatesStartUnderTheAllZeroKey) {
    const auto [plain, expected] = ZeroKeyTemplateVector();
    ASSERT_EQ(plain.size(), 384u);
    // Another key goes in first, so the expected cipher text can appear only if TQ_InitSDK really
    // replaces it.
    TQ_SetKey(Pattern(32).data());
    TQ_InitSDK(); // clears the key again
    std::vector<uint8_t> out(384);
    EXPECT_EQ(TQ_EncryptTemplate(plain.data(), out.data(), 384), 384);
    EXPECT_EQ(ToHex(out), expected);
    // Source and destination are the same buffer: decryption has to work in place.
    EXPECT_EQ(TQ_DecryptTemplate(out.data(), out.data(), 384), 384);
    EXPECT_EQ(out, plain);
}

TEST_F(SdkCipherTest, TemplateLengthsArePaddedToWholeBlocks) {
    ASSERT_EQ(TQ_SetKey(Pattern(32, 3).data()), TQ_OK);
    struct Case {
        uint32_t length;
        int padded;
    };
    // Lengths round up to a multiple of 32: 385 is 12 * 32 + 1, so it takes 13 blocks, or 416
    // bytes. A whole number of blocks gets no extra one, and length 0 gives 0.
    for (const Case& c : {Case{384, 384}, Case{385, 416}, Case{1, 32}, Case{32, 32}, Case{0, 0}}) {
        SCOPED_TRACE(c.length);
        const auto plain = Pattern(c.length, 9);
        // 32 spare bytes leave at least one guard byte after the padding: for length 1 the buffer
        // has 33 bytes, 32 are written, and out[32] must still be 0xEE.
        std::vector<uint8_t> out(c.length + 32, 0xEE);
        EXPECT_EQ(TQ_EncryptTemplate(plain.data(), out.data(), c.length), c.padded);
        EXPECT_EQ(out[c.padded], 0xEE); // nothing written past the padded length
        std::vector<uint8_t> back(c.padded + 1, 0xEE);
        EXPECT_EQ(TQ_DecryptTemplate(out.data(), back.data(), static_cast<uint32_t>(c.padded)), c.padded);
        std::vector<uint8_t> expected = plain;
        expected.resize(c.padded, 0); // zero padding comes back
        back.resize(c.padded);
        EXPECT_EQ(back, expected);
    }
    // The first 384 bytes of a 385-byte template encrypt as the 384-byte one (block by block).
    const auto plain = Pattern(385, 9);
    std::vector<uint8_t> a(416), b(384);
    TQ_EncryptTemplate(plain.data(), a.data(), 385);
    TQ_EncryptTemplate(plain.data(), b.data(), 384);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin()));
    EXPECT_EQ(TQ_EncryptTemplate(nullptr, a.data(), 1), TQ_ERR_OUT_OF_RANGE);

    // The program's variants check the destination's capacity and write nothing when short.
    std::vector<uint8_t> small(416, 0xEE);
    // 385 bytes need 416, so a capacity of 415 is one byte short and 416 just fits.
    EXPECT_EQ(EncryptTemplate(plain.data(), small.data(), 385, 415), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xEE), 416);
    EXPECT_EQ(EncryptTemplate(plain.data(), small.data(), 385, 416), 416);
    EXPECT_EQ(small, a);
    EXPECT_EQ(DecryptTemplate(a.data(), small.data(), 416, 384), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(DecryptTemplate(a.data(), small.data(), 416, 416), 416);
    // Only the 385 bytes of the original are compared; the other 31 in the buffer are padding.
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), small.begin()));
    // The built-in key pads to 16-byte blocks, so 17 bytes need 32, and 31 is again one short.
    EXPECT_EQ(EncryptWithBuiltInKey(plain.data(), small.data(), 17, 31), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(EncryptWithBuiltInKey(plain.data(), small.data(), 17, 32), 32);
    EXPECT_EQ(DecryptWithBuiltInKey(small.data(), small.data(), 32, 16), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_SetKey(nullptr), TQ_ERR_OUT_OF_RANGE);
}

TEST_F(SdkCipherTest, BuiltInKeyUseDoesNotDisturbTheTemplateKey) {
    const auto key = Pattern(32, 5);
    const auto plain = Pattern(384, 1);
    TQ_SetKey(key.data());
    std::vector<uint8_t> first(384), second(384), scratch(64);
    TQ_EncryptTemplate(plain.data(), first.data(), 384);

    // The built-in key is used between setting the template key and using it. If both ciphers
    // shared one key schedule, the second template would come out different from the first.
    TQ_SetKey(key.data());
    EncryptWithBuiltInKey(plain.data(), scratch.data(), 64);
    DecryptWithBuiltInKey(scratch.data(), scratch.data(), 64);
    TQ_EncryptTemplate(plain.data(), second.data(), 384);
    EXPECT_EQ(first, second);
}

TEST_F(SdkCipherTest, BuiltInKeyIsAes256InEcb) {
    // FIPS-197 C.3, twice: each 16-byte block is encrypted on its own.
    const auto plain = FromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    std::vector<uint8_t> out(32);
    EXPECT_EQ(EncryptWithBuiltInKey(plain.data(), out.data(), 32), 32);
    // Both halves are the same because equal blocks encrypt equally in ECB; a chaining mode would
    // give a different second half.
    EXPECT_EQ(ToHex(out), "8ea2b7ca516745bfeafc49904b4960898ea2b7ca516745bfeafc49904b496089");
    EXPECT_EQ(DecryptWithBuiltInKey(out.data(), out.data(), 32), 32);
    EXPECT_EQ(out, plain);

    struct Case {
        uint32_t length;
        int padded;
    };
    // The same rounding as for templates but with 16-byte blocks, so 1 byte becomes 16 here, not
    // 32.
    for (const Case& c : {Case{16, 16}, Case{32, 32}, Case{17, 32}, Case{1, 16}, Case{0, 0}}) {
        std::vector<uint8_t> buf(48, 0);
        EXPECT_EQ(EncryptWithBuiltInKey(Pattern(c.length).data(), buf.data(), c.length), c.padded)
            << c.length;
    }
}

TEST_F(SdkCipherTest, FileCipherWorksInPiecesOf4096Bytes) {
    const auto plain = Pattern(5000, 11);
    WriteFile(PathOf("plain.bin"), plain);
    ASSERT_EQ(EncryptFileWithBuiltInKey(PathOf("plain.bin").c_str(), PathOf("enc.bin").c_str()), TQ_OK);
    const auto enc = ReadFile(PathOf("enc.bin"));
    ASSERT_EQ(enc.size(), 5008u); // 4096, then 904 padded to 912

    std::vector<uint8_t> piece(912);
    // The second piece must equal a separate call on its 904 bytes. As 904 is 56 * 16 + 8, it
    // gains 8 zero bytes and ends at 912.
    EncryptWithBuiltInKey(plain.data() + 4096, piece.data(), 904);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), enc.begin() + 4096));

    ASSERT_EQ(DecryptFileWithBuiltInKey(PathOf("enc.bin").c_str(), PathOf("dec.bin").c_str()), TQ_OK);
    const auto dec = ReadFile(PathOf("dec.bin"));
    ASSERT_EQ(dec.size(), 5008u);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dec.begin()));
    // The encrypted file does not record the original length, so the 8 bytes of padding stay in
    // the decrypted file.
    EXPECT_EQ(std::count(dec.begin() + 5000, dec.end(), 0), 8);

    // An empty file stays empty; a destination that exists is truncated.
    WriteFile(PathOf("empty.bin"), {});
    ASSERT_EQ(EncryptFileWithBuiltInKey(PathOf("empty.bin").c_str(), PathOf("enc.bin").c_str()), TQ_OK);
    // enc.bin held 5008 bytes from the first part of the test, so an empty result shows that the
    // old content was cut off.
    EXPECT_TRUE(ReadFile(PathOf("enc.bin")).empty());
}

TEST_F(SdkCipherTest, FileCipherReportsFilesItCannotUse) {
    WriteFile(PathOf("plain.bin"), Pattern(100));
    // The unusable file is tried on both sides, as a source that does not exist and as a
    // destination that is a folder, in both directions. A null path gives the same error code.
    const std::string missing = PathOf("missing.bin");
    const std::string folder = dir.string(); // a folder cannot be opened for writing
    EXPECT_EQ(EncryptFileWithBuiltInKey(missing.c_str(), PathOf("out.bin").c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(EncryptFileWithBuiltInKey(PathOf("plain.bin").c_str(), folder.c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(DecryptFileWithBuiltInKey(missing.c_str(), PathOf("out.bin").c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(DecryptFileWithBuiltInKey(PathOf("plain.bin").c_str(), folder.c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(EncryptFileWithBuiltInKey(nullptr, folder.c_str()), TQ_ERR_FILE_IO);
}

// A write that fails part way (the file-size limit of a child process stands in for a full
// disk): the decrypted destination is removed, and both directions report -304.
TEST_F(SdkCipherTest, FileCipherFailsOnAShortWrite) {
    WriteFile(PathOf("plain.bin"), Pattern(10000, 2));
    ASSERT_EQ(EncryptFileWithBuiltInKey(PathOf("plain.bin").c_str(), PathOf("enc.bin").c_str()), TQ_OK);
    // The limit is set in a child because it applies to the whole process and, once the hard limit
    // is lowered, an ordinary process cannot raise it again.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The 10000-byte file passes the limit after its first 4096-byte piece. With SIGXFSZ
        // ignored, the write beyond it returns an error instead of killing the child.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Test assertions made in the child would not reach the parent's results, so failures are
        // counted and handed over as the exit status. _exit skips the exit handlers and stream
        // buffers copied from the parent.
        int failures = 0;
        failures +=
            DecryptFileWithBuiltInKey(PathOf("enc.bin").c_str(), PathOf("dec.bin").c_str()) != TQ_ERR_FILE_IO;
        failures += fs::exists(PathOf("dec.bin"));
        failures += EncryptFileWithBuiltInKey(PathOf("plain.bin").c_str(), PathOf("enc2.bin").c_str()) !=
                    TQ_ERR_FILE_IO;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so that case fails here first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// NIST SP 800-38A F.2.5 / F.2.6: CBC-AES256.
TEST_F(SdkCipherTest, AesCbcMatchesSp800_38A) {
    const auto key = FromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const auto plain = FromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const std::string cipher = "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
                               "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b";
    std::vector<uint8_t> out(64);
    uint32_t n = 0;
    ASSERT_EQ(AesCbcEncrypt(key.data(), iv.data(), plain.data(), 64, out.data(), &n), 0);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(ToHex(out), cipher);
    ASSERT_EQ(AesCbcDecrypt(key.data(), iv.data(), out.data(), 64, out.data(), &n), 0); // in place
    EXPECT_EQ(out, plain);
    // 20 is not a multiple of 16, so it cannot be CBC cipher text. These functions report failure
    // as -1, not with a TQ_ERR code.
    EXPECT_EQ(AesCbcDecrypt(key.data(), iv.data(), out.data(), 20, out.data(), &n), -1);
}

TEST_F(SdkCipherTest, AesCbcZeroPadsAndRestartsFromTheSameVector) {
    const auto key = Pattern(32, 1);
    const auto iv = Pattern(16, 2);
    const auto message = Pattern(20, 3); // e.g. a 20-byte header tail
    std::vector<uint8_t> padded = message;
    // The padding done by hand, 20 bytes to 32, is what AesCbcEncrypt must do by itself, so both
    // calls have to agree.
    padded.resize(32, 0);

    std::vector<uint8_t> a(32), b(32), c(32);
    uint32_t n = 0;
    ASSERT_EQ(AesCbcEncrypt(key.data(), iv.data(), message.data(), 20, a.data(), &n), 0);
    EXPECT_EQ(n, 32u);
    ASSERT_EQ(AesCbcEncrypt(key.data(), iv.data(), padded.data(), 32, b.data(), &n), 0);
    EXPECT_EQ(a, b);
    // The same message again gives the same cipher text, also when encrypted in place.
    std::vector<uint8_t> inPlace = padded;
    inPlace.resize(20);
    inPlace.resize(32);
    // The length passed is 20, but the buffer must have room for all 32 bytes because the padded
    // blocks are written back into it.
    ASSERT_EQ(AesCbcEncrypt(key.data(), iv.data(), inPlace.data(), 20, inPlace.data(), &n), 0);
    EXPECT_EQ(inPlace, a);
    ASSERT_EQ(AesCbcDecrypt(key.data(), iv.data(), a.data(), 32, c.data(), &n), 0);
    EXPECT_EQ(c, padded);
}

TEST_F(SdkCipherTest, PacketKeysAreDerivedFromTheConfiguredPassPhrases) {
    // First the derivation alone is compared with the constants; then the packet and LAN calls
    // must match plain CBC under those constants, which shows that each uses its own key and
    // vector.
    const PacketKeys k = DerivePacketKeys(TestKeys());
    EXPECT_EQ(ToHex(k.lan.key, 32), kLanKey);
    EXPECT_EQ(ToHex(k.lan.iv, 16), kLanIv);
    EXPECT_EQ(ToHex(k.packet.key, 32), kPacketKey);
    EXPECT_EQ(ToHex(k.packet.iv, 16), kPacketIv);

    const auto message = Pattern(50, 4);
    std::vector<uint8_t> expected(64), got(64);
    uint32_t n = 0;
    AesCbcEncrypt(FromHex(kPacketKey).data(), FromHex(kPacketIv).data(), message.data(), 50, expected.data(),
                  &n);
    ASSERT_EQ(EncryptPacketData(message.data(), 50, got.data(), &n), 0);
    EXPECT_EQ(n, 64u);
    EXPECT_EQ(got, expected);
    ASSERT_EQ(DecryptPacketData(got.data(), 64, got.data(), &n), 0);
    // 50 bytes are padded to 64, so the comparison stops after the message and leaves out the last
    // 14.
    EXPECT_TRUE(std::equal(message.begin(), message.end(), got.begin()));

    AesCbcEncrypt(FromHex(kLanKey).data(), FromHex(kLanIv).data(), message.data(), 50, expected.data(), &n);
    ASSERT_EQ(EncryptLanData(message.data(), 50, got.data(), &n), 0);
    EXPECT_EQ(got, expected);
    ASSERT_EQ(DecryptLanData(got.data(), 64, got.data(), &n), 0);
    EXPECT_TRUE(std::equal(message.begin(), message.end(), got.begin()));

    // New keys take effect: the derived keys follow the configuration.
    SetSdkKeys(PlaceholderSdkKeys());
    // `expected` still holds the LAN cipher text made under TestKeys(), so an equal result would
    // mean that keys derived earlier were still in use.
    ASSERT_EQ(EncryptLanData(message.data(), 50, got.data(), &n), 0);
    EXPECT_NE(got, expected);
}

TEST_F(SdkCipherTest, OnlyTheHandshakeCommandsTravelPlain) {
    struct Case {
        uint32_t command;
        bool encrypted;
    };
    // The exceptions are 1, 259, 262 and 263, and the rest are their neighbours. A check for the
    // range 259 to 263 would fail at 260 and 261.
    for (const Case& c : {Case{1, false}, Case{259, false}, Case{262, false}, Case{263, false}, Case{0, true},
                          Case{2, true}, Case{258, true}, Case{260, true}, Case{261, true}, Case{264, true}})
        EXPECT_EQ(IsCommandEncrypted(c.command), c.encrypted) << c.command;
}

TEST_F(SdkCipherTest, CiphersGiveTheSameResultsOnManyThreads) {
    const auto plain = Pattern(4096, 6);
    TQ_SetKey(Pattern(32, 8).data());
    std::vector<uint8_t> templ(4096), builtIn(4096), packet(4096);
    uint32_t n = 0;
    // The reference results are made before any thread starts, so each thread's output is compared
    // with that of undisturbed calls.
    TQ_EncryptTemplate(plain.data(), templ.data(), 4096);
    EncryptWithBuiltInKey(plain.data(), builtIn.data(), 4096);
    EncryptPacketData(plain.data(), 4096, packet.data(), &n);

    SetSdkKeys(TestKeys()); // the packet keys are derived again by the first thread that needs them
    std::vector<std::thread> threads;
    // Each thread counts in its own element, so no lock is needed, and the counts are read only
    // after every thread has been joined.
    std::vector<int> mismatches(6, 0);
    for (int t = 0; t < 6; ++t) {
        // t is captured by value because the loop changes it while threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            std::vector<uint8_t> out(4096);
            uint32_t len = 0;
            for (int i = 0; i < 30; ++i) {
                TQ_EncryptTemplate(plain.data(), out.data(), 4096);
                mismatches[t] += out != templ;
                EncryptWithBuiltInKey(plain.data(), out.data(), 4096);
                mismatches[t] += out != builtIn;
                EncryptPacketData(plain.data(), 4096, out.data(), &len);
                mismatches[t] += out != packet;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(std::count(mismatches.begin(), mismatches.end(), 0), 6);
}

} // namespace
