// The transports of terminal handles: TCP, UDP, RS-232, RS-485 and USB. Each has its exported
// open and close calls (portavia_sdk.h, "Terminal transports") and the receive, send and purge
// operations that the handle table dispatches to; the packet layer never touches a socket, port
// or USB device itself.
#ifndef PORTAVIA_SDK_TRANSPORTS_H
#define PORTAVIA_SDK_TRANSPORTS_H

#include "common/HandleTable.h"

#include <netinet/in.h>

#include <cstdint>
#include <string>

// Sets the receive, send, purge and close operations of the transports in ops for the type
// (types 0-4; others are left as they are). The handle table calls it when it fills its tables.
void FillTransportOps(int type, TransportOps& ops);

// Receive and send operations (bytes moved, possibly fewer than asked, or -1; -1 also for a
// handle of another type).
int TcpReceive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
int TcpSend(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
int UdpReceive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
int UdpSend(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
int SerialRead(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
int SerialWrite(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
int Rs485Read(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
int Rs485Write(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
int UsbBulkRead(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
int UsbBulkWrite(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
// Purge input of a USB handle: after a transfer since the last (re)open, reset the device, wait
// 1000 ms, find the terminal again and reopen it. 0, -240 when it is gone, -1 for another type.
int UsbResetAndReopen(int handle);

// UDP handles hear only their terminal's address. While a UdpSenderScope(true) lives on a thread,
// that thread's UDP receives accept any sender (for calls whose job is to learn the sender).
class UdpSenderScope {
  public:
    explicit UdpSenderScope(bool anySender);
    ~UdpSenderScope();
    UdpSenderScope(const UdpSenderScope&) = delete;
    UdpSenderScope& operator=(const UdpSenderScope&) = delete;

  private:
    bool previous_;
};
// The sender of the last datagram accepted on any UDP handle; false before the first.
bool GetLastUdpSender(sockaddr_in* sender);

// Serial port names. "COM1".."COM256" and other names map to device paths through the setting
// made with SetSerialPortPath (the program's setting) or the environment variable
// PORTAVIA_SERIAL_PORTS ("COM1=/dev/ttyUSB0,COM2=/dev/ttyS1"); without an entry COMn is
// /dev/ttyS(n-1). A name that is itself a path under /dev/ is used as it is. Empty when the name
// maps to nothing usable.
void SetSerialPortPath(const std::string& name, const std::string& path);
void ClearSerialPortPaths();
std::string SerialPortPath(const std::string& name);
constexpr const char* kSerialPortsEnvironmentVariable = "PORTAVIA_SERIAL_PORTS";

#endif
