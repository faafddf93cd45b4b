// Template rows: the stored text, checksums, encryption and the insert-or-update rule.
#include "UsersTestSupport.h"

#include "users/TemplateCrypto.h"

#include <portavia_sdk.h>

#include <cstring>

// Slot k in memory, counted from 0, goes to column template(k+1) as hex text, two characters per
// byte, with its own duress and checksum columns. The tests save through Ops() and read the row
// back through RawUserDb, so an error that save and load share still shows.
class TemplateStoreTest : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        uint8_t key[32];
        for (int i = 0; i < 32; ++i) {
            key[i] = uint8_t(i * 7 + 1);
        }
        // The key bytes run 1, 8, 15 up to 218, so none wraps. The key has to stay the same within
        // a test, because one test encrypts a block itself and expects the stored cipher to match.
        TQ_SetKey(key);
    }
    // A template whose bytes are 0, 1, 2, ... kept to 8 bits, plus `seed`.
    static void Fill(uint8_t* block, int seed) {
        for (int i = 0; i < kTemplateBytes; ++i) {
            block[i] = uint8_t(i + seed);
        }
    }
};

TEST_F(TemplateStoreTest, ChecksumKeepsTheLowSixteenBitsAndEmptySlotsStoreNothing) {
    CUserData* user = Store(5);
    // The sum comes to 70,000 only if the rest of the block is zero, so AllocTemplate has to hand
    // out cleared memory.
    uint8_t* big = user->AllocTemplate(0); // 274 bytes of 255 and one of 130: 70,000
    std::memset(big, 255, 274);
    big[274] = 130;
    Fill(user->AllocTemplate(2), 3);
    user->bDuress[2] = 1;
    ASSERT_EQ(1, Ops().SaveTemplates(user));
    // 70,000 - 65,536 = 4,464.
    EXPECT_EQ(4464, user->nChecksum[0]);

    RawUserDb raw(MainPath());
    const auto rows =
        raw.Rows("SELECT template1cs, template2, template2duress, template2cs, template3duress, "
                 "template4, template4cs, template5, template5cs, bUsingEncryption, "
                 "length(template1), substr(template1, 1, 4), substr(template3, 1, 6) "
                 "FROM tb_template");
    ASSERT_EQ(1u, rows.size());
    EXPECT_EQ(
        (std::vector<std::string>{"4464", "", "0", "0", "1", "", "0", "", "0", "0", "768", "ffff", "030405"}),
        rows[0]);
}

TEST_F(TemplateStoreTest, EncryptedRowsStoreTheCipherAndLoadThePlainTemplate) {
    TemplateOptions().bTemplateEncryption = 1;
    CUserData* user = Store(6);
    Fill(user->AllocTemplate(1), 9);
    uint8_t plain[kTemplateBytes];
    std::memcpy(plain, user->pTemplate[1].get(), sizeof plain);
    ASSERT_EQ(1, Ops().SaveTemplates(user));

    uint8_t cipher[kTemplateBytes];
    std::memcpy(cipher, plain, sizeof cipher);
    EncryptTemplateInPlace(cipher);
    // Without this check, an encryption that changed nothing would pass the comparisons below.
    ASSERT_NE(0, std::memcmp(cipher, plain, sizeof plain));
    RawUserDb raw(MainPath());
    // The checksum covers the cipher, not the plain bytes.
    EXPECT_EQ((std::vector<std::vector<std::string>>{
                  {BytesToHex(cipher, kTemplateBytes).toStdString(),
                   std::to_string(TemplateChecksum(cipher, kTemplateBytes) & 0xFFFF), "1"}}),
              raw.Rows("SELECT template2, template2cs, bUsingEncryption FROM tb_template"));

    user->FreeTemplates();
    ASSERT_EQ(1, Ops().LoadTemplates(user));
    ASSERT_TRUE(user->pTemplate[1]);
    EXPECT_EQ(0, std::memcmp(plain, user->pTemplate[1].get(), sizeof plain));
    EXPECT_FALSE(user->pTemplate[0]);

    // A flag other than 1 reads as "not encrypted": the bytes come back as stored.
    raw.Exec("UPDATE tb_template SET bUsingEncryption=2");
    // The encryption option is still on here, so it is the flag in the row that decides whether
    // the bytes are decrypted.
    ASSERT_EQ(1, Ops().LoadTemplates(user));
    EXPECT_EQ(0, std::memcmp(cipher, user->pTemplate[1].get(), sizeof cipher));
}

TEST_F(TemplateStoreTest, SaveInsertsOnceThenUpdatesAndLoadWithoutARowEmptiesTheSlots) {
    CUserData* user = Store(7);
    Fill(user->AllocTemplate(0), 1);
    ASSERT_EQ(1, Ops().SaveTemplates(user));
    // 99 is 63 in hex. A single row with the new values shows that the second save replaced the
    // first.
    user->pTemplate[0][0] = 99;
    user->bDuress[0] = 1;
    ASSERT_EQ(1, Ops().SaveTemplates(user));
    RawUserDb raw(MainPath());
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"63", "1"}}),
              raw.Rows("SELECT substr(template1, 1, 2), template1duress FROM tb_template WHERE nUserID=7"));

    CUserData* other = Store(8);
    Fill(other->AllocTemplate(4), 0);
    // User 8 was never saved. Loading still returns 1, and it drops the filled slot 4 instead of
    // keeping stale bytes.
    ASSERT_EQ(1, Ops().LoadTemplates(other));
    for (int k = 0; k < kTemplateSlots; ++k) {
        EXPECT_FALSE(other->pTemplate[k]);
    }
}
