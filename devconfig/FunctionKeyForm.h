// The function-key page of a terminal: per T&A key whether it is used, whether it also opens the
// door and its event name (type 49), and the fixed key and per-key schedules of the automatic T&A
// mode (the first 72 bytes of type 50). Also the program's own T&A key events as the T&A key dialog
// edits them.
#pragma once

#include "devconfig/ConfigForm.h"

#include <QString>

#include <array>
#include <functional>
#include <utility>
#include <vector>

constexpr int kFunctionKeyCount = 16;
constexpr int kTnaModeAuto = 1070;
constexpr int kTnaModeFixed = 1072;

// The label of key index k ("F1" .. "ESC").
QString FunctionKeyLabel(int k);
// The event name of key k inside its 16-byte field (no terminator needed); empty when not UTF-8.
QString FunctionKeyName(const uint8_t* tnaEvent, int k);
// Stores a name into key k's field: false (field unchanged) when it is empty or takes more than 16
// bytes.
bool SetFunctionKeyName(uint8_t* tnaEvent, int k, const QString& name);

struct FunctionKeyControls {
    int key = 0;
    int used = 0;
    int door = 0;
    int fixed = 0;
    QString name;
    int schedule = 253; // selected value of 1028
};

class CFunctionKeyForm : public IConfigFormHost {
  public:
    CFunctionKeyForm();
    CConfigForm& Form() { return m_form; }
    FunctionKeyControls& Controls() { return m_c; }
    uint8_t* TnaEvent() { return m_form.Working(0); }
    // The page's copy of the first 72 bytes of type 50, taken from the store at each refresh with the
    // page's edits laid over it (null without an element).
    uint8_t* TnaEventEx();
    // The T&A mode from the element's op-mode block (0 without one).
    int TnaMode() const;
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }
    // "%s : %s%s" of key k.
    QString KeyLine(int k) const;
    bool DoorEnabled() const { return m_c.used != 0; }
    bool FixedEnabled() const { return m_c.used != 0 && TnaMode() == kTnaModeFixed; }
    bool ScheduleEnabled() const { return m_c.used != 0 && TnaMode() == kTnaModeAuto; }

    void EnableControls(int enable) override;
    void ShowConfig() override;
    void StoreControls() override;
    void SetDefaults() override;
    void LoadSchedules() override;

    void OnKeySelect(int key);
    void OnUsed(int on);
    void OnDoor(int on);
    // A name of 1 to 16 bytes is taken; false (nothing changed) otherwise.
    bool OnNameChange(const QString& text);
    void OnFixedKey(int on);
    void OnScheduleSelect(int value);

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect;

  private:
    int ReadBlocks(int handle, bool& exRead);
    int WriteExtended(int handle);
    bool SourceAboveFirmware13() const;
    void Collect();
    void Show();

    // The store's type-50 part into the page's copy, the page's edits over it when the refresh
    // carries them.
    void TakeTnaEventEx();

    CConfigForm m_form;
    FunctionKeyControls m_c;
    std::vector<std::pair<int, QString>> m_schedules;
    bool m_enabled = false;
    std::array<uint8_t, kTnaEventExUsedSize> m_ex{};
    std::array<uint8_t, kTnaEventExUsedSize> m_exShown{}; // as the store held it when taken
    int m_exDevice = 0;                                   // the terminal m_ex was taken from
};

// The program's T&A key events as the T&A key dialog edits them, one per key index.
struct TnaKeyEvent {
    int used = 0;
    QString name;
    int kind = 0; // 0 none, 1 in, 2 out, 3 back in, 4 going out
    int workTime = 0;
    int noLateEarly = 0;
};

// What the dialog shows of the two checks for the current key.
struct TnaKeyChecks {
    int workTime = 0;
    int noLateEarly = 0;
    bool workTimeEnabled = false;
    bool noLateEarlyEnabled = false;
};

class CTnaKeyEvents {
  public:
    // The arrays from g_UserEventMap.
    void Load();
    std::array<TnaKeyEvent, kFunctionKeyCount>& Events() { return m_events; }
    // The kind rules for key k: what the checks show and whether they may be changed; forced values
    // are stored in the arrays.
    TnaKeyChecks UpdateChecks(int k);
    QString Caption(int k) const;

  private:
    std::array<TnaKeyEvent, kFunctionKeyCount> m_events{};
};
