/*
 * Puts the shared input/output panel on a tab page, built over the logic's editor and form. After
 * that the logic drives it through two callbacks: one enables the panel, the other sets the
 * schedules and then shows the values.
 */
#include "devconfig/ui/TalonisIOView.h"

#include <QComboBox>

CTalonisIOView::CTalonisIOView(QWidget* parent) : CIoPageBase(parent) {
    setObjectName(QStringLiteral("CTalonisIOView"));
    BuildIoPage(&m_logic.Editor(), &m_logic.Form());
    m_logic.onEnable = [this](int enable) { EnablePanel(enable); };
    m_logic.onShow = [this] {
        // A slave terminal offers no schedules.
        m_panel->SetSchedules(m_logic.Facts().role == 2 ? std::vector<std::pair<int, QString>>{}
                                                        : m_logic.Schedules());
        if (m_logic.Facts().role == 2) {
            m_panel->Combo(1586)->clear();
        }
        m_panel->ShowAll();
    };
}

void InstallTalonisIOView() {
    RegisterTalonisTab(8, [](QWidget* parent) { return new CTalonisIOView(parent); });
}
