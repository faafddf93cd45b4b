// The door set-up form of a Quillet Plus reader: the 140-byte door part of the reader's block (laid
// out as the terminal door block, except that +12 is left alone and the schedule "없음" is 0), the
// RS-485 facts of the block that decide the relays and readers offered, and the door names kept in
// the device record.
#pragma once

#include "devconfig/DoorModel.h"
#include "devconfig/QL2Info.h"
#include "devconfig/QL2Rs485.h"

#include <array>
#include <functional>
#include <utility>
#include <vector>

// The schedule code of "없음" in a reader's door part.
constexpr int kQL2NoSchedule = 0;

class CQL2DoorForm : public IConfigFormHost {
  public:
    CQL2DoorForm();
    CConfigForm& Form() { return m_form; }
    CDoorModel& Model() { return m_model; }
    const QL2Rs485& Rs485() const { return m_rs485; }

    // The reader's schedules of the last successful read, and whether the last read succeeded.
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }
    bool SchedulesRead() const { return m_schedulesRead; }
    // Rows of the unlock and lock schedule combos: "없음", "항상 적용", "사용 안함", the reader's own.
    std::vector<ListRow> ScheduleRows() const;

    // The door names of the "이름" edits (1014, 1019).
    std::array<QString, 2> names;

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    // The RS-485 facts (mode from the cached block when the block flag is set, else from a fresh
    // read) and the reader's schedules.
    void LoadSchedules() override;
    void ShowConfig() override;
    void StoreControls() override;
    void SetDefaults() override { ResetForm(); }

    // Door mode 0, open times 3, no anti-passback, every choice its first entry; the held-open times
    // (and the names) stay.
    void ResetForm();
    // Choices that reach the cache at once.
    void OnDoorModeChange(int mode);
    void OnApbKindChange(int kind);
    void SetDoorChoice(int door, DoorWord word, int value);

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect; // the controls into the model, without reaching the cache

  private:
    void SaveNames();

    CConfigForm m_form;
    CDoorModel m_model;
    QL2Rs485 m_rs485;
    std::vector<std::pair<int, QString>> m_schedules;
    bool m_schedulesRead = false;
};
