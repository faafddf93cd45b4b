/*
 * Builds the Wiegand tab and joins it to the form logic in m_logic. Clicks and field choices go
 * straight to the logic, which reaches the controls through three callbacks: onShow repaints them,
 * onEnable sets what may be used, and runWizard opens the format sheet. Repainting ends in
 * ApplyEnables, since the chosen radio also decides whether the format controls are usable.
 */
#include "devconfig/ui/QL2WiegandView.h"

#include "core/StringTable.h"
#include "devconfig/ui/QL2InfoView.h"
#include "devconfig/ui/WiegandFormatGroup.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CQL2WiegandView::CQL2WiegandView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CQL2WiegandView"));
    auto* top = new QVBoxLayout(this);
    auto* radios = new QHBoxLayout;
    m_use = new QRadioButton(LoadString(49760), this);
    m_use->setObjectName(QStringLiteral("ctl1036"));
    m_notUse = new QRadioButton(LoadString(49761), this);
    m_notUse->setObjectName(QStringLiteral("ctl1037"));
    auto* useGroup = new QButtonGroup(this);
    useGroup->addButton(m_use, 0);
    useGroup->addButton(m_notUse, 1);
    radios->addWidget(m_use);
    radios->addWidget(m_notUse);
    radios->addStretch(1);
    top->addLayout(radios);

    m_format = BuildWiegandFormatGroup(this);
    top->addWidget(m_format.group);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    // This form's read-again button is 1031.
    ReadAgainButton()->setObjectName(QStringLiteral("ctl1031"));
    m_rightButtons = {m_format.change, m_format.import, m_format.exportFile};

    connect(useGroup, &QButtonGroup::idClicked, this, [this](int id) { m_logic.OnWiegandUseChanged(id); });
    connect(m_format.change, &QPushButton::clicked, this, [this] { m_logic.OnChangeFormat(); });
    connect(m_format.fields, &QComboBox::activated, this,
            [this](int index) { m_logic.OnFieldChosen(index); });
    m_logic.onEnable = [this](int enable) { ApplyEnables(enable); };
    m_logic.onShow = [this] { ToControls(); };
    // The record is handed to the sheet before it opens, and the sheet's result goes back to the
    // logic as the wizard's answer.
    m_logic.runWizard = [this](uint8_t* record) {
        m_sheet.SetFormat(record);
        return m_sheet.DoModal();
    };
    // Starts greyed: nothing is usable until the logic calls onEnable with a nonzero value.
    ToControls();
    ApplyEnables(0);
}

QLineEdit* CQL2WiegandView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CQL2WiegandView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

// The format controls need both the enable and the first radio. With enable 1 and useRadio 1 they
// grey, but the radios are enabled again afterwards, so the user can still switch back.
void CQL2WiegandView::ApplyEnables(int enable) {
    m_enabled = enable != 0;
    const bool on = m_enabled && m_logic.Controls().useRadio == 0;
    EnableFormControls(this, on ? 1 : 0, m_rightButtons);
    m_use->setEnabled(m_enabled);
    m_notUse->setEnabled(m_enabled);
    if (CConfigForm::CanManage()) {
        // The row comes first: in Qt a button inside a disabled parent stays disabled whatever its
        // own setting.
        ApplyButton()->parentWidget()->setEnabled(m_enabled); // the row holding the four buttons
        for (QPushButton* button :
             {ReadAgainButton(), ApplyButton(), ApplyOthersButton(), DefaultsButton()}) {
            button->setEnabled(m_enabled);
        }
    }
    m_format.fields->setEnabled(on && m_logic.Controls().fieldComboEnabled);
}

void CQL2WiegandView::ToControls() {
    const QL2WiegandControls& c = m_logic.Controls();
    if (c.useRadio < 0) {
        // Neither checked: the group lets go of its one choice for the moment.
        QButtonGroup* group = m_use->group();
        group->setExclusive(false);
        m_use->setChecked(false);
        m_notUse->setChecked(false);
        group->setExclusive(true);
    } else {
        (c.useRadio == 0 ? m_use : m_notUse)->setChecked(true);
    }
    ShowWiegandFormat(c.page, m_format);
    // Runs again with the remembered state, because useRadio or fieldComboEnabled may differ from
    // the last time.
    ApplyEnables(m_enabled ? 1 : 0);
}

void InstallQL2WiegandView() {
    RegisterQL2Tab(kQL2WiegandTab, [](QWidget* parent) { return new CQL2WiegandView(parent); });
}
