// Tab 4 "입/출력 설정" of the reader view: the inputs, tamper switches and alarm event lists of a
// Quillet Plus reader, its RS-485 slave and its SIO boards.
#pragma once

#include "devconfig/QL2IO.h"
#include "devconfig/ui/IoPageBase.h"

class CQL2IOView : public CIoPageBase {
    Q_OBJECT
  public:
    explicit CQL2IOView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    CQL2IoForm& Logic() { return m_logic; }

  private:
    CQL2IoForm m_logic;
};

void InstallQL2IOView();
