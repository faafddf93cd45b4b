// The operation-mode tab of a Quillet Plus reader: its clock, the time schedule and dual
// authentication of the four authentication modes, the fingerprint options, and on the Mifare model
// (type 17) two words of its Mifare configuration. Every change reaches the form's block copy and
// the reader's cache element at once; "적용" sends what the cache holds.
#pragma once

#include "devconfig/ParamForm.h"
#include "devconfig/QL2Info.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace ql2param {
constexpr int kModeCodes = 32, kModeSchedules = 48, kDualAuth = 64;
constexpr int kLevel = 160, kSpeed = 164, kInputTime = 172, kTimeLimit = 176, kIso = 180, kFakeFinger = 184;
constexpr int kMifareReader = 17;
constexpr int kIsoFirmware = 1090; // thousandths: readers below 1.09 have no ISO setting
} // namespace ql2param

// The five option lists, by the offset they edit: (text id, value) in list order.
const std::vector<ParamListItem>& QL2ParamOptionList(int offset);
// The offsets of the five option combos: 1005, 1025, 1003, 1026, 1488.
const std::array<int, 5>& QL2ParamOptionOffsets();

// Whether a mode's schedule choice is accepted while the other three modes hold theirs.
bool QL2ParamScheduleAccepted(const std::array<int, 4>& current, int row, int value);

struct QL2ParamControls {
    std::array<int, 4> modeRows{-1, -1, -1, -1}; // 1619, 1028, 1030, 1032: bound positions in Schedules()
    std::array<int, 4> dual{};                   // 1018, 1019, 1020, 1022
    std::array<int, 5> optionRows{-1, -1, -1, -1, -1}; // by QL2ParamOptionOffsets()
    QString isoText;                                   // 1013
    int mifareOff = 0;                                 // 1017
    int templateOnCard = 0;                            // 1023
    int sync = 0;                                      // 1016
    QDate date;                                        // 1031
    QTime time;                                        // 1029
};

struct QL2ParamEnables {
    bool clock = true;  // the date and time pickers, sync, get and set time (not on a kind-6 node)
    bool manage = true; // apply, apply to others, defaults, sync and set time
    bool mifare = true; // the Mifare group (type 17)
};

class CQL2ParamForm : public IConfigFormHost {
  public:
    CQL2ParamForm();
    CConfigForm& Form() { return m_form; }
    QL2ParamControls& Controls() { return m_c; }
    // "항상 적용" (254), "사용 안함" (253), then the reader's schedules: (ID, name).
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }
    const uint8_t* MifareCopy() const { return m_mifare.data(); }
    QL2ParamEnables Enables() const;

    void EnableControls(int enable) override;
    void ShowConfig() override;    // CacheToForm
    void ClearControls() override; // no row, text or tick
    void StoreControls() override; // the mode codes: the working parts hold every change
    void SetDefaults() override;
    void LoadSchedules() override; // LoadTimeSchedules

    // Change handlers: each stores at once into the block copy and the cache.
    void OnFingerprintOptionChanged(int which, int row);
    void OnDualAuthChanged(int row, int on);
    // false (40215 shown, the combo back at its bound entry) when refused.
    bool OnModeScheduleChanged(int row, int position);
    void OnMifareOffChanged(int on);
    void OnTemplateOnCardChanged(int on);

    // The clock.
    int OnGetTime();
    int OnSetTime();
    void OnSyncToPcChanged(int on);

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect;

  private:
    int ReadConfig(int handle);
    // The reader's Mifare words into the form and its cache element once: 0 or the failure.
    int ReadMifareConfig(int handle);
    int WriteConfig(int handle);
    int WriteMifareConfig(int handle);
    bool SourceReadMifare() const;
    void CacheToBlock();
    void Put(int offset, int width, int64_t value);
    void PutMifareWord(int word, uint32_t value);
    int ModeValue(int row) const;
    void Collect();
    void Show();
    void BlankValues();

    CConfigForm m_form;
    QL2ParamControls m_c;
    std::array<uint8_t, kMifareBlockSize> m_mifare{};
    // The Mifare configuration as the store gave it to the page, and the reader it was taken from:
    // the page's edits of its words are told against it.
    std::array<uint8_t, kMifareBlockSize> m_mifareShown{};
    int m_mifareDevice = 0;
    bool m_mifareRead = false; // the page's reader gave its Mifare words whole in this refresh
    std::vector<std::pair<int, QString>> m_schedules;
};

// The program-wide flag that the parameter tab exists: from then on the main frame refreshes it after
// a change of the shortcut-bar pane while the reader view is shown.
bool& QL2ParameterFormCreated();
