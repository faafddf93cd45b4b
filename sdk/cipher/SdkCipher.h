// The TQ_ side's ciphers:
//   - templates: Rijndael with 32-byte blocks under the template key (TQ_SetKey,
//     TQ_EncryptTemplate, TQ_DecryptTemplate in portavia_sdk.h), ECB, zero-padded to 32;
//   - the built-in key: Rijndael with 16-byte blocks (AES-256), ECB, zero-padded to 16, for the
//     template key and passwords sent to terminals and for the virtual terminal's files;
//   - AES-256-CBC under the LAN key and the packet key, derived from the pass phrases of the key
//     configuration (KeyConfig.h). Every message starts from the same initial vector and a short
//     last block is padded with zero bytes, as the terminals expect.
//
// Threads: every operation expands its key into a schedule of its own and the packet keys are
// derived once per key configuration under a lock, so all functions here may run on several
// threads at once. Nothing here logs.
#ifndef PORTAVIA_SDK_CIPHER_H
#define PORTAVIA_SDK_CIPHER_H

#include "cipher/KeyConfig.h"

#include <cstddef>
#include <cstdint>

// Run by TQ_InitSDK: builds the Rijndael tables, clears the template key to zeros and loads the
// key configuration (the built-in key and the pass phrases).
void InitTemplateCipher();

// length rounded up to a multiple of blockBytes.
uint32_t RoundUpToCipherBlock(uint32_t length, uint32_t blockBytes);

// Pads length bytes with zeros to a multiple of 16 and encrypts each block under the built-in
// key. destination must hold the padded length (16 stays 16, 32 stays 32); source and
// destination may be the same buffer. Returns the padded length, -307 for a null buffer or a
// length above 0x7FFFFFF0, or -322 while the named key file is refused (SdkKeysRefused; nothing
// is written then). The same holds for every function below that uses the SDK's keys: the file
// ciphers return -322 before opening anything, the LAN and packet ciphers -1.
int EncryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length);
// Decrypts length rounded up to 16 bytes (a short last block is completed with zeros; nothing
// past source + length is read). Returns the rounded length, or -307.
int DecryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length);

// The same with the destination's capacity in bytes, for callers inside the program: -307 when
// the padded length does not fit (nothing is written then).
int EncryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity);
int DecryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity);
// TQ_EncryptTemplate and TQ_DecryptTemplate with the destination's capacity (-307 when the
// length rounded up to 32 does not fit).
int EncryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity);
int DecryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity);

// Encrypts a file in pieces of 4096 bytes, each padded on its own (a 5000-byte file gives 5008
// bytes). The destination is created or truncated. 0, or -304 when a file cannot be opened,
// read or fully written (a FIFO or a device in the place of either file is refused without
// waiting for it).
int EncryptFileWithBuiltInKey(const char* sourcePath, const char* destinationPath);
// The reverse; each piece is written with the length read, so the padding stays. A short write
// deletes the destination. 0 or -304.
int DecryptFileWithBuiltInKey(const char* sourcePath, const char* destinationPath);

// An AES-256 key with its initial vector.
struct AesKeyAndIv {
    uint8_t key[32];
    uint8_t iv[16];
};
struct PacketKeys {
    AesKeyAndIv lan;    // key 1: LAN datagrams
    AesKeyAndIv packet; // key 2: encrypted terminal packets
};
// For each pass phrase: key = SHA-256(pass phrase's 32 bytes || derivation block), initial
// vector = key[0..15] XOR pass phrase[0..15]. The first pass phrase gives the LAN key.
PacketKeys DerivePacketKeys(const SdkKeys& keys);
// The keys derived from the current key configuration (derived once per configuration).
PacketKeys CurrentPacketKeys();

// SHA-256 of data; false only when OpenSSL fails.
bool Sha256(const uint8_t* data, size_t length, uint8_t digest[32]);

// AES-256-CBC from iv; a short last block is zero-padded. destination must hold length rounded
// up to 16; it may be the source. *outLength gets the rounded length. 0, or -1 on failure.
int AesCbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* source, uint32_t length,
                  uint8_t* destination, uint32_t* outLength);
// The reverse, for a length that is a multiple of 16 (else -1).
int AesCbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* source, uint32_t length,
                  uint8_t* destination, uint32_t* outLength);

// AES-256-CBC with the LAN key or the packet key (same contract as AesCbcEncrypt/Decrypt).
int EncryptLanData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength);
int DecryptLanData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength);
int EncryptPacketData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength);
int DecryptPacketData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength);

// False for the commands 1, 259, 262 and 263 (they always travel plain), true for all others.
bool IsCommandEncrypted(uint32_t command);

#endif
