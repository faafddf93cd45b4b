// Stand-ins until the administrator accounts land (see PendingAdminLogin.h).
#include "core/app/PendingAdminLogin.h"

#include "core/Md5.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace {
// Written into each new text, so changing it affects only passwords stored afterwards; Matches
// uses the count in the stored text.
constexpr int kIterations = 200000;

QByteArray Pbkdf2(const QString& password, const QByteArray& salt, int iterations) {
    const QByteArray bytes = password.toUtf8();
    QByteArray out(32, '\0');
    PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()),
                      reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()), iterations,
                      EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

// A text of four parts with the tag is checked by repeating the hash with its own salt and count.
// Otherwise it can match only as a 32-character MD5 text, in either letter case.
bool Matches(const QString& stored, const QString& password) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() == 4 && parts[0] == QStringLiteral("pbkdf2-sha256")) {
        const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
        const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
        const QByteArray actual = Pbkdf2(password, salt, parts[1].toInt());
        return expected.size() == actual.size() &&
               CRYPTO_memcmp(expected.constData(), actual.constData(), size_t(actual.size())) == 0;
    }
    return stored.size() == 32 && stored.compare(g_Md5.GetHashString(password), Qt::CaseInsensitive) == 0;
}
} // namespace

QString MakeStoredPassword(const QString& password) {
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), int(salt.size()));
    // The first arg fills %1 with the count; the two-argument call then fills %2 with the salt and
    // %3 with the hash.
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()),
             QString::fromLatin1(Pbkdf2(password, salt, kIterations).toHex()));
}

// An unknown ID, an inactive account, a missing profile, a failed query and a wrong password all
// return the same 0 and leave the rights in theApp as they were.
int TryLogin(const QString& userId, const QString& password) {
    static const char kSql[] =
        "SELECT a.strPassword, p.nViewAuthority, p.nManageAuthority FROM tb_admin a, "
        "tb_adminprofile p WHERE a.strUserID = ? AND a.bActive = 1 AND p.nIndex = a.nAuthority";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(TABLE_ADMIN, kSql, int(sizeof(kSql) - 1), &buffer, &rows, &bytes, {userId}) != kDbOk ||
        rows < 1) {
        std::free(buffer);
        return 0;
    }
    // The row size is the total divided by the row count, which is at least 1 here. The three
    // reads must keep the order of the SELECT columns.
    CRowReader reader(buffer, bytes / rows);
    QString stored;
    int32_t view = 0;
    int32_t manage = 0;
    reader.ReadString(stored);
    reader.ReadInt(view);
    reader.ReadInt(manage);
    std::free(buffer);
    if (!Matches(stored, password)) {
        return 0;
    }
    // Set only after the password matched.
    theApp.m_nViewAuthority = view;
    theApp.m_nManageAuthority = manage;
    return 1;
}
