#include "devconfig/ui/QL2IOView.h"

#include "devconfig/ui/QL2InfoView.h"

CQL2IOView::CQL2IOView(QWidget* parent) : CIoPageBase(parent) {
    setObjectName(QStringLiteral("CQL2IOView"));
    BuildIoPage(&m_logic.Editor(), &m_logic.Form());
    m_logic.onEnable = [this](int enable) { EnablePanel(enable); };
    m_logic.onShow = [this] {
        // Without the reader's schedules the schedule list keeps what it held.
        if (m_logic.SchedulesRead()) {
            m_panel->SetSchedules(m_logic.Schedules());
        }
        m_panel->ShowAll();
    };
}

void InstallQL2IOView() {
    RegisterQL2Tab(kQL2IOTab, [](QWidget* parent) { return new CQL2IOView(parent); });
}
