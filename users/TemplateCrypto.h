// Small helpers of the template store: checksums, hexadecimal texts and in-place encryption of a
// 384-byte template under the SDK's current template key.
#pragma once

#include <QString>
#include <cstdint>

constexpr int kStoredTemplateSize = 384;

// The plain sum of the bytes; 0 for a null pointer. Callers keep the low 16 bits.
int TemplateChecksum(const uint8_t* bytes, int length);
// Two lower-case hexadecimal digits per byte; empty for a length of 0 or less.
QString BytesToHex(const uint8_t* bytes, int length);
// Encrypt or decrypt a 384-byte buffer onto itself under the SDK's current template key; 1. While
// the template key is unavailable (TemplateOptions().templateKeyUnavailable) the buffer is cleared
// instead and 0 returned: nothing leaves under a wrong key.
int EncryptTemplateInPlace(uint8_t* buffer);
int DecryptTemplateInPlace(uint8_t* buffer);
