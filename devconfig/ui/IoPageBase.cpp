/*
 * Assembles the page around one editor, taking the rights-gated buttons from the panel before the
 * first disabling.
 */
#include "devconfig/ui/IoPageBase.h"

#include <QVBoxLayout>

void CIoPageBase::BuildIoPage(CIoEditor* editor, CConfigForm* form) {
    auto* top = new QVBoxLayout(this);
    m_panel = new CIoPanel(this);
    m_panel->Bind(editor);
    top->addWidget(m_panel, 1);
    top->addWidget(MakeButtonRow(form));
    m_rightButtons = m_panel->RightButtons();
    EnablePanel(0);
}
