// Tab 8 "입/출력 설정": the inputs, tamper switches and alarm event lists of the terminal, its RS-485
// slave and its SIO modules.
#pragma once

#include "devconfig/IoForm.h"
#include "devconfig/ui/IoPageBase.h"

class CTalonisIOView : public CIoPageBase {
    Q_OBJECT
  public:
    explicit CTalonisIOView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    CIoForm& Logic() { return m_logic; }

  private:
    CIoForm m_logic;
};

void InstallTalonisIOView();
