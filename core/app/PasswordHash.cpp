/*
 * Makes, recognises and checks the stored text of administrator passwords. New texts come from
 * MakeStoredPassword with a random salt and the profile's iteration count; checking parses the
 * stored text first and repeats the hash with the salt and count found in it, so a changed setting
 * does not invalidate older texts. Parsing, classifying, rehash decisions and verification share
 * ParsePbkdf2 and therefore agree on what is well formed. Failures of the crypto library travel
 * upwards as empty byte arrays or strings, which callers must treat as no result.
 */
#include "core/app/PasswordHash.h"

#include "core/Cp949.h"
#include "core/Md5.h"
#include "platform/SettingsFile.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

constexpr char kPbkdf2Tag[] = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

// Returns an empty array on failure, never a zero-filled hash that could be stored or compared.
QByteArray Pbkdf2(const QByteArray& password, const QByteArray& salt, int iterations) {
    QByteArray out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                          iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return QByteArray();
    }
    return out;
}

bool IsHexText(const QString& text) {
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) {
            return false;
        }
    }
    return true;
}

// The bytes of an even-length hexadecimal text; empty when the text is not one.
QByteArray FromHex(const QString& text) {
    // QByteArray::fromHex skips characters that are not hexadecimal, so a damaged text would
    // decode to fewer bytes instead of failing; the checks come first for that reason.
    if (text.isEmpty() || text.size() % 2 != 0 || !IsHexText(text)) {
        return QByteArray();
    }
    return QByteArray::fromHex(text.toLatin1());
}

// A decimal count from 1 to kMaxPasswordIterations, else 0.
int ParseIterations(const QString& text) {
    // Nine digits at most, so the largest value, 999999999, still fits an int and toInt cannot
    // overflow. Signs and spaces fail the digit test below.
    if (text.isEmpty() || text.size() > 9) {
        return 0;
    }
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return 0;
        }
    }
    const int value = text.toInt();
    return value >= 1 && value <= kMaxPasswordIterations ? value : 0;
}

struct Pbkdf2Text {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// Needs exactly four parts split at "$", a count in range, a non-empty salt of whole bytes and a
// hash of 32 bytes, that is 64 digits. The fields of out may be partly filled when the result is
// false, so use them only after true.
bool ParsePbkdf2(const QString& stored, Pbkdf2Text* out) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String(kPbkdf2Tag)) {
        return false;
    }
    out->iterations = ParseIterations(parts[1]);
    out->salt = FromHex(parts[2]);
    out->hash = FromHex(parts[3]);
    return out->iterations > 0 && !out->salt.isEmpty() && out->hash.size() == kHashBytes;
}

bool EqualBytes(const QByteArray& a, const QByteArray& b) {
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray Sha256(const QByteArray& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(digest), int(length));
}

} // namespace

namespace {

// The profile's iteration count as written (0 when it is no count at all).
int ProfileIterations() {
    const auto settings = OpenSettingsFile();
    return ParseIterations(settings->value(QLatin1String(kPasswordIterationsSetting)).toString().trimmed());
}

} // namespace

int PasswordIterations() {
    if (const int ignored = IgnoredPasswordIterations()) {
        // Static, so the warning appears once per run however many passwords are made.
        static bool told = false;
        if (!told) {
            told = true;
            qWarning("%s = %d is below the smallest iteration count %d and is ignored; new passwords are "
                     "hashed with %d iterations",
                     kPasswordIterationsSetting, ignored, kMinPasswordIterations, kDefaultPasswordIterations);
        }
        return kDefaultPasswordIterations;
    }
    const int value = ProfileIterations();
    // A missing, malformed or too large value arrives here as 0 and gives the default without a
    // warning: 20000000 is over the maximum, while 50000 is caught above as ignored.
    return value > 0 ? value : kDefaultPasswordIterations;
}

int IgnoredPasswordIterations() {
    const int value = ProfileIterations();
    return value > 0 && value < kMinPasswordIterations ? value : 0;
}

QString MakeStoredPassword(const QString& password) {
    return MakeStoredPassword(password, PasswordIterations());
}

QString MakeStoredPassword(const QString& password, int iterations) {
    // An out-of-range count becomes the default, not the nearest limit: 50000 gives 600000, not
    // 100000.
    if (iterations < kMinPasswordIterations || iterations > kMaxPasswordIterations) {
        iterations = kDefaultPasswordIterations;
    }
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), kSaltBytes) != 1) {
        return QString();
    }
    const QByteArray hash = Pbkdf2(password.toUtf8(), salt, iterations);
    if (hash.isEmpty()) {
        return QString();
    }
    // At the default count this makes 118 characters: 13 for the tag, 6 for the count, 32 for the
    // salt, 64 for the hash and 3 separators.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(kPbkdf2Tag))
        .arg(iterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

StoredPasswordForm ClassifyStoredPassword(const QString& stored) {
    Pbkdf2Text parsed;
    if (ParsePbkdf2(stored, &parsed)) {
        return StoredPasswordForm::Pbkdf2;
    }
    if (stored.size() == 32 && IsHexText(stored)) {
        return StoredPasswordForm::LegacyMd5;
    }
    return StoredPasswordForm::Unknown;
}

bool StoredPasswordNeedsRehash(const QString& stored) {
    Pbkdf2Text parsed;
    if (ParsePbkdf2(stored, &parsed)) {
        // The count is in the text itself, so a hash made with 50000 iterations is reported for
        // renewal while one with 100000 is kept.
        return parsed.iterations < kMinPasswordIterations;
    }
    return ClassifyStoredPassword(stored) == StoredPasswordForm::LegacyMd5;
}

bool VerifyStoredPassword(const QString& password, const QString& stored) {
    Pbkdf2Text parsed;
    if (ParsePbkdf2(stored, &parsed)) {
        const QByteArray hash = Pbkdf2(password.toUtf8(), parsed.salt, parsed.iterations);
        return !hash.isEmpty() && EqualBytes(hash, parsed.hash);
    }
    if (stored.size() == 32 && IsHexText(stored)) {
        QByteArray bytes;
        // The old digests were taken over CP949 bytes, the current form over UTF-8; a password
        // with no CP949 form cannot match an old digest.
        if (!UnicodeToCp949(password, &bytes)) {
            return false;
        }
        const QByteArray digest = g_Md5.GetHash(bytes);
        // Compares decoded bytes rather than text, so the letter case of the stored digits does
        // not matter.
        return digest.size() == 16 && EqualBytes(digest, FromHex(stored));
    }
    return false;
}

QString LegacyPasswordDigest(const QString& password) {
    QByteArray bytes;
    if (!UnicodeToCp949(password, &bytes)) {
        return QString();
    }
    return g_Md5.GetHashString(bytes);
}

bool ConstantTimeTextEqual(const QString& a, const QString& b) {
    // Equal-length digests of both texts, so that neither the length nor the first difference shows.
    const QByteArray da = Sha256(a.toUtf8());
    const QByteArray db = Sha256(b.toUtf8());
    // Two failed digests would both be empty and compare as equal; the test for an empty one turns
    // that into false.
    return !da.isEmpty() && EqualBytes(da, db);
}
