// The access controller's relay and switch settings: the typed records kept in the controller's
// cache element, and the logic of the two tab forms (read, write, the group rules, the displays and
// the edits). The settings travel call by call through the MQ_QLAC_ functions; there is no block.
#pragma once

#include "core/ConfigCaches.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// One alarm-start event slot of an alarm relay.
struct QlacAlarmSlot {
    int32_t enabled = 0;
    int32_t onTime = 0;  // ms
    int32_t offTime = 0; // ms
    uint16_t repeat = 0;
    uint8_t stop = 0; // 1: the event stops the alarm
    uint8_t reserved = 0;
};

constexpr int kQlacAlarmSlots = 16; // slot 0 unused, 1..15 the events
constexpr int kQlacAlarmRelays = 3; // alarm relays 0..2 drive controller relays 3..5
// The controller's event groups have eight events each, bit k of a group's stop byte for event k + 1;
// the page lists 15 of the 16. Event 8 of group 1 is not listed: its entry and its stop bit (0x80 of
// the second stop byte) are kept as read and written back as they were.
constexpr int kQlacUnlistedGroup = 1;
constexpr int kQlacUnlistedNumber = 8;

struct QlacRelaySettings {
    std::array<int32_t, 2> doorTime{}; // door-open time of doors 1 and 2, ms
    std::array<std::array<QlacAlarmSlot, kQlacAlarmSlots>, kQlacAlarmRelays> alarm{};
    // Per alarm relay, the event the page does not list, as read.
    std::array<QlacAlarmSlot, kQlacAlarmRelays> unlisted{};
};

struct QlacDoorStatus { // switches 6 and 7
    int32_t relockTime = 0;
    uint8_t contact = 0;
    uint8_t reserved[3] = {};
    int32_t heldOpenTime = 0;
};
struct QlacGeneralSwitch { // switches 10..13
    uint8_t function = 0;
    uint8_t reserved[3] = {};
    int32_t minTime = 0;
    uint8_t contact = 0;
    uint8_t reserved2[3] = {};
};
struct QlacExitButton { // switches 8 and 9
    int32_t minTime = 0;
    uint8_t contact = 0;
    uint8_t reserved[3] = {};
};

struct QlacSwitchSettings {
    std::array<QlacDoorStatus, 2> status{};
    std::array<QlacGeneralSwitch, 4> general{};
    std::array<QlacExitButton, 2> exit{};
};

static_assert(sizeof(QlacRelaySettings) <= kQlaconRelayBlockSize, "the relay part fits its block");
static_assert(sizeof(QlacSwitchSettings) <= kQlaconSwitchBlockSize, "the switch part fits its block");

QlacRelaySettings CachedRelaySettings(const CQLAConConfig& config);
void StoreRelaySettings(CQLAConConfig& config, const QlacRelaySettings& settings);
QlacSwitchSettings CachedSwitchSettings(const CQLAConConfig& config);
void StoreSwitchSettings(CQLAConConfig& config, const QlacSwitchSettings& settings);

// The user's edits laid over what the controller holds: every value in which `edited` differs from
// `shown` (what the page showed) is taken from `edited` into `into`; the rest of `into` stays.
void LayEdits(QlacRelaySettings& into, const QlacRelaySettings& shown, const QlacRelaySettings& edited);
void LayEdits(QlacSwitchSettings& into, const QlacSwitchSettings& shown, const QlacSwitchSettings& edited);
// The part a write in operation mode `mode` sends, taken from `page` into `into` (what another
// controller holds): the doors, listed alarm events and stop bits and the switches of that mode. The
// rest of `into` stays: the unlisted alarm entries and their stop bits, the parts only the other mode
// uses and a general switch the page has no function for (which is not sent).
void LayPagePart(QlacRelaySettings& into, const QlacRelaySettings& page, int mode);
void LayPagePart(QlacSwitchSettings& into, const QlacSwitchSettings& page, int mode);

// The alarm events by slot: the event group and number on the controller, and the text's id.
struct QlacAlarmEvent {
    int group;
    int number;
    int textId;
};
const QlacAlarmEvent& QlacEvent(int slot);

// A time edit's text as a value of 0..65535; anything else is refused with the range message naming
// the edit (its label's string id), and false.
bool QlacTimeValue(const QString& text, int32_t& value, int labelId);

// The current controller's state both forms take from the information view at every refresh.
struct QlacFormContext {
    int mode = 0;                    // 0 one door, 1 two doors
    CQLAConConfig* config = nullptr; // the cache element, null when none
    bool readFailed = false;         // the page's read failed: its settings are not shown as read
};

class CQlacRelayForm {
  public:
    enum Kind { Door, Alarm };

    // Relay kinds, the controller relay switched by "켜짐"/"꺼짐", and the group titles, by relay
    // index r (0..3) and operation mode.
    static Kind KindOf(int r, int mode);
    static int SwitchedRelay(int r, int mode);
    // The door (0, 1) or alarm relay (0..2) that relay index r shows.
    static int DoorIndex(int r, int mode);
    static int AlarmIndex(int r, int mode);
    QString DoorTitle() const;
    QString AlarmTitle() const;

    // Takes the context; true when the form acts (controller selected, connected, cached settings).
    // The working copy stays: the information view fills it when it reads or takes a controller.
    bool Refresh(const QlacFormContext& context);
    const QlacFormContext& Context() const { return m_context; }
    void SetContext(const QlacFormContext& context) { m_context = context; }

    // The controller's relay settings for the operation mode, call by call: the device calls alone,
    // which a device step runs (nothing is shown or cached). 1 when every call answered, else 0
    // with the settings as far as they were read.
    static int ReadRelaySettings(int mode, QlacRelaySettings& settings);
    static int ReadAlarmSettings(int alarm, QlacRelaySettings& settings);
    int WriteRelaySettings();
    int WriteAlarmSettings(int alarm);
    // Switches the relay of the chosen index at once (manage right 64), in a device step that
    // addresses the controller shown; 2197 on failure.
    int SetRelay(int on);

    QlacRelaySettings& Working() { return m_working; }
    int RelayIndex() const { return m_relay; }
    int EventSlot() const { return m_slot; }
    Kind CurrentKind() const { return KindOf(m_relay, m_context.mode); }
    QlacAlarmSlot& CurrentSlot();

    // The edits, in the page's working copy (the cache holds what the controller holds: what was read
    // or a confirmed write sent). The text setters refuse values outside 0..65535.
    void ChooseRelay(int r);
    void ChooseEvent(int slot);
    bool SetDoorTime(const QString& text);
    void SetEventEnabled(bool enabled);
    bool SetOnTime(const QString& text);
    bool SetOffTime(const QString& text);
    bool SetRepeat(const QString& text);
    // ">>" (the event stops the alarm) and "<<"; false when no event (slot 0) was chosen.
    bool MoveToStop(int slot);
    bool MoveToRun(int slot);
    // The current alarm relay's events that stop the alarm, resp. do not, as slots in order.
    std::vector<int> EventSlots(bool stopping) const;

    // The SDK code of the call that ended the last write (0 when none failed).
    int LastFailure() const { return m_lastFailure; }

    // The rate step run after a successful write (the information view's).
    std::function<void()> rateStep;

  private:
    bool Sent(int rc) {
        if (rc != 0) {
            m_lastFailure = rc;
        }
        return rc == 0;
    }

    QlacFormContext m_context;
    QlacRelaySettings m_working;
    int m_relay = 0;
    int m_slot = 1;
    int m_lastFailure = 0;
};

class CQlacSwitchForm {
  public:
    enum Kind { Status, General, Exit };

    static Kind KindOf(int k, int mode);
    // The record switch index k shows: door status 0/1, exit button 0/1 or general switch 0..3.
    static int RecordIndex(int k, int mode);
    // The function list of the mode: (text id, code) in list order.
    static const std::vector<std::pair<int, int>>& Functions(int mode);
    QString StatusTitle() const;
    QString ExitTitle() const;
    QString GeneralTitle() const;

    bool Refresh(const QlacFormContext& context);
    const QlacFormContext& Context() const { return m_context; }
    void SetContext(const QlacFormContext& context) { m_context = context; }

    // The controller's switch settings for the operation mode (as ReadRelaySettings).
    static int ReadSwitchSettings(int mode, QlacSwitchSettings& settings);
    int WriteSwitchSettings();

    QlacSwitchSettings& Working() { return m_working; }
    int SwitchIndex() const { return m_switch; }
    Kind CurrentKind() const { return KindOf(m_switch, m_context.mode); }
    // The contact type of the record shown, and the list position of the general switch's code
    // (0, "기능 해제", when the code is not in the mode's list).
    int Contact() const;
    int FunctionPosition() const;

    void ChooseSwitch(int k);
    void SetContact(int contact);
    bool SetRelockTime(const QString& text);
    bool SetHeldOpenTime(const QString& text);
    bool SetExitMinTime(const QString& text);
    void SetFunctionPosition(int position);
    bool SetGeneralMinTime(const QString& text);

    int LastFailure() const { return m_lastFailure; }

    std::function<void()> rateStep;

  private:
    bool Sent(int rc) {
        if (rc != 0) {
            m_lastFailure = rc;
        }
        return rc == 0;
    }

    QlacFormContext m_context;
    QlacSwitchSettings m_working;
    int m_switch = 0;
    int m_lastFailure = 0;
};
