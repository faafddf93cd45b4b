// The inputs and outputs form of a Quillet Plus reader: the input part (832 bytes at +224) and the
// output part (6528 bytes at +1056) of the reader's block, laid out as the terminal's input and
// output blocks, edited in the form's own copy and moved into the cache only by "적용" and
// "기본값으로 변경". The devices offered follow the block's RS-485 settings; a slave reader's form is
// shown disabled.
#pragma once

#include "devconfig/IoModel.h"
#include "devconfig/QL2Info.h"
#include "devconfig/QL2Rs485.h"

#include <functional>
#include <utility>
#include <vector>

enum QL2IoArea { kQL2InputArea = 0, kQL2OutputArea = 1 };

class CQL2IoForm : public IConfigFormHost {
  public:
    CQL2IoForm();
    CConfigForm& Form() { return m_form; }
    CIoEditor& Editor() { return m_editor; }
    const QL2Rs485& Rs485() const { return m_rs485; }
    // The reader's schedules of the last successful read, and whether the last read succeeded.
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }
    bool SchedulesRead() const { return m_schedulesRead; }

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    void LoadSchedules() override;
    void ShowConfig() override;
    // No RS-485 set-up of the reader shown before: the zeroed blocks as a reader without one.
    void ClearControls() override {
        m_rs485 = QL2Rs485{};
        ShowConfig();
    }
    // Zeroes both parts: every input record and tamper function, every event, the emergency area.
    void SetDefaults() override;

    std::function<void(int)> onEnable;
    std::function<void()> onShow;

  private:
    CConfigForm m_form;
    CIoEditor m_editor;
    QL2Rs485 m_rs485;
    std::vector<std::pair<int, QString>> m_schedules;
    bool m_schedulesRead = false;
};
