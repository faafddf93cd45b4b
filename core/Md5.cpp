/*
 * Computes MD5 digests through OpenSSL's one-shot EVP call. The text forms build on GetHash, so a
 * failed digest, an empty array there, reaches their callers as an empty string.
 */
#include "core/Md5.h"

#include <openssl/evp.h>

CMd5 g_Md5;

QByteArray CMd5::GetHash(const QByteArray& bytes) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), static_cast<size_t>(bytes.size()), digest, &length, EVP_md5(),
                   nullptr) != 1 ||
        length != 16) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(digest), 16);
}

QString CMd5::GetHashString(const QByteArray& bytes) const {
    return QString::fromLatin1(GetHash(bytes).toHex().toUpper());
}

QString CMd5::GetHashString(const QString& text) const {
    return GetHashString(text.toUtf8());
}
