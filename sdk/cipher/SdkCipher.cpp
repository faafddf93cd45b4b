/*
 * Offers two families of ciphers over caller-supplied buffers and files. The Rijndael functions
 * work block by block, with 16-byte blocks under the configured built-in key or 32-byte blocks
 * under the template key, and return the padded length or a negative error. The AES-256-CBC
 * functions go through OpenSSL with keys derived from the pass phrases; they return 0 or -1 and
 * give the length through a pointer. InitTemplateCipher sets the starting state, and the derived
 * packet keys are cached until the key generation changes.
 */
#include "cipher/SdkCipher.h"

#include "common/PrivateFile.h"
#include "portavia_sdk.h"
#include "Rijndael.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// This is itself a multiple of 32, so rounding a permitted length up to 16 or 32 never exceeds it,
// and the result can be returned as a positive int.
constexpr uint32_t kMaxCipherLength = 0x7FFFFFE0; // padded lengths must fit an int
constexpr size_t kFilePiece = 4096;

std::mutex g_templateKeyMutex;
uint8_t g_templateKey[32] = {};

std::mutex g_packetKeyMutex;
PacketKeys g_packetKeys{};
uint64_t g_packetKeyGeneration = 0; // the key configuration they were derived from; 0 = none

// Copies length bytes (the caller's buffer may be the destination) and zero-fills up to padded.
void CopyAndPad(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t padded) {
    // memmove allows the two buffers to overlap, not just to be the same.
    if (source != destination)
        std::memmove(destination, source, length);
    std::memset(destination + length, 0, padded - length);
}

// The destination needs room for the padded length, not just for length: 20 bytes of input write
// 32. Decryption pads in the same way, so a partial last block is filled with zeros before it is
// decrypted. An empty input returns 0 without touching either pointer.
int EcbWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length, bool encrypt) {
    if ((source == nullptr || destination == nullptr) && length != 0)
        return TQ_ERR_OUT_OF_RANGE;
    if (length > kMaxCipherLength)
        return TQ_ERR_OUT_OF_RANGE;
    // Tested before anything is written, so a refusal leaves the destination as it was.
    if (SdkKeysRefused())
        return TQ_ERR_KEYS_REFUSED;
    const uint32_t padded = RoundUpToCipherBlock(length, 16);
    if (padded == 0)
        return 0;
    SdkKeys keys = CurrentSdkKeys();
    RijndaelContext ctx;
    // The sizes are in 32-bit words: 4 for the 16-byte block and 8 for the 32-byte key.
    RijndaelExpandKey(ctx, 4, 8, keys.builtInKey);
    OPENSSL_cleanse(&keys, sizeof keys);
    CopyAndPad(source, destination, length, padded);
    // Blocks are independent of each other, which is what lets the file functions work piece by
    // piece and get the same bytes as one long call.
    for (uint32_t off = 0; off < padded; off += 16) {
        if (encrypt)
            RijndaelEncryptBlock(ctx, destination + off, destination + off);
        else
            RijndaelDecryptBlock(ctx, destination + off, destination + off);
    }
    OPENSSL_cleanse(&ctx, sizeof ctx);
    return static_cast<int>(padded);
}

// Same scheme as EcbWithBuiltInKey but with 32-byte blocks, so 33 bytes of input write 64. It uses
// the key from TQ_SetKey and therefore does not depend on the key configuration file.
int TemplateEcb(const uint8_t* source, uint8_t* destination, uint32_t length, bool encrypt) {
    if ((source == nullptr || destination == nullptr) && length != 0)
        return TQ_ERR_OUT_OF_RANGE;
    if (length > kMaxCipherLength)
        return TQ_ERR_OUT_OF_RANGE;
    const uint32_t padded = RoundUpToCipherBlock(length, 32);
    if (padded == 0)
        return 0;
    RijndaelContext ctx;
    {
        // The lock covers only the key setup, so a concurrent TQ_SetKey cannot leave half of each
        // key in ctx and long buffers do not hold up other threads.
        std::lock_guard lock(g_templateKeyMutex);
        RijndaelSetKey256(ctx, g_templateKey);
    }
    CopyAndPad(source, destination, length, padded);
    for (uint32_t off = 0; off < padded; off += 32) {
        if (encrypt)
            RijndaelEncryptBlock(ctx, destination + off, destination + off);
        else
            RijndaelDecryptBlock(ctx, destination + off, destination + off);
    }
    OPENSSL_cleanse(&ctx, sizeof ctx);
    return static_cast<int>(padded);
}

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// The result of fclose is lost here, so this serves the early exits; the success paths close the
// output themselves.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

} // namespace

// Resets the template key to zeros, so a key given with TQ_SetKey must be set again after this
// call. The status of the reload is not returned; LastKeyConfigStatus tells it.
void InitTemplateCipher() {
    RijndaelSharedTables();
    {
        std::lock_guard lock(g_templateKeyMutex);
        std::memset(g_templateKey, 0, sizeof g_templateKey);
    }
    ReloadSdkKeys();
}

// For 17 bytes and blocks of 16, (17 + 15) / 16 * 16 = 32; 0 stays 0 and 32 stays 32. The sum
// wraps for lengths near the top of uint32_t, so callers check kMaxCipherLength first.
uint32_t RoundUpToCipherBlock(uint32_t length, uint32_t blockBytes) {
    return (length + blockBytes - 1) / blockBytes * blockBytes;
}

// Reads exactly 32 bytes from key, whatever the caller's buffer holds. The new key applies to
// template calls that set up their context afterwards.
extern "C" int TQ_SetKey(const uint8_t* key) {
    if (key == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    std::lock_guard lock(g_templateKeyMutex);
    std::memcpy(g_templateKey, key, sizeof g_templateKey);
    return TQ_OK;
}

extern "C" int TQ_EncryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length) {
    return TemplateEcb(source, destination, length, true);
}

extern "C" int TQ_DecryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length) {
    return TemplateEcb(source, destination, length, false);
}

int EncryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length) {
    return EcbWithBuiltInKey(source, destination, length, true);
}

int DecryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length) {
    return EcbWithBuiltInKey(source, destination, length, false);
}

int EncryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity) {
    // The length test must come first: a huge length could wrap in the rounding to a small number
    // and pass the capacity test.
    if (length > kMaxCipherLength || RoundUpToCipherBlock(length, 16) > capacity)
        return TQ_ERR_OUT_OF_RANGE;
    return EcbWithBuiltInKey(source, destination, length, true);
}

int DecryptWithBuiltInKey(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity) {
    if (length > kMaxCipherLength || RoundUpToCipherBlock(length, 16) > capacity)
        return TQ_ERR_OUT_OF_RANGE;
    return EcbWithBuiltInKey(source, destination, length, false);
}

int EncryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity) {
    // Capacity is compared with the padded size: a length of 33 needs a capacity of 64.
    if (length > kMaxCipherLength || RoundUpToCipherBlock(length, 32) > capacity)
        return TQ_ERR_OUT_OF_RANGE;
    return TemplateEcb(source, destination, length, true);
}

int DecryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length, uint32_t capacity) {
    if (length > kMaxCipherLength || RoundUpToCipherBlock(length, 32) > capacity)
        return TQ_ERR_OUT_OF_RANGE;
    return TemplateEcb(source, destination, length, false);
}

// The piece size is a multiple of 16, so only the last piece gets padding: a file of 4100 bytes is
// written as 4096 + 16 = 4112. The original length is not stored. An empty file gives an empty
// file.
int EncryptFileWithBuiltInKey(const char* sourcePath, const char* destinationPath) {
    if (sourcePath == nullptr || destinationPath == nullptr)
        return TQ_ERR_FILE_IO;
    // Checked before either file is opened, so refused keys leave an existing destination alone.
    if (SdkKeysRefused())
        return TQ_ERR_KEYS_REFUSED;
    File in(OpenRegularFileStream(sourcePath, "rb"));
    if (!in)
        return TQ_ERR_FILE_IO;
    File out(OpenRegularFileStream(destinationPath, "wb"));
    if (!out)
        return TQ_ERR_FILE_IO;
    uint8_t piece[kFilePiece];
    for (;;) {
        const size_t got = std::fread(piece, 1, kFilePiece, in.get());
        if (got > 0) {
            const int padded = EncryptWithBuiltInKey(piece, piece, static_cast<uint32_t>(got));
            if (padded < 0 ||
                std::fwrite(piece, 1, static_cast<size_t>(padded), out.get()) != static_cast<size_t>(padded))
                return TQ_ERR_FILE_IO;
        }
        // A short read means end of file or an error, and only ferror tells them apart. A file of
        // exactly 4096 bytes takes one more pass, which reads 0 bytes.
        if (got < kFilePiece) {
            if (std::ferror(in.get()))
                return TQ_ERR_FILE_IO;
            break;
        }
    }
    OPENSSL_cleanse(piece, sizeof piece);
    // Buffered data may reach the disk only at fclose, so its result decides success. release()
    // keeps the deleter from closing the stream a second time.
    return std::fclose(out.release()) == 0 ? TQ_OK : TQ_ERR_FILE_IO;
}

int DecryptFileWithBuiltInKey(const char* sourcePath, const char* destinationPath) {
    if (sourcePath == nullptr || destinationPath == nullptr)
        return TQ_ERR_FILE_IO;
    if (SdkKeysRefused())
        return TQ_ERR_KEYS_REFUSED;
    File in(OpenRegularFileStream(sourcePath, "rb"));
    if (!in)
        return TQ_ERR_FILE_IO;
    File out(OpenRegularFileStream(destinationPath, "wb"));
    if (!out)
        return TQ_ERR_FILE_IO;
    // Closes both streams before removing the output, since some platforms cannot delete an open
    // file.
    auto fail = [&] {
        in.reset();
        out.reset();
        std::remove(destinationPath);
        return TQ_ERR_FILE_IO;
    };
    // One spare block: a damaged file whose last piece is not a multiple of 16 still decrypts.
    uint8_t piece[kFilePiece + 16];
    for (;;) {
        const size_t got = std::fread(piece, 1, kFilePiece, in.get());
        if (got > 0) {
            DecryptWithBuiltInKey(piece, piece, static_cast<uint32_t>(got));
            // Writes as many bytes as were read, so the output is as long as the input and the
            // zeros added by encryption remain at its end.
            if (std::fwrite(piece, 1, got, out.get()) != got)
                return fail();
        }
        if (got < kFilePiece) {
            if (std::ferror(in.get()))
                return fail();
            break;
        }
    }
    OPENSSL_cleanse(piece, sizeof piece);
    if (std::fclose(out.release()) != 0) {
        std::remove(destinationPath);
        return TQ_ERR_FILE_IO;
    }
    return TQ_OK;
}

bool Sha256(const uint8_t* data, size_t length, uint8_t digest[32]) {
    unsigned int size = 0;
    return EVP_Digest(data, length, digest, &size, EVP_sha256(), nullptr) == 1 && size == 32;
}

// Each key is the SHA-256 of the 32-byte pass phrase followed by the 32-byte derivation block. The
// IV is the first 16 key bytes XORed with the first 16 pass phrase bytes. Nothing random enters,
// so two sides with the same configuration get the same keys.
PacketKeys DerivePacketKeys(const SdkKeys& keys) {
    PacketKeys result{};
    auto derive = [&](const uint8_t* passPhrase, AesKeyAndIv& out) {
        uint8_t input[64];
        std::memcpy(input, passPhrase, 32);
        std::memcpy(input + 32, keys.derivationBlock, 32);
        Sha256(input, sizeof input, out.key);
        for (int i = 0; i < 16; ++i)
            out.iv[i] = out.key[i] ^ passPhrase[i];
        OPENSSL_cleanse(input, sizeof input);
    };
    derive(keys.lanPassPhrase, result.lan);
    derive(keys.packetPassPhrase, result.packet);
    return result;
}

PacketKeys CurrentPacketKeys() {
    // g_packetKeyMutex is held while CurrentSdkKeys takes the key configuration's mutex. Keep that
    // order: code holding the other mutex must not call in here.
    std::lock_guard lock(g_packetKeyMutex);
    uint64_t generation = 0;
    SdkKeys keys = CurrentSdkKeys(&generation);
    // The generation starts at 1 and the cache at 0, so the first call derives the keys; later
    // calls do so only after a reload or SetSdkKeys.
    if (generation != g_packetKeyGeneration) {
        g_packetKeys = DerivePacketKeys(keys);
        g_packetKeyGeneration = generation;
    }
    OPENSSL_cleanse(&keys, sizeof keys);
    return g_packetKeys;
}

// Pads with zeros to a whole block, so the destination needs the rounded-up length: for 20 bytes,
// full is 16, rest is 4 and 32 bytes are written. A length that is already a multiple of 16 gets
// no extra block. On failure outLength is not set, but the destination may be partly written.
int AesCbcEncrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* source, uint32_t length,
                  uint8_t* destination, uint32_t* outLength) {
    if (key == nullptr || iv == nullptr || length > kMaxCipherLength ||
        ((source == nullptr || destination == nullptr) && length != 0))
        return -1;
    const uint32_t full = length / 16 * 16;
    const uint32_t rest = length - full;
    uint8_t last[16] = {};
    if (rest)
        std::memcpy(last, source + full, rest); // before an in-place pass overwrites nothing of it
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return -1;
    int n = 0;
    if (full && (EVP_EncryptUpdate(ctx.get(), destination, &n, source, static_cast<int>(full)) != 1 ||
                 static_cast<uint32_t>(n) != full))
        return -1;
    // Continues the same CBC chain, so the padded tail must follow the full blocks.
    if (rest && (EVP_EncryptUpdate(ctx.get(), destination + full, &n, last, 16) != 1 || n != 16))
        return -1;
    // With padding off and whole blocks fed in, nothing may be left over; any output here counts
    // as a failure.
    if (EVP_EncryptFinal_ex(ctx.get(), destination + full + (rest ? 16 : 0), &n) != 1 || n != 0)
        return -1;
    if (outLength)
        *outLength = full + (rest ? 16 : 0);
    return 0;
}

// Accepts whole blocks only and strips nothing: the zeros added by AesCbcEncrypt come back as
// data, and outLength equals length. The caller must know the real length from elsewhere.
int AesCbcDecrypt(const uint8_t* key, const uint8_t* iv, const uint8_t* source, uint32_t length,
                  uint8_t* destination, uint32_t* outLength) {
    if (key == nullptr || iv == nullptr || length % 16 != 0 || length > kMaxCipherLength ||
        ((source == nullptr || destination == nullptr) && length != 0))
        return -1;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
        return -1;
    int n = 0;
    if (length && (EVP_DecryptUpdate(ctx.get(), destination, &n, source, static_cast<int>(length)) != 1 ||
                   static_cast<uint32_t>(n) != length))
        return -1;
    if (EVP_DecryptFinal_ex(ctx.get(), destination + length, &n) != 1 || n != 0)
        return -1;
    if (outLength)
        *outLength = length;
    return 0;
}

int EncryptLanData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength) {
    // Must precede CurrentPacketKeys, which would otherwise derive keys from the cleared set that
    // a refused file leaves. The caller sees the same -1 as for a cipher failure.
    if (SdkKeysRefused())
        return -1;
    const PacketKeys k = CurrentPacketKeys();
    return AesCbcEncrypt(k.lan.key, k.lan.iv, source, length, destination, outLength);
}

int DecryptLanData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength) {
    if (SdkKeysRefused())
        return -1;
    const PacketKeys k = CurrentPacketKeys();
    return AesCbcDecrypt(k.lan.key, k.lan.iv, source, length, destination, outLength);
}

// Differs from EncryptLanData only in the key pair, so data encrypted by one cannot be read with
// the other's counterpart unless both pass phrases are equal.
int EncryptPacketData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength) {
    if (SdkKeysRefused())
        return -1;
    const PacketKeys k = CurrentPacketKeys();
    return AesCbcEncrypt(k.packet.key, k.packet.iv, source, length, destination, outLength);
}

int DecryptPacketData(const uint8_t* source, uint32_t length, uint8_t* destination, uint32_t* outLength) {
    if (SdkKeysRefused())
        return -1;
    const PacketKeys k = CurrentPacketKeys();
    return AesCbcDecrypt(k.packet.key, k.packet.iv, source, length, destination, outLength);
}

// Lists the exceptions, so a command number not named here, including 0, counts as encrypted.
bool IsCommandEncrypted(uint32_t command) {
    return command != 1 && command != 259 && command != 262 && command != 263;
}
