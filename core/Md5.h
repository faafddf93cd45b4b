// MD5 message digest (RFC 1321) written as text.
#pragma once

#include <QByteArray>
#include <QString>

class CMd5 {
  public:
    CMd5() = default;
    virtual ~CMd5() = default;

    // The digest of the text's UTF-8 bytes (no terminating zero) as 32 upper-case hexadecimal digits.
    QString GetHashString(const QString& text) const;
    // The digest of the bytes as 32 upper-case hexadecimal digits.
    QString GetHashString(const QByteArray& bytes) const;
    // The raw 16-byte digest.
    QByteArray GetHash(const QByteArray& bytes) const;
};

extern CMd5 g_Md5;
