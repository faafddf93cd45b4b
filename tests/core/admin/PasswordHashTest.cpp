// Stored password texts: the current PBKDF2 form and the legacy MD5 digests.
#include "AdminTestSupport.h"

#include "core/app/PasswordHash.h"

#include <QRegularExpression>

namespace {

using PasswordHashTest = AdminTest;

// A vector from RFC 7914 (PBKDF2-HMAC-SHA256, "passwd", salt "salt", 1 iteration), first 32 bytes.
const QString kRfcStored = QStringLiteral(
    "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc");

// Checks the layout of a new text, that its salt is fresh each time, and that verification follows
// the text's own salt and count.
TEST_F(PasswordHashTest, NewStoredTextsAreVersionedSaltedAndVerify) {
    const QString first = MakeStoredPassword(QStringLiteral("Secret1"));
    const QString second = MakeStoredPassword(QStringLiteral("Secret1"));
    // The fixture sets the count to kMinPasswordIterations, written out here as 100000, so a
    // change of that constant must be made here too. 32 hexadecimal digits are a salt of 16 bytes,
    // 64 a SHA-256 result of 32 bytes.
    const QRegularExpression form(QStringLiteral("^pbkdf2-sha256\\$100000\\$[0-9a-f]{32}\\$[0-9a-f]{64}$"));
    EXPECT_TRUE(form.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first.section(QLatin1Char('$'), 2, 2), second.section(QLatin1Char('$'), 2, 2)) << "salt reused";
    EXPECT_TRUE(VerifyStoredPassword(QStringLiteral("Secret1"), first));
    EXPECT_FALSE(VerifyStoredPassword(QStringLiteral("secret1"), first));
    // The vector has one iteration and still verifies: the minimum governs new texts and the
    // rewriting at login, not the check of a stored one.
    EXPECT_TRUE(VerifyStoredPassword(QStringLiteral("passwd"), kRfcStored));
    EXPECT_FALSE(VerifyStoredPassword(QStringLiteral("passwd "), kRfcStored));
}

// A usable setting lies between kMinPasswordIterations and kMaxPasswordIterations; anything else
// gives the default. Only a positive count below the minimum is also reported: 1 gives the default
// and is reported as 1, while "0", "-5" and "many" report 0.
TEST_F(PasswordHashTest, IterationCountComesFromTheProfile) {
    struct Case {
        // An invalid QVariant stands for a profile without the setting.
        QVariant value;
        int iterations;
        int ignored; // reported as ignored for being below the floor
    } cases[] = {
        {QVariant(), kDefaultPasswordIterations, 0},
        {QVariant(250000), 250000, 0},
        {QVariant(kMinPasswordIterations), kMinPasswordIterations, 0},
        {QVariant(1), kDefaultPasswordIterations, 1},
        {QVariant(kMinPasswordIterations - 1), kDefaultPasswordIterations, kMinPasswordIterations - 1},
        {QVariant(QStringLiteral("0")), kDefaultPasswordIterations, 0},
        {QVariant(QStringLiteral("-5")), kDefaultPasswordIterations, 0},
        {QVariant(QStringLiteral("many")), kDefaultPasswordIterations, 0},
        {QVariant(kMaxPasswordIterations + 1), kDefaultPasswordIterations, 0},
    };
    for (const Case& c : cases) {
        {
            // The inner block ends the QSettings object, which writes its changes out, before
            // PasswordIterations() reads the setting.
            QSettings settings(SettingsFilePath(), QSettings::IniFormat);
            if (c.value.isValid()) {
                settings.setValue(QLatin1String(kPasswordIterationsSetting), c.value);
            } else {
                // The fixture's SetUp() has already stored a count, so a missing setting has to be
                // made by removing it.
                settings.remove(QLatin1String(kPasswordIterationsSetting));
            }
        }
        EXPECT_EQ(PasswordIterations(), c.iterations) << c.value.toString().toStdString();
        EXPECT_EQ(IgnoredPasswordIterations(), c.ignored) << c.value.toString().toStdString();
        const QString stored = MakeStoredPassword(QStringLiteral("pw"));
        EXPECT_EQ(stored.section(QLatin1Char('$'), 1, 1).toInt(), c.iterations) << "new passwords use it";
    }
}

// The digest is taken over the password's CP949 bytes, so the same Korean word matches one digest
// and not that of its UTF-8 bytes. The case of the hexadecimal digits is ignored, that of the
// password is not.
TEST_F(PasswordHashTest, LegacyDigestsOfCp949BytesVerifyInEitherCase) {
    struct Case {
        const char* password;
        const char* stored;
        bool matches;
    } cases[] = {
        {"password", "5F9706BFAF87B74CDA08AE7B830DC6D0", true},
        {"password", "5f933566e6a228758725650790720349", true},
        {"Password", "5F9706BFAF87B74CDA08AE7B830DC6D0", false},
        {"비밀번호", "13BAA6503E89DCD74A6767A851C1F220", true},  // CP949 bytes
        {"비밀번호", "CD504C7C56A3821206C416FB5460F384", false}, // the UTF-8 bytes' digest
    };
    for (const Case& c : cases) {
        const QString password = QString::fromUtf8(c.password);
        // The form is judged by its shape alone: the digests that do not match are LegacyMd5 too.
        EXPECT_EQ(ClassifyStoredPassword(QLatin1String(c.stored)), StoredPasswordForm::LegacyMd5);
        EXPECT_EQ(VerifyStoredPassword(password, QLatin1String(c.stored)), c.matches)
            << c.password << " " << c.stored;
    }
    // New digests are written with capital digits; this comparison is exact.
    EXPECT_EQ(LegacyPasswordDigest(QStringLiteral("비밀번호")),
              QStringLiteral("13BAA6503E89DCD74A6767A851C1F220"));
}

// Most PBKDF2 lines are the valid vector for "passwd" with one part spoiled: scheme, a count of 0
// or beyond 32 bits, empty salt, halved or missing digest, extra field. A reader that skipped the
// bad part or compared only a prefix could accept some of them.
TEST_F(PasswordHashTest, MalformedStoredTextsMatchNothing) {
    const char* cases[] = {
        "",
        "password",
        "5F4DCC3B5AA765D61D8327DEB882CF9",  // 31 digits
        "5F4DCC3B5AA765D61D8327DEB882CF9G", // not hexadecimal
        "pbkdf2-sha1$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc",
        "pbkdf2-sha256$0$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc",
        "pbkdf2-sha256$99999999999$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc",
        "pbkdf2-sha256$1$$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc",
        "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605",
        "pbkdf2-sha256$1$73616c74",
        "pbkdf2-sha256$1$73616c74$55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc$x",
    };
    for (const char* stored : cases) {
        EXPECT_EQ(ClassifyStoredPassword(QLatin1String(stored)), StoredPasswordForm::Unknown) << stored;
        EXPECT_FALSE(VerifyStoredPassword(QStringLiteral("passwd"), QLatin1String(stored))) << stored;
        // An empty password must not match either, above all not the empty stored text.
        EXPECT_FALSE(VerifyStoredPassword(QString(), QLatin1String(stored))) << stored;
    }
}

// A text is not equal to a longer one that begins with it, case counts, and two empty texts are
// equal.
TEST(ConstantTimeTextEqualTest, ComparesWholeTexts) {
    EXPECT_TRUE(ConstantTimeTextEqual(QStringLiteral("1234"), QStringLiteral("1234")));
    EXPECT_TRUE(ConstantTimeTextEqual(QString(), QString()));
    EXPECT_FALSE(ConstantTimeTextEqual(QStringLiteral("1234"), QStringLiteral("12345")));
    EXPECT_FALSE(ConstantTimeTextEqual(QStringLiteral("abc"), QStringLiteral("ABC")));
}

} // namespace
