// The one process-wide link of the MQ_ family: serial port or TCP socket, ASCII-hex mode, the
// byte loops, time-outs and callbacks. Exported functions are declared in portavia_sdk.h; this
// header holds the state and the internal helpers that the command layers build on.
#pragma once

#include <cstdint>

#include "portavia_sdk.h"

namespace mq {

using ProgressSlot = void (*)(int done, int total);

struct MqLinkState {
    int linkKind = 0;    // 0 serial port, 1 TCP socket (the last successful open)
    int serialFd = -1;   // the open serial port
    int baudRate = 9600; // serial baud rate; also paces raw data on TCP
    int serialAscii = 0; // ASCII-hex mode of the serial link
    int socketFd = -1;   // the TCP socket
    int socketAscii = 0; // ASCII-hex mode of the TCP link
    int packetKind = 0;  // 0 plain 13-byte, 1 network 15-byte, 2 access controller
    int moduleId = 0;    // module id of network and access-controller packets
    int genericTimeout = 2500;
    int inputTimeout = 20000;
    int networkDelay = 40;
    int defaultPacketSize = 4096;

    MQPacketCallback sendPacketCallback = nullptr;
    MQPacketCallback receivePacketCallback = nullptr;
    MQDataPacketCallback sendDataPacketCallback = nullptr;
    MQDataPacketCallback receiveDataPacketCallback = nullptr;
    MQRawDataCallback sendRawDataCallback = nullptr;
    MQRawDataCallback receiveRawDataCallback = nullptr;
    // The slots the byte loops call; filled from the raw-data callbacks for one transfer only.
    ProgressSlot serialWriteProgress = nullptr;
    ProgressSlot serialReadProgress = nullptr;
    ProgressSlot socketWriteProgress = nullptr;
    ProgressSlot socketReadProgress = nullptr;

    // Pacing of connect and search. These are fixed by the protocol; tests lower them to stay fast.
    int connectTimeoutMs = 3000;      // TCP connect
    int searchWindowMs = 1000;        // how long a module-id search collects answers
    int searchReadMs = 500;           // one 4-byte answer read of MQ_SearchModuleID
    int searchExReadMs = 1000;        // one 4-byte answer read of MQ_SearchModuleIDEx
    int searchCommandTimeoutMs = 300; // generic time-out while a serial or TCP search probes
};

// The identity of the line in use (serial port or socket) since it opened, 0 while it is closed: a
// line closed and opened again is another link (common/HandleTable.h, NextLinkSerial).
uint64_t LineSerial();

// The state. ResetLink closes both links and restores every default (tests call it between cases).
MqLinkState& Link();
void ResetLink();

// Milliseconds of a monotonic clock.
int64_t NowMs();
void SleepMs(int ms);

// Milliseconds left until a deadline (0 when it passed).
unsigned Remaining(int64_t deadline);

// The ASCII-hex mode of the current link.
bool CurrentAscii();

// Status codes of the current link kind for a failed or short write or read.
int WriteFailedStatus();
int WriteShortStatus();
int ReadFailedStatus();
int ReadShortStatus();

// Time limit for moving length bytes of raw data: length * 2000 / (baud / 8) + genericTimeout,
// computed in 64 bits and capped.
unsigned GetRawDataTimeout(int64_t length);

void SetSerialWriteProgress(ProgressSlot slot);
void SetSerialReadProgress(ProgressSlot slot);
void SetSocketWriteProgress(ProgressSlot slot);
void SetSocketReadProgress(ProgressSlot slot);

} // namespace mq
