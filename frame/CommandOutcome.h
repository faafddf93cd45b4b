// The word after every device command: one line in the main window's status bar that says how the
// command ended (success, or the device and the failure text), and the one line that says a device
// dropped off outside any command.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>

class CDeviceRecord;

constexpr int kOutcomeDoneText = 66510;       // "%s: %s - 완료"
constexpr int kOutcomeFailedText = 66511;     // "%s: %s - 실패: %s"
constexpr int kOutcomeCountText = 66512;      // "%s: 장치 %s대 중 %s대 완료"
constexpr int kDeviceDroppedText = 66513;     // "%s의 연결이 끊어졌습니다"
constexpr int kNotConnectedText = 66514;      // "연결되지 않음"
constexpr int kStatusCheckCommandText = 66515; // "상태 확인"
constexpr int kTimeSetCommandText = 66516;     // "시간 설정"
constexpr int kDeviceLabelText = 66517;        // "장치[ID:%s] %s"
constexpr int kWalkProgressText = 66518;       // "장치 상태 확인 중 (%s/%s)"
constexpr int kWalkCancelledText = 66519;      // "장치 상태 확인을 취소했습니다 (%s/%s 확인)"
constexpr int kTimeNotSetText = 66520;         // "시간을 설정하지 못함"

// Where the lines go: the main window installs its status bar; unset, the lines are only kept.
std::function<void(const QString&)>& StatusBarTextHook();
// Shows the line in the status bar and keeps it as the last one.
void ShowCommandOutcome(const QString& text);
const QString& LastCommandOutcome();

// "장치[ID:12] name" of a device ID (the name from g_DeviceMap, empty when unknown). A name that
// starts with the ID ("[12] 새 Talonis") is given without it: "장치[ID:12] 새 Talonis".
QString DeviceLabel(uint32_t deviceId);
QString DeviceLabel(uint32_t deviceId, const QString& name);
// A string-table text with each "%s" replaced by the next value.
QString FormatOutcome(int stringId, std::initializer_list<QString> values);
QString CommandDone(int commandTextId, uint32_t deviceId);
QString CommandFailed(int commandTextId, uint32_t deviceId, const QString& reason);
QString CommandCount(int commandTextId, int done, int total);
// The failure text of a terminal-protocol or module-protocol status code of the device's family.
QString FailureText(int family, int code);

// Whether an image of a device node shows it connected, or not connected.
bool IsConnectedImage(int image);
bool IsNotConnectedImage(int image);

// A device's image changed outside a command (the monitoring worker): from connected to not
// connected the status bar says so, once until the device is connected again. True when it said so.
bool NoteDeviceStateChange(uint32_t deviceId, int oldImage, int newImage);
// Forgets what was said (a new run, tests).
void ResetDeviceStateNotes();
