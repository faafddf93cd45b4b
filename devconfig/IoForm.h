// The input/output form of a terminal: the serial settings read on every refresh, the input block
// (type 97) and the output block (type 98) with their event tables, written input first.
#pragma once

#include "devconfig/ConfigForm.h"
#include "devconfig/IoModel.h"

#include <array>
#include <functional>

enum IoArea { kIoSerialArea = 0, kIoInputArea = 1, kIoOutputArea = 2 };

// 1 once an input/output form was made (the main window asks when it shows the configuration view).
extern int g_IoFormExists;

ConfigFormPlan IoFormPlan();

class CIoForm : public IConfigFormHost {
  public:
    CIoForm();
    CConfigForm& Form() { return m_form; }
    CIoEditor& Editor() { return m_editor; }
    const IoFacts& Facts() const { return m_editor.facts; }
    // The terminal's schedules of the last successful read (kept when a read fails).
    const std::vector<std::pair<int, QString>>& Schedules() const { return m_schedules; }

    void EnableControls(int enable) override {
        if (onEnable) {
            onEnable(enable);
        }
    }
    void ShowConfig() override;
    void SetDefaults() override;
    void LoadSchedules() override;

    std::function<void(int)> onEnable;
    std::function<void()> onShow;

  private:
    CConfigForm m_form;
    CIoEditor m_editor;
    std::vector<std::pair<int, QString>> m_schedules;
    std::array<uint8_t, kSerialBlockSize> m_serial{}; // the form's own copy, never the element's
};
