// How administrator passwords are kept in tb_admin.strPassword: PBKDF2-HMAC-SHA256 with a random
// 16-byte salt, as the text "pbkdf2-sha256$<iterations>$<salt>$<hash>" (salt and hash in lower-case
// hexadecimal). Accounts written by earlier versions hold the MD5 digest of the password's CP949
// bytes (32 hexadecimal digits, either case); such a digest still verifies, and the login replaces
// it with the current form.
#pragma once

#include <QString>

// The profile value (section "Portavia") that sets the iteration count of new stored passwords.
inline constexpr const char* kPasswordIterationsSetting = "Portavia/AdminPasswordIterations";
// The iteration count when the profile sets none: about 0.1-0.3 s for one hash on current PCs.
constexpr int kDefaultPasswordIterations = 600000;
// The largest iteration count accepted from the profile or from a stored text.
constexpr int kMaxPasswordIterations = 10000000;
// The smallest iteration count new stored passwords get: a lower profile value is ignored (it would
// make a stolen hash cheap to guess), and a stored text below it is re-hashed at the next login.
constexpr int kMinPasswordIterations = 100000;

// The iteration count for new stored passwords: the profile value when it is a number from
// kMinPasswordIterations to kMaxPasswordIterations, else the default.
int PasswordIterations();
// The profile's iteration count when it is ignored for being below kMinPasswordIterations, else 0
// (the start-up says so; PasswordIterations also reports it once on the standard error output).
int IgnoredPasswordIterations();

// The stored form of a password at the profile's iteration count, with a fresh salt; empty when no
// random salt could be made. A count outside kMinPasswordIterations..kMaxPasswordIterations gives
// the default.
QString MakeStoredPassword(const QString& password);
QString MakeStoredPassword(const QString& password, int iterations);

enum class StoredPasswordForm { Pbkdf2, LegacyMd5, Unknown };
StoredPasswordForm ClassifyStoredPassword(const QString& stored);
// Whether a stored text that verified should be replaced by the current form: a legacy digest, or
// PBKDF2 with fewer than kMinPasswordIterations.
bool StoredPasswordNeedsRehash(const QString& stored);

// Whether the password matches the stored text (either form), compared in constant time. An
// unknown or malformed stored text matches nothing.
bool VerifyStoredPassword(const QString& password, const QString& stored);

// The legacy digest of a password: MD5 of its CP949 bytes as 32 upper-case hexadecimal digits;
// empty when the password has no CP949 form.
QString LegacyPasswordDigest(const QString& password);

// Whether two texts are equal, in a time that depends on neither text's contents or length.
bool ConstantTimeTextEqual(const QString& a, const QString& b);
