// Tab 4 "입/출력 설정" of the reader view: the inputs, tamper switches and alarm event lists of a
// Quillet Plus reader, its RS-485 slave and its SIO boards.
#pragma once

#include "devconfig/QL2IO.h"
#include "devconfig/ui/IoPanel.h"
#include "devconfig/ui/TalonisTabView.h"

class CQL2IOView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CQL2IOView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    CQL2IoForm& Logic() { return m_logic; }
    CIoPanel* Panel() const { return m_panel; }

  private:
    CQL2IoForm m_logic;
    CIoPanel* m_panel = nullptr;
};

void InstallQL2IOView();
