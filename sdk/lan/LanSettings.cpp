/*
 * Holds the port and the broadcast address in two separate atomics. LanSendTo loads the port for
 * each datagram, so a new port applies from the next one.
 */
#include "lan/LanSettings.h"

#include <atomic>

namespace {
std::atomic<uint16_t> g_lanPort{kLanDefaultPort};
std::atomic<uint32_t> g_lanBroadcast{kLanDefaultBroadcastAddress};
} // namespace

void SetLanPort(uint16_t port) {
    g_lanPort = port;
}

uint16_t GetLanPort() {
    return g_lanPort;
}

void SetLanBroadcastAddress(uint32_t address) {
    g_lanBroadcast = address;
}

uint32_t GetLanBroadcastAddress() {
    return g_lanBroadcast;
}

void ResetLanSettings() {
    g_lanPort = kLanDefaultPort;
    g_lanBroadcast = kLanDefaultBroadcastAddress;
}
