// The door set-up form of a terminal: the serial settings read on every refresh, the door block
// (type 96) and the door names kept in the device record.
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/DoorModel.h"

#include <array>
#include <functional>

enum DoorArea { kDoorSerialArea = 0, kDoorBlockArea = 1 };

class CDoorForm : public IConfigFormHost {
  public:
    CDoorForm();
    CConfigForm& Form() { return m_form; }
    CDoorModel& Model() { return m_model; }
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }

    // The door names of the "이름" edits (1014, 1019).
    std::array<QString, 2> names;

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    // The whole block into the controls, the schedules of the terminal first (also called after the
    // network settings were written).
    void LoadSchedules() override;
    void ShowConfig() override;
    void StoreControls() override;
    void SetDefaults() override;

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect; // the controls into the model before "적용"

  private:
    // The names into the current device's record, stored.
    void SaveNames();

    CConfigForm m_form;
    CDoorModel m_model;
    std::vector<std::pair<int, QString>> m_schedules;
    std::array<uint8_t, kSerialBlockSize> m_serial{};
};
