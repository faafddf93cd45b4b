// Rijndael block cipher with block and key lengths of 4 to 8 32-bit words (AES when the block is
// 4 words). Shared by the device SDK's ciphers and the fingerprint engine; not exported.
//
// The GF(2^8) tables are computed once per process (RijndaelSharedTables, thread-safe) and are
// read-only afterwards. A RijndaelContext holds one key schedule; it is plain data, so each
// operation can keep its own on the stack and no lock is needed between threads.
//
// Words are little-endian: byte 0 of a column is the low byte of its word.
#ifndef PORTAVIA_RIJNDAEL_H
#define PORTAVIA_RIJNDAEL_H

#include <cstdint>

// a * 2 in GF(2^8) with the reduction polynomial 0x11B.
uint8_t XTime(uint8_t a);
uint32_t LoadU32LE(const uint8_t* p);
void StoreU32LE(uint32_t v, uint8_t* p);

struct RijndaelTables {
    uint8_t antilog[256]; // powers of the generator 3
    uint8_t log[256];
    uint8_t sbox[256];
    uint8_t invSbox[256];
    uint32_t roundConstants[30];
    // Round tables: encrypt[s] is the column (2s, s, s, 3s) for s = S-box[i], decrypt[i] the
    // column (14t, 9t, 13t, 11t) for t = inverse S-box[i]; rotated copies for rows 1..3.
    uint32_t encrypt[4][256];
    uint32_t decrypt[4][256];
};

// Fills the tables (antilog/log, S-boxes, round constants, round tables).
void RijndaelGenTables(RijndaelTables& t);
// The process-wide tables, built on first use.
const RijndaelTables& RijndaelSharedTables();

uint8_t GfMultiply(const RijndaelTables& t, uint8_t a, uint8_t b);
uint8_t RijndaelSBoxValue(const RijndaelTables& t, uint8_t i);
uint32_t SubWordBytes(const RijndaelTables& t, uint32_t w);
uint32_t InvMixColumnWord(const RijndaelTables& t, uint32_t w);

constexpr int kRijndaelMaxRoundKeyWords = 120; // Nb x (Nr + 1) for Nb = Nk = 8

struct RijndaelContext {
    const RijndaelTables* tables = nullptr;
    int nk = 0;                 // key words
    int nb = 0;                 // block words
    int nr = 0;                 // rounds
    uint8_t shiftEncrypt[3][8]; // source column of rows 1..3 for each output column
    uint8_t shiftDecrypt[3][8];
    uint32_t encryptKeys[kRijndaelMaxRoundKeyWords];
    uint32_t decryptKeys[kRijndaelMaxRoundKeyWords];
};

// Key schedule for both directions. nb and nk must be 4..8; returns false (and leaves the
// context unusable) otherwise. The key is 4 x nk bytes.
bool RijndaelExpandKey(RijndaelContext& ctx, int nb, int nk, const uint8_t* key);
// RijndaelExpandKey with nb = 8 and nk = 8 (32-byte blocks, 256-bit key).
bool RijndaelSetKey256(RijndaelContext& ctx, const uint8_t* key);

// One block of 4 x nb bytes. in and out may be the same buffer.
void RijndaelEncryptBlock(const RijndaelContext& ctx, const uint8_t* in, uint8_t* out);
void RijndaelDecryptBlock(const RijndaelContext& ctx, const uint8_t* in, uint8_t* out);

#endif
