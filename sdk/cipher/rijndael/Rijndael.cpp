/*
 * Encrypts and decrypts single blocks by table lookup instead of field arithmetic. The tables
 * build on one another: powers of 3 give products and inverses, those give the S-box, and the two
 * S-boxes give the round tables. RijndaelExpandKey must fill a context first; it links the context
 * to the shared tables and stores the shift positions and both key schedules. The block functions
 * then only read the context and work on local words, one column per word.
 */
#include "Rijndael.h"

#include <cstring>

namespace {

uint32_t RotateLeft8(uint32_t w) {
    return (w << 8) | (w >> 24);
}
uint8_t RotateLeftByte(uint8_t b, int n) {
    return static_cast<uint8_t>((b << n) | (b >> (8 - n)));
}
uint32_t PackBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24;
}

// InvMixColumnWord through the round tables: decrypt[k][S-box[b]] is the inverse-mixed column
// of byte b in row k.
uint32_t InvMixColumnFast(const RijndaelTables& t, uint32_t w) {
    return t.decrypt[0][t.sbox[w & 0xff]] ^ t.decrypt[1][t.sbox[(w >> 8) & 0xff]] ^
           t.decrypt[2][t.sbox[(w >> 16) & 0xff]] ^ t.decrypt[3][t.sbox[w >> 24]];
}

} // namespace

uint8_t XTime(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0x00));
}

// Assembled byte by byte, so p needs no alignment and the result does not depend on the host's
// byte order.
uint32_t LoadU32LE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void StoreU32LE(uint32_t v, uint8_t* p) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Adds logarithms modulo 255, the order of the generator: 2 x 3 gives 25 + 1 = 26, and antilog[26]
// is 6. Zero has no logarithm and is handled first.
uint8_t GfMultiply(const RijndaelTables& t, uint8_t a, uint8_t b) {
    if (a == 0 || b == 0)
        return 0;
    return t.antilog[(t.log[a] + t.log[b]) % 255];
}

uint8_t RijndaelSBoxValue(const RijndaelTables& t, uint8_t i) {
    // For i = 1 the index is 255, so antilog needs its last entry too; the inverse 1 then gives
    // 0x1F ^ 0x63 = 0x7C.
    uint8_t b = i == 0 ? 0 : t.antilog[255 - t.log[i]]; // multiplicative inverse
    return static_cast<uint8_t>(b ^ RotateLeftByte(b, 1) ^ RotateLeftByte(b, 2) ^ RotateLeftByte(b, 3) ^
                                RotateLeftByte(b, 4) ^ 0x63);
}

uint32_t SubWordBytes(const RijndaelTables& t, uint32_t w) {
    return PackBytes(t.sbox[w & 0xff], t.sbox[(w >> 8) & 0xff], t.sbox[(w >> 16) & 0xff], t.sbox[w >> 24]);
}

uint32_t InvMixColumnWord(const RijndaelTables& t, uint32_t w) {
    uint8_t a[4];
    StoreU32LE(w, a);
    uint8_t b[4];
    for (int r = 0; r < 4; ++r) {
        b[r] = GfMultiply(t, 14, a[r]) ^ GfMultiply(t, 11, a[(r + 1) % 4]) ^
               GfMultiply(t, 13, a[(r + 2) % 4]) ^ GfMultiply(t, 9, a[(r + 3) % 4]);
    }
    return LoadU32LE(b);
}

void RijndaelGenTables(RijndaelTables& t) {
    std::memset(&t, 0, sizeof t);
    t.antilog[0] = 1;
    t.antilog[1] = 3;
    t.log[3] = 1;
    for (int i = 2; i < 256; ++i) {
        t.antilog[i] = static_cast<uint8_t>(t.antilog[i - 1] ^ XTime(t.antilog[i - 1]));
        t.log[t.antilog[i]] = static_cast<uint8_t>(i);
    }
    // antilog[255] wraps to 1; keep log[1] = 0.
    t.log[1] = 0;

    t.sbox[0] = 0x63;
    t.invSbox[0x63] = 0;
    for (int i = 1; i < 256; ++i) {
        uint8_t s = RijndaelSBoxValue(t, static_cast<uint8_t>(i));
        t.sbox[i] = s;
        t.invSbox[s] = static_cast<uint8_t>(i);
    }

    uint8_t r = 1;
    // The longest need is nb = 8 with nk = 4: 120 schedule words, of which word 116 takes index
    // 116 / 4 - 1 = 28.
    for (int i = 0; i < 30; ++i) {
        t.roundConstants[i] = r;
        r = XTime(r);
    }

    for (int i = 0; i < 256; ++i) {
        uint8_t s = t.sbox[i];
        uint32_t e = PackBytes(XTime(s), s, s, static_cast<uint8_t>(XTime(s) ^ s));
        uint8_t v = t.invSbox[i];
        uint32_t d =
            PackBytes(GfMultiply(t, 14, v), GfMultiply(t, 9, v), GfMultiply(t, 13, v), GfMultiply(t, 11, v));
        for (int k = 0; k < 4; ++k) {
            t.encrypt[k][i] = e;
            t.decrypt[k][i] = d;
            // Moves each coefficient down one row: (2s, s, s, 3s) becomes (3s, 2s, s, s), the
            // column for a byte from row 1.
            e = RotateLeft8(e);
            d = RotateLeft8(d);
        }
    }
}

const RijndaelTables& RijndaelSharedTables() {
    static const RijndaelTables tables = [] {
        RijndaelTables t;
        RijndaelGenTables(t);
        return t;
    }();
    return tables;
}

bool RijndaelExpandKey(RijndaelContext& ctx, int nb, int nk, const uint8_t* key) {
    ctx.tables = &RijndaelSharedTables();
    // Zeroed before the checks, so after a refusal the block functions find no columns and write
    // nothing.
    ctx.nb = ctx.nk = ctx.nr = 0;
    if (nb < 4 || nb > 8 || nk < 4 || nk > 8 || key == nullptr)
        return false;
    const RijndaelTables& t = *ctx.tables;
    ctx.nb = nb;
    ctx.nk = nk;
    ctx.nr = (nb > nk ? nb : nk) + 6;

    const int c2 = nb < 8 ? 2 : 3;
    const int c3 = nb < 8 ? 3 : 4;
    const int offsets[3] = {1, c2, c3};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; i < nb; ++i) {
            ctx.shiftEncrypt[r][i] = static_cast<uint8_t>((i + offsets[r]) % nb);
            // Adding nb first keeps the operand from going negative: for nb = 4 and offset 3,
            // column 0 reads column 1.
            ctx.shiftDecrypt[r][i] = static_cast<uint8_t>((i + nb - offsets[r]) % nb);
        }
    }

    const int total = nb * (ctx.nr + 1);
    uint32_t* w = ctx.encryptKeys;
    for (int i = 0; i < nk; ++i)
        w[i] = LoadU32LE(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            // The rotation brings byte 1 into the low position, and the round constant then
            // changes that low byte.
            temp = SubWordBytes(t, (temp >> 8) | (temp << 24)) ^ t.roundConstants[i / nk - 1];
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWordBytes(t, temp);
        }
        w[i] = w[i - nk] ^ temp;
    }

    // Equivalent inverse cipher: round keys in reverse round order, middle rounds inverse-mixed.
    for (int round = 0; round <= ctx.nr; ++round) {
        for (int j = 0; j < nb; ++j) {
            // Decryption mixes the state before adding the round key, so the middle keys must be
            // mixed the same way. With 8-word block and key, round 0 takes words 112 to 119.
            uint32_t k = w[(ctx.nr - round) * nb + j];
            ctx.decryptKeys[round * nb + j] = (round == 0 || round == ctx.nr) ? k : InvMixColumnFast(t, k);
        }
    }
    return true;
}

bool RijndaelSetKey256(RijndaelContext& ctx, const uint8_t* key) {
    return RijndaelExpandKey(ctx, 8, 8, key);
}

// Each output column takes its bytes from four different columns, hence the separate n. out is
// written only after all of in has been read, which allows in-place use.
void RijndaelEncryptBlock(const RijndaelContext& ctx, const uint8_t* in, uint8_t* out) {
    const RijndaelTables& t = *ctx.tables;
    const int nb = ctx.nb;
    const uint32_t* rk = ctx.encryptKeys;
    uint32_t s[8];
    uint32_t n[8];
    for (int i = 0; i < nb; ++i)
        s[i] = LoadU32LE(in + 4 * i) ^ rk[i];
    for (int round = 1; round < ctx.nr; ++round) {
        rk += nb;
        for (int i = 0; i < nb; ++i) {
            // One lookup per byte does both substitution and column mixing; the shift tables pick
            // the source column of each row.
            n[i] = t.encrypt[0][s[i] & 0xff] ^ t.encrypt[1][(s[ctx.shiftEncrypt[0][i]] >> 8) & 0xff] ^
                   t.encrypt[2][(s[ctx.shiftEncrypt[1][i]] >> 16) & 0xff] ^
                   t.encrypt[3][s[ctx.shiftEncrypt[2][i]] >> 24] ^ rk[i];
        }
        std::memcpy(s, n, sizeof(uint32_t) * nb);
    }
    rk += nb;
    for (int i = 0; i < nb; ++i) {
        n[i] = PackBytes(t.sbox[s[i] & 0xff], t.sbox[(s[ctx.shiftEncrypt[0][i]] >> 8) & 0xff],
                         t.sbox[(s[ctx.shiftEncrypt[1][i]] >> 16) & 0xff],
                         t.sbox[s[ctx.shiftEncrypt[2][i]] >> 24]) ^
               rk[i];
    }
    for (int i = 0; i < nb; ++i)
        StoreU32LE(n[i], out + 4 * i);
}

// Takes the same steps as RijndaelEncryptBlock with the opposite shifts. decryptKeys is already in
// reverse round order, so rk advances here as well.
void RijndaelDecryptBlock(const RijndaelContext& ctx, const uint8_t* in, uint8_t* out) {
    const RijndaelTables& t = *ctx.tables;
    const int nb = ctx.nb;
    const uint32_t* rk = ctx.decryptKeys;
    uint32_t s[8];
    uint32_t n[8];
    for (int i = 0; i < nb; ++i)
        s[i] = LoadU32LE(in + 4 * i) ^ rk[i];
    for (int round = 1; round < ctx.nr; ++round) {
        rk += nb;
        for (int i = 0; i < nb; ++i) {
            n[i] = t.decrypt[0][s[i] & 0xff] ^ t.decrypt[1][(s[ctx.shiftDecrypt[0][i]] >> 8) & 0xff] ^
                   t.decrypt[2][(s[ctx.shiftDecrypt[1][i]] >> 16) & 0xff] ^
                   t.decrypt[3][s[ctx.shiftDecrypt[2][i]] >> 24] ^ rk[i];
        }
        std::memcpy(s, n, sizeof(uint32_t) * nb);
    }
    rk += nb;
    for (int i = 0; i < nb; ++i) {
        // No inverse mixing here, which matches the final round key that RijndaelExpandKey left
        // unmixed.
        n[i] = PackBytes(t.invSbox[s[i] & 0xff], t.invSbox[(s[ctx.shiftDecrypt[0][i]] >> 8) & 0xff],
                         t.invSbox[(s[ctx.shiftDecrypt[1][i]] >> 16) & 0xff],
                         t.invSbox[s[ctx.shiftDecrypt[2][i]] >> 24]) ^
               rk[i];
    }
    for (int i = 0; i < nb; ++i)
        StoreU32LE(n[i], out + 4 * i);
}
