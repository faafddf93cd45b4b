/*
 * Checks the conversion between QString and CP949 bytes in both directions. Known Korean bytes and
 * round trips cover valid text, while cut-off, invalid and unmappable input must return false and
 * leave the output empty.
 */
#include "core/Cp949.h"

#include <gtest/gtest.h>

namespace {

TEST(Cp949, KoreanTextHasItsCodePageBytes) {
    QByteArray bytes;
    ASSERT_TRUE(UnicodeToCp949(QStringLiteral("한글 ABC 가"), &bytes));
    // Hangul takes two bytes a syllable and ASCII one: 4 + 1 + 3 + 1 + 2 = 11 bytes.
    EXPECT_EQ(bytes, QByteArray("\xC7\xD1\xB1\xDB ABC \xB0\xA1"));
    QString text;
    ASSERT_TRUE(Cp949ToUnicode(bytes, &text));
    EXPECT_EQ(text, QStringLiteral("한글 ABC 가"));
}

TEST(Cp949, RoundTripOfTheStringTableStyleTexts) {
    // "똠" and "햏" lie outside KS X 1001 and need the CP949 extension.
    for (const QString& original : {QStringLiteral("출입문 #0"), QStringLiteral("새 근태 규칙 그룹"),
                                    QStringLiteral("똠방각하 햏"), QString()}) {
        QByteArray bytes;
        ASSERT_TRUE(UnicodeToCp949(original, &bytes)) << original.toStdString();
        QString back;
        ASSERT_TRUE(Cp949ToUnicode(bytes, &back));
        EXPECT_EQ(back, original);
    }
}

TEST(Cp949, BadInputIsRefusedNotMangled) {
    // Filled beforehand, so that an empty result proves the failed call cleared it.
    QString text = QStringLiteral("left over");
    EXPECT_FALSE(Cp949ToUnicode(QByteArray("\xC7"), &text)); // lead byte cut off
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(Cp949ToUnicode(QByteArray("A\xFF\xFF"), &text));
    QByteArray bytes = "left over";
    EXPECT_FALSE(UnicodeToCp949(QStringLiteral("smile \U0001F600"), &bytes)); // no CP949 form
    EXPECT_TRUE(bytes.isEmpty());
}

} // namespace
