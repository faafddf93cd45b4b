// Tab 8 "입/출력 설정": the inputs, tamper switches and alarm event lists of the terminal, its RS-485
// slave and its SIO modules.
#pragma once

#include "devconfig/IoForm.h"
#include "devconfig/ui/IoPanel.h"
#include "devconfig/ui/TalonisTabView.h"

class CTalonisIOView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisIOView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    CIoForm& Logic() { return m_logic; }
    CIoPanel* Panel() const { return m_panel; }

  private:
    CIoForm m_logic;
    CIoPanel* m_panel = nullptr;
};

void InstallTalonisIOView();
