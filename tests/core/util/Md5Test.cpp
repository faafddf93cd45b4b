/*
 * Checks the MD5 class against known digests: the RFC 1321 suite, lengths around the padding
 * limits and texts outside ASCII. The same object hashes many messages in turn, so a call must not
 * depend on what an earlier one left behind. GetHashString gives uppercase hex, GetHash the raw
 * digest bytes.
 */
#include "core/Md5.h"

#include <gtest/gtest.h>

namespace {

struct DigestCase {
    QByteArray message;
    const char* digest;
};

TEST(Md5, Rfc1321TestSuite) {
    const DigestCase cases[] = {
        {"", "D41D8CD98F00B204E9800998ECF8427E"},
        {"a", "0CC175B9C0F1B6A831C399E269772661"},
        {"abc", "900150983CD24FB0D6963F7D28E17F72"},
        {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
        {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "D174AB98D277D9F5A5611C2C9F419D9F"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57EDF4A22BE3C955AC49DA2E2107B67A"},
    };
    CMd5 md5;
    for (const DigestCase& c : cases) {
        EXPECT_EQ(md5.GetHashString(c.message), QString::fromLatin1(c.digest)) << c.message.constData();
    }
    // A null QString hashes like the empty message.
    EXPECT_EQ(g_Md5.GetHashString(QString()), QStringLiteral("D41D8CD98F00B204E9800998ECF8427E"));
}

TEST(Md5, PaddingBoundaries) {
    // Messages of n bytes 'a' around the 56-byte padding limit and the 64-byte block size.
    const std::pair<int, const char*> cases[] = {
        {55, "EF1772B6DFF9A122358552954AD0DF65"}, {56, "3B0C8AC703F828B04C6C197006D17218"},
        {57, "652B906D60AF96844EBD21B674F35E93"}, {63, "B06521F39153D618550606BE297466D5"},
        {64, "014842D480B571495A4A0363793F7367"}, {65, "C743A45E0D2E6A95CB859ADAE0248435"},
    };
    for (const auto& [length, digest] : cases) {
        // Padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 just fits one block,
        // while 56 bytes already need a second.
        EXPECT_EQ(g_Md5.GetHashString(QByteArray(length, 'a')), QString::fromLatin1(digest)) << length;
    }
}

TEST(Md5, TextIsHashedAsUtf8AndCaseMatters) {
    EXPECT_EQ(g_Md5.GetHashString(QStringLiteral("비밀번호")),
              QStringLiteral("CD504C7C56A3821206C416FB5460F384"));
    EXPECT_EQ(g_Md5.GetHashString(QStringLiteral("Password")),
              QStringLiteral("DC647EB65E6711E155375218212B3964"));
    EXPECT_EQ(g_Md5.GetHashString(QStringLiteral("password")),
              QStringLiteral("5F4DCC3B5AA765D61D8327DEB882CF99"));
    // toHex writes lowercase, hence the different case from the digests above.
    EXPECT_EQ(g_Md5.GetHash("abc").toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

} // namespace
