/*
 * Shows a terminal's Wiegand format on a tab. The constructor builds the controls and passes
 * clicks and field choices to the form logic, which answers through three callbacks: one enables
 * controls, one redraws them, one runs the modal wizard on a block of bytes.
 */
#include "devconfig/ui/WiegandView.h"

#include "core/StringTable.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CTalonisWiegandView::CTalonisWiegandView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisWiegandView"));
    auto* top = new QVBoxLayout(this);
    m_format = BuildWiegandFormatGroup(this);
    top->addWidget(m_format.group);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    // This form's read-again button is 1031.
    ReadAgainButton()->setObjectName(QStringLiteral("ctl1031"));
    m_rightButtons = {m_format.change, m_format.import, m_format.exportFile};

    connect(m_format.change, &QPushButton::clicked, this, [this] { m_logic.OnChangeFormat(); });
    connect(m_format.fields, &QComboBox::activated, this,
            [this](int index) { m_logic.OnFieldSelect(index); });
    m_logic.onEnable = [this](int enable) { EnableAll(enable); };
    m_logic.onShow = [this] { ToControls(); };
    // The wizard edits the block in place, so after any result but 12325 it may already hold
    // changes; the logic gets the result unaltered to decide.
    m_logic.runWizard = [this](uint8_t* block) {
        m_sheet.SetFormat(block);
        return m_sheet.DoModal();
    };
    EnableAll(0);
}

// Searches by object name, so 1401 looks for "ctl1401"; null when no line edit has that name.
QLineEdit* CTalonisWiegandView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CTalonisWiegandView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

void CTalonisWiegandView::ToControls() {
    const WiegandPageControls& c = m_logic.Controls();
    ShowWiegandFormat(c, m_format);
    // An empty field list leaves nothing to pick.
    m_format.fields->setEnabled(!c.fields.isEmpty());
}

void InstallTalonisWiegandView() {
    RegisterTalonisTab(6, [](QWidget* parent) { return new CTalonisWiegandView(parent); });
}
