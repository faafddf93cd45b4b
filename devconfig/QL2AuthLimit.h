// The authentication-limit form of a Quillet Plus reader: the 40 bytes of limits at +7864 (laid out
// as the terminal's limit fields), the time-and-attendance mode at +8144 with its two fixed
// schedules (+8148, +8152; kept and written only in mode 3) and the default access group at +8176.
#pragma once

#include "devconfig/AuthLimitForm.h"
#include "devconfig/QL2Info.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

struct QL2AuthLimitControls {
    AuthLimitControls limits;             // interval, options, windows, counts, default group row
    int modeRow = 0;                      // combo 1024: modes 0-3 in order
    std::array<int, 2> fixedRows{-1, -1}; // combos 1025 / 1026, -1 none
};

class CQL2AuthLimitForm : public IConfigFormHost {
  public:
    CQL2AuthLimitForm();
    CConfigForm& Form() { return m_form; }
    QL2AuthLimitControls& Controls() { return m_c; }
    const std::vector<std::pair<int, QString>>& Groups() const { return m_groups; }
    // The reader's own time schedules (ID, name), empty when they could not be read.
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }
    // The entries of a fixed-schedule combo: the reader's schedules, and after them the reader's own
    // value as "알 수 없음 (n)" when it names none of them (kept as read unless another is picked).
    std::vector<std::pair<int, QString>> FixedScheduleItems(int which) const;
    // The mode the cache holds (0-3).
    int CachedMode() const;

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    void ShowConfig() override;
    // The zeroed blocks without a mode, and without the schedules of the reader shown before.
    void ClearControls() override {
        m_schedules.clear();
        ShowConfig();
        m_c.modeRow = -1;
        if (onShow) {
            onShow();
        }
    }
    void StoreControls() override;
    void SetDefaults() override;
    void LoadSchedules() override;

    // Selection changes that reach the cache at once.
    void OnTnaModeChange(int row);
    void OnFixedScheduleChange(int which, int row);

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect;

  private:
    void PutField(int area, int offset, int64_t value);

    CConfigForm m_form;
    QL2AuthLimitControls m_c;
    std::vector<std::pair<int, QString>> m_groups;
    std::vector<std::pair<int, QString>> m_schedules;
    std::array<int, 2> m_unknownFixed{-1, -1}; // a fixed schedule of the reader not in the list
};
