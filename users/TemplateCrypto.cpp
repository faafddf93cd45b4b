/*
 * Provides byte sums, hex text and in-place encryption for templates. Both cipher directions share
 * TransformInPlace, which needs a buffer of at least kStoredTemplateSize bytes.
 */
#include "users/TemplateCrypto.h"

#include "core/Utilities.h"
#include "core/app/TemplateOptions.h"

#include <portavia_sdk.h>

#include <cstring>
#include <openssl/crypto.h>

int TemplateChecksum(const uint8_t* bytes, int length) {
    if (bytes == nullptr) {
        return 0;
    }
    int sum = 0;
    for (int i = 0; i < length; ++i) {
        sum += bytes[i];
    }
    return sum;
}

QString BytesToHex(const uint8_t* bytes, int length) {
    return BytesToHexText(bytes, length);
}

namespace {

// Runs a template cipher call through a temporary copy, which is wiped afterwards.
int TransformInPlace(uint8_t* buffer, int (*transform)(const uint8_t*, uint8_t*, uint32_t)) {
    // Without a key the buffer is wiped and 0 returned, so a caller that ignores the result cannot
    // go on to use the untransformed template.
    if (TemplateOptions().templateKeyUnavailable) {
        OPENSSL_cleanse(buffer, kStoredTemplateSize);
        return 0;
    }
    // The cipher reads from this copy because its output overwrites the buffer.
    uint8_t copy[kStoredTemplateSize];
    std::memcpy(copy, buffer, sizeof copy);
    transform(copy, buffer, kStoredTemplateSize);
    OPENSSL_cleanse(copy, sizeof copy);
    return 1;
}

} // namespace

int EncryptTemplateInPlace(uint8_t* buffer) {
    return TransformInPlace(buffer, TQ_EncryptTemplate);
}

int DecryptTemplateInPlace(uint8_t* buffer) {
    return TransformInPlace(buffer, TQ_DecryptTemplate);
}
