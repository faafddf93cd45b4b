#include "Rijndael.h"
#include "TestBytes.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

TEST(RijndaelTest, ByteHelpers) {
    EXPECT_EQ(XTime(0x57), 0xAE);
    EXPECT_EQ(XTime(0xAE), 0x47);
    EXPECT_EQ(XTime(0x80), 0x1B);
    const uint8_t bytes[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(LoadU32LE(bytes), 0x04030201u);
    uint8_t back[4];
    StoreU32LE(0x04030201u, back);
    EXPECT_EQ(ToHex(back, 4), "01020304");
}

TEST(RijndaelTest, TablesMatchThePublishedValues) {
    const RijndaelTables& t = RijndaelSharedTables();
    EXPECT_EQ(t.sbox[0x00], 0x63);
    EXPECT_EQ(t.sbox[0x53], 0xED);
    EXPECT_EQ(t.invSbox[0xED], 0x53);
    EXPECT_EQ(t.sbox[0xFF], 0x16);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(t.invSbox[t.sbox[i]], i);
    EXPECT_EQ(GfMultiply(t, 0x57, 0x83), 0xC1); // the FIPS-197 multiplication example
    EXPECT_EQ(GfMultiply(t, 0, 0x83), 0);
    EXPECT_EQ(t.roundConstants[0], 0x01u);
    EXPECT_EQ(t.roundConstants[8], 0x1Bu);
    EXPECT_EQ(t.roundConstants[9], 0x36u);
    // The usual MixColumns example column: db 13 53 45 <-> 8e 4d a1 bc.
    const uint8_t mixed[4] = {0x8e, 0x4d, 0xa1, 0xbc};
    uint8_t column[4];
    StoreU32LE(InvMixColumnWord(t, LoadU32LE(mixed)), column);
    EXPECT_EQ(ToHex(column, 4), "db135345");
    EXPECT_EQ(SubWordBytes(t, 0x00000053u), 0x636363EDu);
}

// FIPS-197 appendix A: the expanded keys, words as printed there (big-endian text).
TEST(RijndaelTest, KeyExpansionMatchesFips197AppendixA) {
    struct Case {
        const char* key;
        int nk;
        int word;
        const char* words; // four words from `word` on
    };
    const Case cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", 4, 4, "a0fafe1788542cb123a339392a6c7605"},
        {"2b7e151628aed2a6abf7158809cf4f3c", 4, 40, "d014f9a8c9ee2589e13f0cc8b6630ca6"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, 6, "fe0c91f72402f5a5ec12068e6c827f6b"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b", 6, 48, "e98ba06f448c773c8ecc720401002202"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 8, 8,
         "9ba354118e6925afa51a8b5f2067fcde"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", 8, 56,
         "fe4890d1e6188d0b046df344706c631e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " w" << c.word);
        RijndaelContext ctx;
        ASSERT_TRUE(RijndaelExpandKey(ctx, 4, c.nk, FromHex(c.key).data()));
        EXPECT_EQ(ctx.nr, c.nk + 6);
        uint8_t bytes[16];
        for (int i = 0; i < 4; ++i)
            StoreU32LE(ctx.encryptKeys[c.word + i], bytes + 4 * i);
        EXPECT_EQ(ToHex(bytes, 16), c.words);
    }
}

// FIPS-197 appendix C: AES-128, AES-192 and AES-256 on the same plain text.
TEST(RijndaelTest, BlocksMatchFips197AppendixC) {
    struct Case {
        int nk;
        const char* cipherText;
    };
    const auto plain = FromHex("00112233445566778899aabbccddeeff");
    const auto key = FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    for (const Case& c :
         {Case{4, "69c4e0d86a7b0430d8cdb78070b4c55a"}, Case{6, "dda97ca4864cdfe06eaf70a0ec0d7191"},
          Case{8, "8ea2b7ca516745bfeafc49904b496089"}}) {
        SCOPED_TRACE(c.nk);
        RijndaelContext ctx;
        ASSERT_TRUE(RijndaelExpandKey(ctx, 4, c.nk, key.data()));
        uint8_t out[16];
        RijndaelEncryptBlock(ctx, plain.data(), out);
        EXPECT_EQ(ToHex(out, 16), c.cipherText);
        RijndaelDecryptBlock(ctx, out, out); // in place
        EXPECT_EQ(ToHex(out, 16), ToHex(plain));
    }
}

// Random keys and blocks against OpenSSL's AES, for all three key lengths.
TEST(RijndaelTest, AesAgreesWithOpenSsl) {
    std::mt19937 rng(7);
    const EVP_CIPHER* ciphers[3] = {EVP_aes_128_ecb(), EVP_aes_192_ecb(), EVP_aes_256_ecb()};
    for (int k = 0; k < 3; ++k) {
        const int nk = 4 + 2 * k;
        for (int round = 0; round < 50; ++round) {
            uint8_t key[32], plain[16], ours[16], theirs[32];
            for (auto& b : key)
                b = static_cast<uint8_t>(rng());
            for (auto& b : plain)
                b = static_cast<uint8_t>(rng());
            RijndaelContext ctx;
            ASSERT_TRUE(RijndaelExpandKey(ctx, 4, nk, key));
            RijndaelEncryptBlock(ctx, plain, ours);
            EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
            int n = 0;
            EVP_EncryptInit_ex(c, ciphers[k], nullptr, key, nullptr);
            EVP_CIPHER_CTX_set_padding(c, 0);
            EVP_EncryptUpdate(c, theirs, &n, plain, 16);
            EVP_CIPHER_CTX_free(c);
            ASSERT_EQ(ToHex(ours, 16), ToHex(theirs, 16)) << "nk " << nk << " round " << round;
        }
    }
}

// Vectors made once with libmcrypt's rijndael-256 (see tests/data/foundation).
TEST(RijndaelTest, WideBlockMatchesIndependentVectors) {
    std::ifstream file(TestDataDir() + "/foundation/rijndael256_vectors.txt");
    ASSERT_TRUE(file.is_open());
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        int keyLength = 0;
        std::string keyHex, plainHex, cipherHex;
        ASSERT_TRUE(fields >> keyLength >> keyHex >> plainHex >> cipherHex);
        SCOPED_TRACE(line.substr(0, 80));
        const auto key = FromHex(keyHex);
        const auto plain = FromHex(plainHex);
        ASSERT_EQ(static_cast<int>(key.size()), keyLength);
        ASSERT_EQ(plain.size() % 32, 0u);
        RijndaelContext ctx;
        ASSERT_TRUE(RijndaelExpandKey(ctx, 8, keyLength / 4, key.data()));
        EXPECT_EQ(ctx.nr, 14);
        std::vector<uint8_t> data = plain;
        for (size_t off = 0; off < data.size(); off += 32)
            RijndaelEncryptBlock(ctx, data.data() + off, data.data() + off);
        EXPECT_EQ(ToHex(data), cipherHex);
        for (size_t off = 0; off < data.size(); off += 32)
            RijndaelDecryptBlock(ctx, data.data() + off, data.data() + off);
        EXPECT_EQ(ToHex(data), plainHex);
        ++count;
    }
    EXPECT_EQ(count, 10);
}

TEST(RijndaelTest, WideBlockUsesShiftOffsetsOneThreeFour) {
    RijndaelContext ctx;
    const uint8_t key[32] = {};
    ASSERT_TRUE(RijndaelSetKey256(ctx, key));
    EXPECT_EQ(ctx.nb, 8);
    EXPECT_EQ(ctx.shiftEncrypt[0][0], 1);
    EXPECT_EQ(ctx.shiftEncrypt[1][0], 3);
    EXPECT_EQ(ctx.shiftEncrypt[2][0], 4);
    EXPECT_EQ(ctx.shiftDecrypt[2][0], 4); // (0 - 4) mod 8
    EXPECT_EQ(ctx.shiftDecrypt[0][0], 7);
}

TEST(RijndaelTest, RefusesSizesOutsideFourToEightWords) {
    RijndaelContext ctx;
    const uint8_t key[36] = {};
    EXPECT_FALSE(RijndaelExpandKey(ctx, 3, 4, key));
    EXPECT_FALSE(RijndaelExpandKey(ctx, 4, 9, key));
    EXPECT_FALSE(RijndaelExpandKey(ctx, 4, 4, nullptr));
    EXPECT_TRUE(RijndaelExpandKey(ctx, 6, 5, key));
    EXPECT_EQ(ctx.nr, 12);
}

} // namespace
