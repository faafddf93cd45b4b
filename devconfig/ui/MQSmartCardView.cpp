/*
 * Joins the layout editor to the smart-card logic. The editor works directly on the grid held by
 * m_logic, so a change needs no copying back, just the layoutChanged notice. EnableControls
 * remembers the page's state in m_enabled, and OnChoosing uses it to restore the controls when a
 * choosing mode ends.
 */
#include "devconfig/ui/MQSmartCardView.h"

#include "devconfig/MQInfo.h"
#include "devconfig/ui/MQInfoView.h"

#include <QPushButton>
#include <QVBoxLayout>

CDeviceSmartCardView::CDeviceSmartCardView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceSmartCardView"));
    auto* layout = new QVBoxLayout(this);
    m_editor = new CMQLayoutEditor(this, &m_logic.Grid(), MQLayoutLegendTexts::Default(), true);
    layout->addWidget(m_editor, 1);
    layout->addWidget(MakeButtonRow(&m_logic, 1064));
    connect(m_editor, &CMQLayoutEditor::layoutChanged, this, [this] { m_logic.OnLayoutChanged(); });
    connect(m_editor, &CMQLayoutEditor::choosingChanged, this, &CDeviceSmartCardView::OnChoosing);
    m_logic.SetHost(this);
    EnableControls(0);
}

int CDeviceSmartCardView::Refresh() {
    return m_logic.Refresh();
}

void CDeviceSmartCardView::EnableControls(int enable) {
    m_enabled = enable != 0;
    CMQTabView::EnableControls(enable);
    // The editing controls follow the placing state (header and areas placed, size list).
    m_editor->SetEditingEnabled(m_enabled);
}

void CDeviceSmartCardView::OnChoosing(bool active) {
    // While a block is being chosen only its check box stays on.
    if (active) {
        // m_enabled stays untouched here, so the end of the mode can return to the state before
        // it. The four buttons exist because MakeButtonRow was called with apply and defaults.
        for (QPushButton* button :
             {ReadAgainButton(), ApplyButton(), ApplyOthersButton(), DefaultsButton()}) {
            button->setEnabled(false);
        }
        return;
    }
    // Going through the base again, rather than just enabling the four buttons, keeps the rights
    // gate and the block after a failed read in force.
    CMQTabView::EnableControls(m_enabled ? 1 : 0);
    m_editor->SetEditingEnabled(m_enabled);
}

void CDeviceSmartCardView::ShowConfig() {
    m_editor->SetGreyed(m_logic.Grid().Greyed());
    m_editor->Renew();
}

void InstallDeviceSmartCardView() {
    RegisterMQReaderTab(kMQTabSmartCard, [](QWidget* parent) { return new CDeviceSmartCardView(parent); });
}
