// A stand-in reader library for the tests: the six calls over one in-memory 1K card whose every
// sector opens with any key. Built once with every call and once without DUAL_AM_Write.
#include <cstring>

namespace {
unsigned char g_fakeDualCard[64][16];
bool g_fakeDualOpen = false;
} // namespace

extern "C" {

__attribute__((visibility("default"))) int DUAL_InitPort(int port, int) {
    g_fakeDualOpen = port == 100;
    return g_fakeDualOpen ? 0 : 1;
}

__attribute__((visibility("default"))) int DUAL_ClosePort(int) {
    g_fakeDualOpen = false;
    return 0;
}

__attribute__((visibility("default"))) int DUAL_AM_Loadkey(int port, const unsigned char* record) {
    return g_fakeDualOpen && port == 100 && record[1] <= 2 ? 0 : 1;
}

__attribute__((visibility("default"))) int DUAL_AM_Req_Auth(int port, const unsigned char* request, unsigned char* out) {
    if (!g_fakeDualOpen || port != 100 || request[3] >= 64) {
        return 1;
    }
    std::memset(out, 0, 16);
    out[0] = 0x44;
    out[1] = 0x33;
    out[2] = 0x22;
    out[3] = 0x11;
    return 0;
}

__attribute__((visibility("default"))) int DUAL_AM_Read(int port, const unsigned char* block, unsigned char* out) {
    if (!g_fakeDualOpen || port != 100 || *block >= 64) {
        return 1;
    }
    std::memcpy(out, g_fakeDualCard[*block], 16);
    return 0;
}

#ifndef FAKE_DUAL_WITHOUT_WRITE
__attribute__((visibility("default"))) int DUAL_AM_Write(int port, const unsigned char* record) {
    if (!g_fakeDualOpen || port != 100 || record[0] >= 64) {
        return 1;
    }
    std::memcpy(g_fakeDualCard[record[0]], record + 1, 16);
    return 0;
}
#endif
}
