/*
 * Turns two typed texts into a key: both go to CP949, must match byte for byte, and are cut to the
 * size limit. Accept wipes its working buffers through WipeBytes on each way out, and changes key
 * only on success.
 */
#include "users/KeyChangeLogic.h"

#include "core/Cp949.h"

#include <openssl/crypto.h>

void WipeBytes(QByteArray& bytes) {
    if (!bytes.isEmpty()) {
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    }
    bytes.clear();
}

int CKeyChangeLogic::Cp949PrefixLength(const QByteArray& bytes, int maxBytes) {
    int length = 0;
    while (length < bytes.size()) {
        // A lead byte takes the next byte with it: after 30 one-byte characters, a two-byte one
        // would reach 32, so a limit of 31 cuts at 30.
        const int width = static_cast<uint8_t>(bytes[length]) >= 0x81 ? 2 : 1;
        if (length + width > maxBytes || length + width > bytes.size()) {
            break;
        }
        length += width;
    }
    return length;
}

CKeyChangeLogic::Outcome CKeyChangeLogic::Accept(const QString& text, const QString& confirmation,
                                                 QByteArray& key) {
    QByteArray first;
    QByteArray second;
    if (!UnicodeToCp949(text, &first) || !UnicodeToCp949(confirmation, &second)) {
        WipeBytes(first);
        WipeBytes(second);
        return Outcome::NotEncodable;
    }
    const bool equal = first == second;
    WipeBytes(second);
    if (!equal) {
        WipeBytes(first);
        return Outcome::Different;
    }
    WipeBytes(key);
    key = first.left(Cp949PrefixLength(first, kMaxKeyBytes));
    WipeBytes(first);
    return Outcome::Accepted;
}
