#include "devconfig/ui/TalonisIOView.h"

#include <QComboBox>
#include <QVBoxLayout>

CTalonisIOView::CTalonisIOView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisIOView"));
    auto* top = new QVBoxLayout(this);
    m_panel = new CIoPanel(this);
    m_panel->Bind(&m_logic.Editor());
    top->addWidget(m_panel, 1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    m_rightButtons = m_panel->RightButtons();

    m_logic.onEnable = [this](int enable) { m_panel->EnableControls(this, enable); };
    m_logic.onShow = [this] {
        // A slave terminal offers no schedules.
        m_panel->SetSchedules(m_logic.Facts().role == 2 ? std::vector<std::pair<int, QString>>{}
                                                        : m_logic.Schedules());
        if (m_logic.Facts().role == 2) {
            m_panel->Combo(1586)->clear();
        }
        m_panel->ShowAll();
    };
    m_panel->EnableControls(this, 0);
}

void InstallTalonisIOView() {
    RegisterTalonisTab(8, [](QWidget* parent) { return new CTalonisIOView(parent); });
}
