#include "devconfig/ui/QL2IOView.h"

#include "devconfig/ui/QL2InfoView.h"

#include <QVBoxLayout>

CQL2IOView::CQL2IOView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CQL2IOView"));
    auto* top = new QVBoxLayout(this);
    m_panel = new CIoPanel(this);
    m_panel->Bind(&m_logic.Editor());
    top->addWidget(m_panel, 1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    m_rightButtons = m_panel->RightButtons();

    m_logic.onEnable = [this](int enable) { m_panel->EnableControls(this, enable); };
    m_logic.onShow = [this] {
        // Without the reader's schedules the schedule list keeps what it held.
        if (m_logic.SchedulesRead()) {
            m_panel->SetSchedules(m_logic.Schedules());
        }
        m_panel->ShowAll();
    };
    m_panel->EnableControls(this, 0);
}

void InstallQL2IOView() {
    RegisterQL2Tab(kQL2IOTab, [](QWidget* parent) { return new CQL2IOView(parent); });
}
