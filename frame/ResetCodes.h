// The 32-byte challenge and reset codes of a locked device: the devices offered, the code read from
// a device, kept in a file, shown, and the reset code written back.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

class CDeviceRecord;

using ResetCode = std::array<uint8_t, 32>;

// How a code file was read: whole (its first 32 bytes are the code), shorter than a code, or not
// opened.
enum class CodeFileRead { Whole, Short, NotOpened };
// Reads the code of a file into code: its first 32 bytes, zeros behind a shorter file's end; all
// zeros when the file cannot be read.
CodeFileRead ReadCodeFile(const QString& path, ResetCode& code);
// Writes the 32 bytes to the file; true on success.
bool WriteCodeFile(const QString& path, const ResetCode& code);
// Two lines of 16 bytes as "%02x", separated by "\r\n".
QString CodeDisplayText(const ResetCode& code);

// The keys of g_DeviceMap, in map order, of the devices the dialogs offer: connected or locked
// readers and terminals; the reset dialog only offers terminals of firmware 1.4 or later.
std::vector<int> ResetCodeDeviceKeys(bool forReset);

// Reads the challenge of the device into code. Terminals and Quillet Plus readers hand it over in
// a file made in the program's private temporary folder and removed once read. 0 or the SDK code
// (its text shown as a status pop-up); 4505 is shown on success.
int ReadChallengeCode(CDeviceRecord* record, ResetCode& code);
// Writes the reset code to the device (terminals and Quillet Plus readers from the file, module
// readers the 32 bytes) and shows 4503 or 4504; 0 on success.
int WriteResetCode(CDeviceRecord* record, const QString& path, const ResetCode& code);
