// When a user a device already holds counts as the same as the PC's record, per device family; the
// firmware gates of the user transfer; the date and text forms that devices hold.
#pragma once

#include "sdk/include/portavia_sdk.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>

class CUserData;

// Firmware gates on versions in thousandths (ParseFirmwareVersion).
// Terminals with the extended header: strictly above 1.2 (1.2 itself keeps the basic header).
constexpr bool TalonisHasExtendedHeader(int firmware) {
    return firmware > 1200;
}
// Expiry, card and private information: 1.3 or later.
constexpr bool TalonisHasExpiryAndCard(int firmware) {
    return firmware >= 1300;
}
// Start date and batches of users: 1.4 or later.
constexpr bool TalonisHasStartDateAndBatch(int firmware) {
    return firmware >= 1400;
}
// The device record's firmware, for the relay's list enrolment: 1.4 or later.
constexpr bool RecordAllowsMultipleEnroll(int recordFirmware) {
    return recordFirmware >= 1400;
}

// The date that stands for "none" on devices: 2030-12-31 00:00:00.
QDateTime NoDateReference();

// A date as a terminal-protocol device holds it: its calendar fields counted as seconds since
// 1970-01-01 00:00, whatever the PC's zone and daylight saving. -1 for an invalid date, one before
// 1970 or one past what a 32-bit unsigned field holds.
int64_t DeviceTimeValue(const QDateTime& when);
// The value for a 32-bit unsigned header field: 0 when the conversion fails.
uint32_t DeviceTimeField(const QDateTime& when);
// The value for a 32-bit signed header field: 0 when the conversion fails or the value does not fit.
int32_t DeviceTimeFieldSigned(const QDateTime& when);

// The UTF-8 form of a PC text as a sender writes it into a device field: the leading whole characters
// that fit in maxBytes bytes.
QByteArray DeviceTextOf(const QString& text, int maxBytes);
// The bytes of a device text field up to its first zero byte (at most fieldSize bytes).
QByteArray DeviceFieldBytes(const char* field, int fieldSize);

// Byte limits of the device text fields.
constexpr int kDeviceNameBytes = 32;
constexpr int kDevicePasswordBytes = 16;
constexpr int kDeviceMessageBytes = 64;

// The name of the user's department code, empty when there is no such code.
QString DepartmentNameOf(const CUserData& user);

// 1 when the reader's packed group word (first group in the highest byte) and the PC word (group 1
// in the lowest byte) list the same groups in the same order; 0xFF is none, 0xFE reads as 0.
int SameAccessGroups(uint32_t deviceWord, uint32_t pcWord);

// Module-protocol reader: the PC's templates 1 and 2 against entries 0 and 2, and from module version
// 6 the security level.
int SameReaderUser(const CUserData& user, const MQUserInfoEx& record, int moduleVersion);

// Terminal before the extended header. 0 for a missing user.
int SameTalonisUserBasic(const CUserData* user, const TQUserHeader* header);

// Terminal with the extended header at the given firmware. `privateInfo` may be null. The result of
// the private-information comparison (1 send it, 0 equal) goes to *sendPrivateInfo when given; below
// firmware 1.3 it is left unchanged. 0 for a missing user.
int CompareTalonisUser(const CUserData* user, const TQUserHeaderEx* header, const TQPrivateInfo* privateInfo,
                       int firmware, int* sendPrivateInfo);
// The same, keeping the private-information flag in the user's bSendPrivateInfo (user-interface
// thread only).
int SameTalonisUser(CUserData* user, const TQUserHeaderEx* header, const TQPrivateInfo* privateInfo,
                    int firmware);

// The firmware the comparison uses for a terminal: the cached system information of the device, or
// the device record's firmware when none is cached; 0 when the device is unknown.
int TalonisFirmwareOf(int deviceId);

// Quillet Plus reader. 0 for a missing user.
int SameQLPlusUser(const CUserData* user, const TQUserHeaderQLPlus* header);
