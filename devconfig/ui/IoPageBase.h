// What the input/output pages of a terminal and of a Quillet Plus reader share: the input/output
// panel over the page's editor, above the page's buttons, with the event buttons under the rights
// gate.
#pragma once

#include "devconfig/ui/IoPanel.h"
#include "devconfig/ui/TalonisTabView.h"

class CIoPageBase : public CConfigFormView {
  public:
    CIoPanel* Panel() const { return m_panel; }

  protected:
    explicit CIoPageBase(QWidget* parent = nullptr) : CConfigFormView(parent) {}

    // Lays out the panel bound to the editor and the form's button row; the controls stay disabled
    // until the first refresh.
    void BuildIoPage(CIoEditor* editor, CConfigForm* form);
    void EnablePanel(int enable) { m_panel->EnableControls(this, enable); }

    CIoPanel* m_panel = nullptr;
};
