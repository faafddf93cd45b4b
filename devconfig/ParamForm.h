// The parameter page of a terminal: its clock, the operation-mode block (type 48: when each 1:1
// method is allowed, the 1:N mode and schedule, the T&A key and mode, dual authentication, the
// Mifare card mode), the read-only encryption and ISO-template flags, and on a Mifare terminal the
// two Mifare options of its MifareConfig.
#pragma once

#include "devconfig/ConfigForm.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

constexpr int kScheduleAlways = 254;
constexpr int kScheduleNotUsed = 253;
constexpr int kMifareBlockSize = 128;

// Values and text ids of the fixed lists.
struct ParamListItem {
    int textId;
    int value;
};
const std::vector<ParamListItem>& ParamOneToNModes();  // 1025
const std::vector<ParamListItem>& ParamTnaKeyModes();  // 1024
const std::vector<ParamListItem>& ParamTnaModes();     // 1026
// The 1:1 method codes in the order of the four method schedule bytes (+16..+19).
const std::array<int, 4>& ParamMethodCodes();

// The time shown for a terminal's clock value (its own wall-clock seconds): the fields as they
// stand; 0 or less gives 2000-01-01 00:00:00.
QDateTime ParamShownDeviceTime(int64_t deviceSeconds);
// The time value of the pickers' fields read as local time.
int64_t ParamComposedTime(const QDate& date, const QTime& time);

// Whether the 1:1 method at position k may take the schedule value v while the other three hold
// their values: "always" only while the others are unused, and no two methods share a schedule.
bool ParamScheduleAccepted(const std::array<int, 4>& current, int k, int v);

// Which groups of controls an enabled page leaves on.
struct ParamEnables {
    bool clock = true;     // date, time, sync, get time, set time
    bool manage = true;    // apply, apply to others, defaults, sync and set time
    bool mifare = true;    // the Mifare group
    bool schedules = true; // the six schedule combos
};

struct ParamControls {
    // Selected positions in the fixed lists (-1 none). A schedule value of -1 shows no row.
    int oneToN = -1;
    int tnaKey = -1;
    int tnaMode = -1;
    // Selected schedule values: the four methods (+16..+19), 1:N (+20), dual authentication (+22).
    std::array<int, 4> methods{kScheduleNotUsed, kScheduleNotUsed, kScheduleAlways, kScheduleNotUsed};
    int oneToNSchedule = kScheduleAlways;
    int dual = kScheduleNotUsed;
    int mifareNotUsed = 0;
    int templateOnCard = 0;
    int sync = 0;
    QString encryptionText;
    QString isoText;
    QDate date;
    QTime time;
};

class CParamForm : public IConfigFormHost {
  public:
    CParamForm();
    CConfigForm& Form() { return m_form; }
    ParamControls& Controls() { return m_c; }
    uint8_t* OpMode() { return m_form.Working(0); }
    uint8_t* Mifare() { return m_mifare.data(); }
    // "항상 적용", "사용 안함" and the terminal's schedules as (value, text).
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }
    bool PerMethodSchedules() const { return m_perMethod; }
    int IsoFlag() const { return m_iso; }
    ParamEnables Enables() const;

    void EnableControls(int enable) override;
    void ShowConfig() override;
    void ClearControls() override;
    void StoreControls() override;
    void SetDefaults() override;
    void LoadSchedules() override;

    // Change handlers: the value goes into the page's working block (the store keeps what the
    // terminal holds until a write of it is confirmed).
    void OnOneToNMode(int index);
    void OnTnaKey(int index);
    void OnTnaMode(int index);
    void OnOneToNSchedule(int value);
    void OnDualSchedule(int value);
    // A method's schedule: false (message 40215 shown, nothing changed) when refused.
    bool OnScheduleChange(int method, int value);
    void OnMifareNotUsed(int on);
    void OnTemplateOnCard(int on);

    // Clock: the terminal's time into the date and time; the date and time (or the PC's time when
    // synchronising) to the terminal.
    int OnGetTime();
    int OnSetTime();
    void OnSyncToPc(int on);

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect;

  private:
    int ReadAll(int handle);
    int WriteBlocks(int handle);
    void StoreOpMode(int offset, int width, int64_t value);
    void StoreMifareWord(int word, uint32_t value);
    void Collect();
    // The page of a terminal that could not be read: the store's whole read of it, else blanks.
    void ShowUnread();

    CConfigForm m_form;
    ParamControls m_c;
    std::array<uint8_t, kMifareBlockSize> m_mifare{};
    // The Mifare configuration as the last read gave it: the page's edits of its words are told
    // against it.
    std::array<uint8_t, kMifareBlockSize> m_mifareShown{};
    bool m_mifareRead = false; // the last read took the shown terminal's Mifare words

    std::vector<std::pair<int, QString>> m_schedules;
    bool m_perMethod = false;
    int m_iso = 0;
    int m_encryption = 0;
    bool m_enabled = false;
    // Whether the shown item of 1025 / 1024 stands for the block's code (a code outside the list
    // stays as the terminal has it until an item is chosen).
    bool m_oneToNShown = false;
    bool m_tnaKeyShown = false;
};
