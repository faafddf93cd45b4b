/*
 * Builds the one-line results of device commands from string-table texts, passes them to an
 * installed hook and keeps the latest. The builders only return a QString: nothing is shown until
 * ShowCommandOutcome gets it, which NoteDeviceStateChange calls itself. The last text, the hook
 * and the set of announced drops are function-local statics, made on first use and shared by all
 * callers.
 */
#include "frame/CommandOutcome.h"

#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/app/ConnectionInfo.h"
#include "frame/DeviceTree.h"

#include <set>

namespace {

QString& LastOutcome() {
    static QString text;
    return text;
}

// IDs whose drop was announced and that have not been reported connected since.
std::set<uint32_t>& AnnouncedDrops() {
    static std::set<uint32_t> ids;
    return ids;
}

} // namespace

std::function<void(const QString&)>& StatusBarTextHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

void ShowCommandOutcome(const QString& text) {
    // Stored before the hook runs, so a hook that reads LastCommandOutcome sees the new line;
    // without a hook it is still stored.
    LastOutcome() = text;
    if (const auto& hook = StatusBarTextHook()) {
        hook(text);
    }
}

const QString& LastCommandOutcome() {
    return LastOutcome();
}

QString FormatOutcome(int stringId, std::initializer_list<QString> values) {
    return FillInOrder(LoadString(stringId), values);
}

QString DeviceLabel(uint32_t deviceId) {
    return DeviceLabel(deviceId, g_DeviceMap.LookupName(static_cast<int>(deviceId)));
}

QString DeviceLabel(uint32_t deviceId, const QString& name) {
    // A new device's name starts with its ID ("[12] 새 Talonis"); the label names the ID once.
    const QString idTag = QStringLiteral("[%1]").arg(deviceId);
    QString shown = name.trimmed();
    // The tag includes the closing bracket, so for device 12 a name starting with "[120]" stays
    // whole.
    if (shown.startsWith(idTag)) {
        shown = shown.mid(idTag.size()).trimmed();
    }
    // The outer trim drops the space the text leaves before an empty name.
    return FormatOutcome(kDeviceLabelText, {QString::number(deviceId), shown}).trimmed();
}

QString CommandDone(int commandTextId, uint32_t deviceId) {
    return FormatOutcome(kOutcomeDoneText, {LoadString(commandTextId), DeviceLabel(deviceId)});
}

QString CommandFailed(int commandTextId, uint32_t deviceId, const QString& reason) {
    return FormatOutcome(kOutcomeFailedText, {LoadString(commandTextId), DeviceLabel(deviceId), reason});
}

QString CommandCount(int commandTextId, int done, int total) {
    // The text names the total first: 3 done of 5 is passed as 5, then 3.
    return FormatOutcome(kOutcomeCountText,
                         {LoadString(commandTextId), QString::number(total), QString::number(done)});
}

QString FailureText(int family, int code) {
    const bool module = family == kFamilyModuleReader || family == kFamilyQLACon;
    return LoadString(module ? GetMQErrorStringId(code, false) : GetTQErrorStringId(code, false));
}

bool IsConnectedImage(int image) {
    switch (image) {
    case kImageControllerConnected:
    case kImageReaderConnected:
    case kImageTerminalConnected:
    case kImagePlusConnected:
    case kImageVirtualConnected:
    case kImageServerTerminalConnected:
    case kImageServerPlusConnected:
        return true;
    default:
        return false;
    }
}

bool IsNotConnectedImage(int image) {
    switch (image) {
    case kImageControllerOffline:
    case kImageReaderOffline:
    case kImageTerminalOffline:
    case kImagePlusOffline:
    case kImageVirtualOffline:
    case kImageServerTerminalOffline:
    case kImageServerPlusOffline:
        return true;
    default:
        return false;
    }
}

bool NoteDeviceStateChange(uint32_t deviceId, int oldImage, int newImage) {
    if (IsConnectedImage(newImage)) {
        // Seeing the device connected clears its note, so its next drop is announced anew.
        AnnouncedDrops().erase(deviceId);
        return false;
    }
    // An image in neither list counts as no drop, and the set stays as it was.
    if (!IsConnectedImage(oldImage) || !IsNotConnectedImage(newImage)) {
        return false;
    }
    if (!AnnouncedDrops().insert(deviceId).second) {
        return false; // said once already
    }
    ShowCommandOutcome(FormatOutcome(kDeviceDroppedText, {DeviceLabel(deviceId)}));
    return true;
}

void ResetDeviceStateNotes() {
    AnnouncedDrops().clear();
    LastOutcome().clear();
}
