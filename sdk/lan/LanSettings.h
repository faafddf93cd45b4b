// Settings of the LAN UDP protocol: the devices' UDP port and the address that broadcasts go to.
// The defaults are what the devices use on a real network (port 51110, 255.255.255.255); tests
// point them at loopback. Safe to read and change from any thread.
#ifndef PORTAVIA_SDK_LAN_SETTINGS_H
#define PORTAVIA_SDK_LAN_SETTINGS_H

#include <cstdint>

constexpr uint16_t kLanDefaultPort = 51110;
constexpr uint32_t kLanDefaultBroadcastAddress = 0xFFFFFFFFu; // 255.255.255.255

// The devices' port (host byte order).
void SetLanPort(uint16_t port);
uint16_t GetLanPort();

// Where broadcasts go: an IPv4 address in network byte order.
void SetLanBroadcastAddress(uint32_t address);
uint32_t GetLanBroadcastAddress();

// Both back to their defaults.
void ResetLanSettings();

#endif
