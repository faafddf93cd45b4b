/*
 * Holds the logic behind the relay and switch pages of a door controller. The Read methods fill a
 * settings record from the controller, the setters change the form's working record after checking
 * the chosen relay's or switch's kind, and the Write methods send that record back, stopping at
 * the first failure. Mode 1 means two doors and any other mode is treated as one; it decides which
 * relays and switches exist and which record each one uses. Refresh supplies that mode, so it has
 * to run before the setters. Between device and page, the records are cached as raw bytes and
 * merged by the Lay functions.
 */
#include "devconfig/QlacForms.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"
#include "frame/DeviceTree.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <cstring>

namespace {

constexpr int kRelaySwitchFailedText = 2197;
constexpr int kFunctionNotReleasedText = 49810;
constexpr int kDoorTitle = 7410, kAlarmTitle = 7411, kRelayUnusedTitle = 7412;
constexpr int kStatusTitle = 7400, kExitTitle = 7401, kGeneralTitle = 7402, kSwitchUnusedTitle = 7403;
constexpr int kControllerNodeKind = 2;
// The labels of the time edits, which name them in the range message.
constexpr int kDoorTimeLabel = 69637; // "문열림 지속시간"
constexpr int kOnTimeLabel = 69642;   // "켜짐시간"
constexpr int kOffTimeLabel = 69643;  // "꺼짐시간"
constexpr int kRepeatLabel = 69644;   // "반복횟수"
constexpr int kRelockLabel = 69656;   // "자동잠김시간"
constexpr int kHeldOpenLabel = 69657; // "장시간 문열림 시간"
constexpr int kMinInputLabel = 69658; // "최소입력시간"

// The table's text is used as a printf format, so the string behind the ID must take exactly one
// int.
QString QlacFormat(int stringId, int value) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), value);
}

// Whether the forms act for the current device: a controller node, a connection, a cache element.
bool QlacFormActs(const QlacFormContext& context) {
    return g_SelectedNodeKind == kControllerNodeKind && CurrentDeviceConnected() && context.config != nullptr;
}

// Switch numbers on the controller.
constexpr int kStatusSwitch0 = 6, kExitSwitch0 = 8, kGeneralSwitch0 = 10;

} // namespace

// Returns a copy made byte by byte, so changing it leaves the cache alone until
// StoreRelaySettings. The record must stay trivially copyable and fit into the cached array.
QlacRelaySettings CachedRelaySettings(const CQLAConConfig& config) {
    QlacRelaySettings settings;
    std::memcpy(&settings, config.relay.data(), sizeof settings);
    return settings;
}

// Overwrites the whole record. To keep newer values in the cache, merge with LayEdits or
// LayPagePart first and store the result.
void StoreRelaySettings(CQLAConConfig& config, const QlacRelaySettings& settings) {
    std::memcpy(config.relay.data(), &settings, sizeof settings);
}

QlacSwitchSettings CachedSwitchSettings(const CQLAConConfig& config) {
    QlacSwitchSettings settings;
    std::memcpy(&settings, config.switches.data(), sizeof settings);
    return settings;
}

void StoreSwitchSettings(CQLAConConfig& config, const QlacSwitchSettings& settings) {
    std::memcpy(config.switches.data(), &settings, sizeof settings);
}

namespace {

// One step of a three-way merge: a value goes over only if the user changed it from what was
// shown. With 5 shown and 5 edited, an 8 in the target stays 8; with 6 edited it becomes 6.
template <class T> void Lay(T& into, const T& shown, const T& edited) {
    if (!(edited == shown)) {
        into = edited;
    }
}

// Merges field by field, so a changed on time does not carry the slot's other, perhaps outdated,
// values along with it.
void LaySlot(QlacAlarmSlot& into, const QlacAlarmSlot& shown, const QlacAlarmSlot& edited) {
    Lay(into.enabled, shown.enabled, edited.enabled);
    Lay(into.onTime, shown.onTime, edited.onTime);
    Lay(into.offTime, shown.offTime, edited.offTime);
    Lay(into.repeat, shown.repeat, edited.repeat);
    Lay(into.stop, shown.stop, edited.stop);
}

} // namespace

// Brings the user's changes into a record that may have moved on since the page was shown. It
// takes no mode: relays that the mode lacks pass through unchanged as long as the shown and edited
// records agree on them.
void LayEdits(QlacRelaySettings& into, const QlacRelaySettings& shown, const QlacRelaySettings& edited) {
    for (size_t door = 0; door < into.doorTime.size(); ++door) {
        Lay(into.doorTime[door], shown.doorTime[door], edited.doorTime[door]);
    }
    for (size_t alarm = 0; alarm < kQlacAlarmRelays; ++alarm) {
        // Slot 0 is a placeholder in QlacEvent, so real events start at 1 here and in the other
        // slot loops.
        for (size_t slot = 1; slot < kQlacAlarmSlots; ++slot) {
            LaySlot(into.alarm[alarm][slot], shown.alarm[alarm][slot], edited.alarm[alarm][slot]);
        }
        LaySlot(into.unlisted[alarm], shown.unlisted[alarm], edited.unlisted[alarm]);
    }
}

// The switch counterpart, with the same rule for each field: an untouched field keeps the target's
// value even if its neighbour in the same record was edited.
void LayEdits(QlacSwitchSettings& into, const QlacSwitchSettings& shown, const QlacSwitchSettings& edited) {
    for (size_t k = 0; k < into.status.size(); ++k) {
        Lay(into.status[k].relockTime, shown.status[k].relockTime, edited.status[k].relockTime);
        Lay(into.status[k].contact, shown.status[k].contact, edited.status[k].contact);
        Lay(into.status[k].heldOpenTime, shown.status[k].heldOpenTime, edited.status[k].heldOpenTime);
    }
    for (size_t k = 0; k < into.general.size(); ++k) {
        Lay(into.general[k].function, shown.general[k].function, edited.general[k].function);
        Lay(into.general[k].minTime, shown.general[k].minTime, edited.general[k].minTime);
        Lay(into.general[k].contact, shown.general[k].contact, edited.general[k].contact);
    }
    for (size_t k = 0; k < into.exit.size(); ++k) {
        Lay(into.exit[k].minTime, shown.exit[k].minTime, edited.exit[k].minTime);
        Lay(into.exit[k].contact, shown.exit[k].contact, edited.exit[k].contact);
    }
}

// Copies what the page covers in this mode, changed or not, and leaves the rest of the target
// alone. The entries for the unlisted event are not copied either, so the target keeps its own.
void LayPagePart(QlacRelaySettings& into, const QlacRelaySettings& page, int mode) {
    const bool twoDoors = mode == 1;
    for (size_t door = 0; door < (twoDoors ? 2u : 1u); ++door) {
        into.doorTime[door] = page.doorTime[door];
    }
    // With two doors the second door takes the place of alarm 0, so the alarms start at 1. With
    // one door, door 0 and the alarms from 0 are copied.
    for (size_t alarm = twoDoors ? 1 : 0; alarm < kQlacAlarmRelays; ++alarm) {
        for (size_t slot = 1; slot < kQlacAlarmSlots; ++slot) {
            into.alarm[alarm][slot] = page.alarm[alarm][slot];
        }
    }
}

void LayPagePart(QlacSwitchSettings& into, const QlacSwitchSettings& page, int mode) {
    const bool twoDoors = mode == 1;
    for (size_t k = 0; k < (twoDoors ? 2u : 1u); ++k) {
        into.status[k] = page.status[k];
        into.exit[k] = page.exit[k];
    }
    // General records 0 and 1 belong to switches that exist only with one door; with two doors the
    // copy starts at 2.
    for (size_t k = twoDoors ? 2 : 0; k < into.general.size(); ++k) {
        // WriteSwitchSettings does not send a switch whose function is 0, so the target keeps the
        // record it had instead of one the controller did not get.
        if (page.general[k].function != 0) {
            into.general[k] = page.general[k];
        }
    }
}

// Translates a page slot into the controller's event group and number. Slots 1 to 8 are group 0,
// numbers 1 to 8, and slots from 9 on are group 1, counting from 1 again: slot 11 is group 1,
// number 3. The stop bits rely on this same split, so the order must not change. A slot out of
// range gives the placeholder entry 0.
const QlacAlarmEvent& QlacEvent(int slot) {
    static const std::array<QlacAlarmEvent, kQlacAlarmSlots> events{{
        {0, 0, 0},
        {0, 1, 7000},
        {0, 2, 7001},
        {0, 3, 7002},
        {0, 4, 7003},
        {0, 5, 7004},
        {0, 6, 7005},
        {0, 7, 7006},
        {0, 8, 7007},
        {1, 1, 7100},
        {1, 2, 7101},
        {1, 3, 7102},
        {1, 4, 7103},
        {1, 5, 7104},
        {1, 6, 7105},
        {1, 7, 7106},
    }};
    return events[static_cast<size_t>(slot >= 0 && slot < kQlacAlarmSlots ? slot : 0)];
}

// Accepts 0 to 65535, both included. Otherwise it shows a message naming the field by its label,
// returns false and leaves value as it was, so callers must store only on true.
bool QlacTimeValue(const QString& text, int32_t& value, int labelId) {
    constexpr uint64_t kHigh = 65535;
    uint64_t v = 0;
    if (!ParseNumberInRange(text, 0, kHigh, &v)) {
        AfxMessageBox(NumberRangeMessage(LoadString(labelId), text, 0, kHigh), MB_OK | MB_ICONWARNING);
        return false;
    }
    value = static_cast<int32_t>(v);
    return true;
}

// --- Relay form ---

CQlacRelayForm::Kind CQlacRelayForm::KindOf(int r, int mode) {
    // Relay 0 is a door in both layouts, relay 1 only with two doors; everything else is an alarm.
    return r == 0 || (r == 1 && mode == 1) ? Door : Alarm;
}

// Gives the controller's number for a page relay: doors are 1 and 2, alarms start at 3. Page relay
// 1 is therefore 2 with two doors but 3 with one. The alarm numbers must agree with the 3 + alarm
// used when reading and writing.
int CQlacRelayForm::SwitchedRelay(int r, int mode) {
    switch (r) {
    case 0:
        return 1;
    case 1:
        return mode == 1 ? 2 : 3;
    case 2:
        return 4;
    default:
        return 5;
    }
}

int CQlacRelayForm::DoorIndex(int r, int mode) {
    return r == 1 && mode == 1 ? 1 : 0;
}

// Gives the index into the alarm records: relay 1 is 0 with one door, relays 2 and 3 are 1 and 2.
// A door relay also yields 0, so the setters check the kind before using the result.
int CQlacRelayForm::AlarmIndex(int r, int mode) {
    if (r == 1 && mode == 0) {
        return 0;
    }
    return r >= 2 && r <= 3 ? r - 1 : 0;
}

QString CQlacRelayForm::DoorTitle() const {
    return CurrentKind() == Door ? QlacFormat(kDoorTitle, m_relay + 1) : LoadString(kRelayUnusedTitle);
}

// The number shown is not the record index. Relays 2 and 3 are titled 1 and 2 in both modes, and
// relay 1, an alarm only with one door, is titled 3.
QString CQlacRelayForm::AlarmTitle() const {
    return CurrentKind() == Alarm ? QlacFormat(kAlarmTitle, m_relay == 1 ? 3 : m_relay - 1)
                                  : LoadString(kRelayUnusedTitle);
}

// The context is kept even when the result is false, so titles and kinds follow the new mode in
// any case.
bool CQlacRelayForm::Refresh(const QlacFormContext& context) {
    m_context = context;
    return QlacFormActs(context);
}

// Returns a reference into the working record, so writing through it is the edit. Meant for alarm
// relays; ChooseRelay and ChooseEvent keep the slot at 1 or above.
QlacAlarmSlot& CQlacRelayForm::CurrentSlot() {
    const int alarm = AlarmIndex(m_relay, m_context.mode);
    return m_working.alarm[static_cast<size_t>(alarm)][static_cast<size_t>(m_slot)];
}

namespace {

// The entry of the event the page does not list on a controller relay (its stop bit apart).
bool ReadUnlistedEntry(int relay, QlacAlarmSlot& unlisted) {
    int on = 0, off = 0, repeat = 0, enabled = 0;
    if (MQ_QLAC_GetAlarmOnSetting(kQlacUnlistedNumber, relay, kQlacUnlistedGroup, &on, &off, &repeat,
                                  &enabled) != 0) {
        return false;
    }
    // The entry is changed only after a successful call. Its stop bit is left to
    // ReadAlarmSettings, which gets it from the off mask.
    unlisted.onTime = on;
    unlisted.offTime = off;
    unlisted.repeat = static_cast<uint16_t>(repeat);
    unlisted.enabled = enabled != 0 ? 1 : 0;
    return true;
}

} // namespace

// Reads one alarm relay in three steps: the entry of each listed event, the entry of the unlisted
// one, then the stop masks for all of them. Any failure returns 0 and leaves the settings partly
// filled, so the caller must not use them.
int CQlacRelayForm::ReadAlarmSettings(int alarm, QlacRelaySettings& settings) {
    const int relay = 3 + alarm;
    auto& alarmSlots = settings.alarm[static_cast<size_t>(alarm)];
    for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
        const QlacAlarmEvent& event = QlacEvent(slot);
        int on = 0, off = 0, repeat = 0, enabled = 0;
        if (MQ_QLAC_GetAlarmOnSetting(event.number, relay, event.group, &on, &off, &repeat, &enabled) != 0) {
            return 0;
        }
        QlacAlarmSlot& s = alarmSlots[static_cast<size_t>(slot)];
        s.onTime = on;
        s.offTime = off;
        s.repeat = static_cast<uint16_t>(repeat);
        s.enabled = enabled != 0 ? 1 : 0;
    }
    QlacAlarmSlot& unlisted = settings.unlisted[static_cast<size_t>(alarm)];
    if (!ReadUnlistedEntry(relay, unlisted)) {
        return 0;
    }
    uint8_t first = 0, second = 0;
    if (MQ_QLAC_GetAlarmOffSetting(1, 0, relay, 1, &first, &second) != 0) {
        return 0;
    }
    for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
        // The first byte holds slots 1 to 8 in bits 0 to 7 and the second holds the slots from 9
        // on. Slot 10 is bit 1 of the second byte.
        const int bit = slot <= 8 ? slot - 1 : slot - 9;
        const uint8_t byte = slot <= 8 ? first : second;
        alarmSlots[static_cast<size_t>(slot)].stop = (byte >> bit) & 1;
    }
    // The unlisted event sits in the same second byte, at its event number minus one, as the
    // listed events of group 1 do.
    unlisted.stop = (second >> (kQlacUnlistedNumber - 1)) & 1;
    return 1;
}

// Clears the record first, so doors and alarms that the mode lacks read as zero rather than as
// leftovers of an earlier read. On 0 the record is incomplete.
int CQlacRelayForm::ReadRelaySettings(int mode, QlacRelaySettings& settings) {
    settings = QlacRelaySettings{};
    const bool twoDoors = mode == 1;
    for (int door = 1; door <= (twoDoors ? 2 : 1); ++door) {
        int time = 0;
        if (MQ_QLAC_GetUnLockSetting(door, &time) != 0) {
            return 0;
        }
        settings.doorTime[static_cast<size_t>(door - 1)] = time;
    }
    for (int alarm = twoDoors ? 1 : 0; alarm < kQlacAlarmRelays; ++alarm) {
        if (ReadAlarmSettings(alarm, settings) == 0) {
            return 0;
        }
    }
    return 1;
}

// The order matters: empty both event lists, add the enabled entries, then send the stop masks.
// Emptying later would remove the entries just added. After a failure the earlier calls stay in
// effect on the controller, so a retry has to start again from the emptying.
int CQlacRelayForm::WriteAlarmSettings(int alarm) {
    const int relay = 3 + alarm;
    // The controller's event lists of the relay are emptied first.
    for (int group = 0; group <= 1; ++group) {
        if (!Sent(MQ_QLAC_SetAlarmOnSetting(0, 0, 0, 0, relay, group))) {
            return 0;
        }
    }
    const auto& alarmSlots = m_working.alarm[static_cast<size_t>(alarm)];
    uint8_t first = 0, second = 0;
    for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
        const QlacAlarmSlot& s = alarmSlots[static_cast<size_t>(slot)];
        const QlacAlarmEvent& event = QlacEvent(slot);
        // Only enabled events are sent; a disabled one disappears because the lists were emptied
        // above. The stop bit is gathered either way, since an event can stop the relay without
        // starting it.
        if (s.enabled != 0 && !Sent(MQ_QLAC_SetAlarmOnSetting(s.onTime, s.offTime, s.repeat, event.number,
                                                              relay, event.group))) {
            return 0;
        }
        if (s.stop != 0) {
            (slot <= 8 ? first : second) |= static_cast<uint8_t>(1u << (slot <= 8 ? slot - 1 : slot - 9));
        }
    }
    // The event the page does not list goes back as it was read.
    const QlacAlarmSlot& unlisted = m_working.unlisted[static_cast<size_t>(alarm)];
    // Emptying the lists took this event out as well, so it has to be added again although the
    // page offers no way to edit it.
    if (unlisted.enabled != 0 &&
        !Sent(MQ_QLAC_SetAlarmOnSetting(unlisted.onTime, unlisted.offTime, unlisted.repeat,
                                        kQlacUnlistedNumber, relay, kQlacUnlistedGroup))) {
        return 0;
    }
    // Both mask bytes are sent whole; without this bit the event would go out as not stopping the
    // relay.
    if (unlisted.stop != 0) {
        second |= static_cast<uint8_t>(1u << (kQlacUnlistedNumber - 1));
    }
    // Sent even when both bytes are 0, as that is how stop events the user removed get cleared.
    return Sent(MQ_QLAC_SetAlarmOffSetting(first, second, relay)) ? 1 : 0;
}

// Sends the doors first, then the alarms present in this mode: two doors and alarms from 1, or one
// door and alarms from 0. The stored failure is reset at the start so that it belongs to this run.
// The optional rateStep callback runs once, after everything has been sent.
int CQlacRelayForm::WriteRelaySettings() {
    m_lastFailure = 0;
    const bool twoDoors = m_context.mode == 1;
    for (int door = 1; door <= (twoDoors ? 2 : 1); ++door) {
        if (!Sent(MQ_QLAC_SetUnLockSetting(m_working.doorTime[static_cast<size_t>(door - 1)], door))) {
            return 0;
        }
    }
    for (int alarm = twoDoors ? 1 : 0; alarm < kQlacAlarmRelays; ++alarm) {
        if (WriteAlarmSettings(alarm) == 0) {
            return 0;
        }
    }
    if (rateStep) {
        rateStep();
    }
    return 1;
}

// Switches the real relay at once, on for any value but 0, and touches neither the working record
// nor the cache. Without the right to manage it returns 0 with no message; a failed call shows a
// status text.
int CQlacRelayForm::SetRelay(int on) {
    if (!CConfigForm::CanManage()) {
        return 0;
    }
    const int relay = SwitchedRelay(m_relay, m_context.mode);
    const CStepDevice device(static_cast<uint32_t>(CurrentDeviceId()));
    const int rc = RunDeviceStepFor([relay, on] { return MQ_QLAC_Relay(relay, on != 0 ? 1 : 0); });
    if (rc != 0) {
        ShowStatusMessageById(kRelaySwitchFailedText, 2000);
        return 0;
    }
    return 1;
}

// Goes back to event 1 with each choice, so a slot picked for one relay does not carry over to the
// next. A number out of range selects relay 0.
void CQlacRelayForm::ChooseRelay(int r) {
    m_relay = r >= 0 && r <= 3 ? r : 0;
    m_slot = 1;
}

void CQlacRelayForm::ChooseEvent(int slot) {
    m_slot = slot >= 1 && slot < kQlacAlarmSlots ? slot : 1;
}

// The kind is tested before the text, so a relay that is not a door is refused without a range
// message. On false the stored time is unchanged.
bool CQlacRelayForm::SetDoorTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Door || !QlacTimeValue(text, value, kDoorTimeLabel)) {
        return false;
    }
    m_working.doorTime[static_cast<size_t>(DoorIndex(m_relay, m_context.mode))] = value;
    return true;
}

// Disabling also zeroes the times and the repeat count, so enabling the event again starts from
// zeros and not from the old values. The stop flag is separate and stays.
void CQlacRelayForm::SetEventEnabled(bool enabled) {
    if (CurrentKind() != Alarm) {
        return;
    }
    QlacAlarmSlot& slot = CurrentSlot();
    slot.enabled = enabled ? 1 : 0;
    if (!enabled) {
        slot.onTime = slot.offTime = 0;
        slot.repeat = 0;
    }
}

bool CQlacRelayForm::SetOnTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Alarm || !QlacTimeValue(text, value, kOnTimeLabel)) {
        return false;
    }
    CurrentSlot().onTime = value;
    return true;
}

bool CQlacRelayForm::SetOffTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Alarm || !QlacTimeValue(text, value, kOffTimeLabel)) {
        return false;
    }
    CurrentSlot().offTime = value;
    return true;
}

bool CQlacRelayForm::SetRepeat(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Alarm || !QlacTimeValue(text, value, kRepeatLabel)) {
        return false;
    }
    // The cast loses nothing, because QlacTimeValue lets through at most 65535.
    CurrentSlot().repeat = static_cast<uint16_t>(value);
    return true;
}

// Takes the slot from the caller, not the chosen event, so an event can be moved without being
// selected. Only the stop flag changes; the event's enabled state and times remain.
bool CQlacRelayForm::MoveToStop(int slot) {
    if (CurrentKind() != Alarm || slot < 1 || slot >= kQlacAlarmSlots) {
        return false;
    }
    m_working.alarm[static_cast<size_t>(AlarmIndex(m_relay, m_context.mode))][static_cast<size_t>(slot)]
        .stop = 1;
    return true;
}

// Undoes MoveToStop by clearing the flag. It does not enable the event.
bool CQlacRelayForm::MoveToRun(int slot) {
    if (CurrentKind() != Alarm || slot < 1 || slot >= kQlacAlarmSlots) {
        return false;
    }
    m_working.alarm[static_cast<size_t>(AlarmIndex(m_relay, m_context.mode))][static_cast<size_t>(slot)]
        .stop = 0;
    return true;
}

// Splits the slots by their stop flag, so the lists for true and false together hold every event
// once, in slot order. The enabled state plays no part.
std::vector<int> CQlacRelayForm::EventSlots(bool stopping) const {
    std::vector<int> alarmSlots;
    const auto& alarm = m_working.alarm[static_cast<size_t>(AlarmIndex(m_relay, m_context.mode))];
    for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
        if ((alarm[static_cast<size_t>(slot)].stop != 0) == stopping) {
            alarmSlots.push_back(slot);
        }
    }
    return alarmSlots;
}

// --- Switch form ---

CQlacSwitchForm::Kind CQlacSwitchForm::KindOf(int k, int mode) {
    // With one door, switches 1 and 3 are general ones; with two doors they serve the second door
    // as its status switch and exit button. Switches 0, 2, 4 and 5 have the same kind in both
    // modes.
    static constexpr Kind oneDoor[6] = {Status, General, Exit, General, General, General};
    static constexpr Kind twoDoors[6] = {Status, Status, Exit, Exit, General, General};
    const int i = k >= 0 && k < 6 ? k : 0;
    return mode == 1 ? twoDoors[i] : oneDoor[i];
}

// Gives the index within the record array of the switch's own kind, so it is meaningful only
// together with KindOf. With one door, switches 1, 3, 4 and 5 are general records 0 to 3.
// Controller switches 10 to 13 map to the same records, so both mappings must change together.
int CQlacSwitchForm::RecordIndex(int k, int mode) {
    switch (k) {
    case 1:
        return mode == 1 ? 1 : 0;
    case 2:
        return 0;
    case 3:
        return 1; // exit button 2 with two doors, general switch 2 with one
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return 0;
    }
}

// Pairs of string ID and function code, in display order. A position is not a code: position 2 is
// code 3 with one door, and position 5 is code 6 with two. Code 0 comes first in both lists.
const std::vector<std::pair<int, int>>& CQlacSwitchForm::Functions(int mode) {
    static const std::vector<std::pair<int, int>> oneDoor = {{7208, 0}, {7200, 1}, {7201, 3}, {7202, 4},
                                                             {7203, 5}, {7204, 6}, {7205, 7}, {7206, 8}};
    static const std::vector<std::pair<int, int>> twoDoors = {{7208, 0}, {7300, 1}, {7301, 2}, {7302, 3},
                                                              {7303, 4}, {7304, 6}, {7305, 7}};
    return mode == 1 ? twoDoors : oneDoor;
}

QString CQlacSwitchForm::StatusTitle() const {
    return CurrentKind() == Status ? QlacFormat(kStatusTitle, m_switch + 1) : LoadString(kSwitchUnusedTitle);
}

// Exit buttons start at switch 2, so switch 2 is titled 1 and switch 3, an exit button only with
// two doors, is titled 2.
QString CQlacSwitchForm::ExitTitle() const {
    return CurrentKind() == Exit ? QlacFormat(kExitTitle, m_switch - 1) : LoadString(kSwitchUnusedTitle);
}

QString CQlacSwitchForm::GeneralTitle() const {
    return LoadString(CurrentKind() == General ? kGeneralTitle : kSwitchUnusedTitle);
}

bool CQlacSwitchForm::Refresh(const QlacFormContext& context) {
    m_context = context;
    return QlacFormActs(context);
}

// Clears the record, then reads the switches that exist in this mode. Controller numbers become
// record indexes by subtracting the first number of the kind: general switch 12 goes to record 2.
// Records that the mode lacks stay zero.
int CQlacSwitchForm::ReadSwitchSettings(int mode, QlacSwitchSettings& settings) {
    settings = QlacSwitchSettings{};
    const auto status = [&settings](int sw) {
        QlacDoorStatus& record = settings.status[static_cast<size_t>(sw - kStatusSwitch0)];
        int relock = 0, held = 0;
        uint8_t contact = 0;
        if (MQ_QLAC_GetStatusSetting(sw, &relock, &contact, &held) != 0) {
            return false;
        }
        record.relockTime = relock;
        record.contact = contact;
        record.heldOpenTime = held;
        return true;
    };
    const auto exit = [&settings](int sw) {
        QlacExitButton& record = settings.exit[static_cast<size_t>(sw - kExitSwitch0)];
        int minTime = 0;
        uint8_t contact = 0;
        if (MQ_QLAC_GetRTESetting(sw, &minTime, &contact) != 0) {
            return false;
        }
        record.minTime = minTime;
        record.contact = contact;
        return true;
    };
    const auto general = [&settings](int sw) {
        QlacGeneralSwitch& record = settings.general[static_cast<size_t>(sw - kGeneralSwitch0)];
        int minTime = 0;
        uint8_t function = 0, contact = 0;
        if (MQ_QLAC_GetSwitchSetting(sw, &minTime, &function, &contact) != 0) {
            return false;
        }
        record.minTime = minTime;
        record.function = function;
        record.contact = contact;
        return true;
    };
    // The chain stops at the first failed read, so on 0 the later records are still zero.
    const bool read = mode == 1
                          ? status(6) && status(7) && exit(8) && exit(9) && general(12) && general(13)
                          : status(6) && general(10) && exit(8) && general(11) && general(12) && general(13);
    return read ? 1 : 0;
}

// Sends the working record in the same switch order as the read. The optional rateStep callback
// runs only once every switch has been dealt with.
int CQlacSwitchForm::WriteSwitchSettings() {
    m_lastFailure = 0;
    const auto status = [this](int sw) {
        const QlacDoorStatus& r = m_working.status[static_cast<size_t>(sw - kStatusSwitch0)];
        return Sent(MQ_QLAC_SetStatusSetting(r.relockTime, r.contact, r.heldOpenTime, sw));
    };
    const auto exit = [this](int sw) {
        const QlacExitButton& r = m_working.exit[static_cast<size_t>(sw - kExitSwitch0)];
        return Sent(MQ_QLAC_SetRTESetting(r.minTime, r.contact, sw));
    };
    // A switch without a function is not sent: the controller keeps what it had.
    const auto general = [this](int sw) {
        const QlacGeneralSwitch& r = m_working.general[static_cast<size_t>(sw - kGeneralSwitch0)];
        // Skipping counts as success, so a switch without a function does not break the chain
        // below.
        return r.function == 0 || Sent(MQ_QLAC_SetSwitchSetting(r.minTime, r.function, r.contact, sw));
    };
    // Switches 12 and 13 are general in both modes and therefore stand outside the choice; the
    // brackets keep them from binding to the one-door branch alone.
    const bool written = (m_context.mode == 1 ? status(6) && status(7) && exit(8) && exit(9)
                                              : status(6) && general(10) && exit(8) && general(11)) &&
                         general(12) && general(13);
    if (!written) {
        return 0;
    }
    if (rateStep) {
        rateStep();
    }
    return 1;
}

int CQlacSwitchForm::Contact() const {
    const int index = RecordIndex(m_switch, m_context.mode);
    switch (CurrentKind()) {
    case Status:
        return m_working.status[static_cast<size_t>(index)].contact;
    case Exit:
        return m_working.exit[static_cast<size_t>(index)].contact;
    default:
        return m_working.general[static_cast<size_t>(index)].contact;
    }
}

// Finds the list position of the stored code. A code missing from this mode's list, such as 5 with
// two doors, shows as position 0, the same as no function.
int CQlacSwitchForm::FunctionPosition() const {
    if (CurrentKind() != General) {
        return 0;
    }
    const int code = m_working.general[static_cast<size_t>(RecordIndex(m_switch, m_context.mode))].function;
    const auto& list = Functions(m_context.mode);
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].second == code) {
            return static_cast<int>(i);
        }
    }
    return 0;
}

void CQlacSwitchForm::ChooseSwitch(int k) {
    m_switch = k >= 0 && k < 6 ? k : 0;
}

void CQlacSwitchForm::SetContact(int contact) {
    const int index = RecordIndex(m_switch, m_context.mode);
    // A contact value outside 0 to 2 is stored as 0.
    const auto value = static_cast<uint8_t>(contact >= 0 && contact <= 2 ? contact : 0);
    switch (CurrentKind()) {
    case Status:
        m_working.status[static_cast<size_t>(index)].contact = value;
        break;
    case Exit:
        m_working.exit[static_cast<size_t>(index)].contact = value;
        break;
    default:
        m_working.general[static_cast<size_t>(index)].contact = value;
        break;
    }
}

// Refused unless the chosen switch is a status switch, in which case the relock time goes to that
// door's record. The other time setters below follow the same pattern for their own kind.
bool CQlacSwitchForm::SetRelockTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Status || !QlacTimeValue(text, value, kRelockLabel)) {
        return false;
    }
    m_working.status[static_cast<size_t>(RecordIndex(m_switch, m_context.mode))].relockTime = value;
    return true;
}

bool CQlacSwitchForm::SetHeldOpenTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Status || !QlacTimeValue(text, value, kHeldOpenLabel)) {
        return false;
    }
    m_working.status[static_cast<size_t>(RecordIndex(m_switch, m_context.mode))].heldOpenTime = value;
    return true;
}

bool CQlacSwitchForm::SetExitMinTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != Exit || !QlacTimeValue(text, value, kMinInputLabel)) {
        return false;
    }
    m_working.exit[static_cast<size_t>(RecordIndex(m_switch, m_context.mode))].minTime = value;
    return true;
}

// Turns a list position into the function code of the chosen general switch. A position out of
// range, such as -1 for no selection, changes nothing.
void CQlacSwitchForm::SetFunctionPosition(int position) {
    const auto& list = Functions(m_context.mode);
    if (CurrentKind() != General || position < 0 || position >= static_cast<int>(list.size())) {
        return;
    }
    // Position 0 may be chosen only where it is shown already. A switch showing code 3, for
    // example, gets the message and keeps 3.
    if (list[static_cast<size_t>(position)].second == 0 && FunctionPosition() != 0) {
        // "기능 해제" is never sent (the controller keeps the function it has), so it is refused rather
        // than shown, cached and reported as written.
        AfxMessageBox(kFunctionNotReleasedText, MB_OK | MB_ICONWARNING);
        return;
    }
    // Returning here matters for a code the list does not know: it shows as position 0, and
    // storing 0 would lose it.
    if (list[static_cast<size_t>(position)].second == 0) {
        return; // the switch shows "기능 해제" already and keeps its code
    }
    m_working.general[static_cast<size_t>(RecordIndex(m_switch, m_context.mode))].function =
        static_cast<uint8_t>(list[static_cast<size_t>(position)].second);
}

bool CQlacSwitchForm::SetGeneralMinTime(const QString& text) {
    int32_t value = 0;
    if (CurrentKind() != General || !QlacTimeValue(text, value, kMinInputLabel)) {
        return false;
    }
    // The minimum time is kept per general record, whichever function is set, and goes out in the
    // same call as the function and the contact.
    m_working.general[static_cast<size_t>(RecordIndex(m_switch, m_context.mode))].minTime = value;
    return true;
}
