// Terminal search, clock and control commands: the internal variants behind the exported calls
// of "Terminal search, clock and control" in portavia_sdk.h. They take the capacity of the
// caller's buffers, which the exported calls fix at the documented maximum.
#ifndef PORTAVIA_SDK_TERMINAL_CONTROL_H
#define PORTAVIA_SDK_TERMINAL_CONTROL_H

#include "portavia_sdk.h"

#include <cstdint>

// Command codes of this area.
enum TQControlCommand : uint16_t {
    kTQCmdIdentify = 1,
    kTQCmdGetTime = 2,
    kTQCmdSetTime = 3,
    kTQCmdCheckStatus = 4,
    kTQCmdReset = 5,
    kTQCmdDisable = 6,
    kTQCmdEnable = 7,
    kTQCmdUpgrade = 9,
    kTQCmdFactoryDefault = 10,
    kTQCmdChangePasswordQLPlus = 11,
    kTQCmdReadImage = 38,
    kTQCmdReadCard = 39,
    kTQCmdRelayDoor = 40,
    kTQCmdAvailableSpace = 54,
    kTQCmdDisableCommunication = 96,
    kTQCmdEnableCommunication = 97,
    kTQCmdScanTemplate = 99,
    kTQCmdGetChallenge = 144,
    kTQCmdSetChallenge = 145,
    kTQCmdResetLan = 192,
};

constexpr int kTQSearchRoundMs = 3000;       // TQ_SearchTalonis
constexpr int kTQDeviceSearchRoundMs = 4000; // TQ_SearchDevice
constexpr int kTQSearchReplyWaitMs = 2000;   // longest wait for one answer inside a round
constexpr uint32_t kTQSearchWord2 = 1500;    // word 2 of every search request
constexpr int kTQEnableReplyMs = 5000;       // TQ_Disable, TQ_Enable
constexpr int kTQUpgradeFinalReplyMs = 120000;
constexpr int kTQCardReplyMs = 15000;
constexpr int kTQScanReplyMs = 25000;
constexpr int kTQImageReplyMs = 10000;
constexpr uint32_t kTQPasswordSize = 16;

// TQ_ChangePasswordQLPlus with both 16-byte keys sent whole: a digest key may hold zero bytes,
// which the exported call would take as the key's end.
int TQChangePasswordKeys(int handle, const uint8_t* oldKey, const uint8_t* newKey);
constexpr uint32_t kTQChallengeSize = 32;
constexpr uint16_t kTQAnnouncementParam = 1; // param of a terminal's unasked announcement

// The search rounds. deviceTypes may be null (TQ_SearchTalonis). At most capacity terminals are
// listed; an ID already listed is not listed again. roundMs: the length of one round.
int SearchTerminals(int handle, uint32_t* terminalIds, uint32_t* deviceTypes, int capacity, int* count,
                    int roundMs);

// Called by TQ_UpgradeEx once the whole image has gone to the terminal, before the wait for its
// answer (up to kTQUpgradeFinalReplyMs while it writes its flash), with the index of the transfer's
// last packet and the packet count. One callback for the process; the previous one is returned.
// An empty image is refused with -307 before anything is sent.
using TQUpgradeSentCallback = void (*)(int index, int count);
TQUpgradeSentCallback TQSetUpgradeSentCallback(TQUpgradeSentCallback callback);

// TQ_ScanTemplate and TQ_ReadImage into a buffer of capacity bytes (-106 for a longer reply);
// *size gets the bytes written.
int ScanTemplate(int handle, uint8_t* buffer, uint32_t capacity, uint32_t* size);
int ReadImage(int handle, int selector, uint8_t* buffer, uint32_t capacity, uint32_t* size);

// TQ_GetClientIPAddress with the capacity of the address text buffer (-307 when it is too small
// for the text and its terminating zero).
int GetClientIPAddress(int handle, char* address, uint32_t addressCapacity, uint32_t* terminalId, int* port,
                       int timeoutMs);

#endif
