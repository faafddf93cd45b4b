#include "ScannerCipher.h"

#include <cstring>

bool RijndaelInitScannerContext(RijndaelContext& context) {
    // The key buffer is cleared and given a fixed start value at run time.
    uint8_t key[32];
    std::memset(key, 0, sizeof key);
    static constexpr char kStart[] = "Portavia PC scanner context";
    std::memcpy(key, kStart, sizeof kStart - 1);
    return RijndaelSetKey256(context, key);
}
