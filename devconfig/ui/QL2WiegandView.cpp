#include "devconfig/ui/QL2WiegandView.h"

#include "core/StringTable.h"
#include "devconfig/ui/QL2InfoView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

QLineEdit* QL2WiegandReadOnly(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(true);
    return edit;
}

QPushButton* QL2WiegandButton(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    return button;
}

} // namespace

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

    auto* group = new QGroupBox(LoadString(48641), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(LoadString(48642), group), 0, 0);
    grid->addWidget(QL2WiegandReadOnly(group, 1401), 0, 1);
    m_change = QL2WiegandButton(group, 343, 48643);
    m_import = QL2WiegandButton(group, 381, 48644);
    m_export = QL2WiegandButton(group, 380, 48645);
    // The file buttons have no function on a reader.
    m_import->hide();
    m_export->hide();
    auto* formatButtons = new QHBoxLayout;
    formatButtons->addWidget(m_change);
    formatButtons->addWidget(m_import);
    formatButtons->addWidget(m_export);
    formatButtons->addStretch(1);
    grid->addLayout(formatButtons, 0, 2, 1, 2);

    m_bitMap = new QPlainTextEdit(group);
    m_bitMap->setObjectName(QStringLiteral("ctl166"));
    m_bitMap->setReadOnly(true);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(22);
    m_bitMap->setFont(fixed);
    m_bitMap->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_bitMap->setFixedHeight(80);
    grid->addWidget(m_bitMap, 1, 0, 1, 4);

    grid->addWidget(new QLabel(LoadString(48646), group), 2, 0);
    grid->addWidget(QL2WiegandReadOnly(group, 154), 2, 1);
    grid->addWidget(new QLabel(LoadString(48647), group), 2, 2);
    grid->addWidget(QL2WiegandReadOnly(group, 156), 2, 3);
    grid->addWidget(new QLabel(LoadString(48648), group), 3, 0, 1, 4);
    grid->addWidget(new QLabel(LoadString(48649), group), 4, 0);
    grid->addWidget(QL2WiegandReadOnly(group, 149), 4, 1);
    grid->addWidget(new QLabel(LoadString(48650), group), 5, 0);
    m_fields = new QComboBox(group);
    m_fields->setObjectName(QStringLiteral("ctl242"));
    grid->addWidget(m_fields, 5, 1);
    grid->addWidget(QL2WiegandReadOnly(group, 243), 5, 2);
    top->addWidget(group);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    // This form's read-again button is 1031.
    ReadAgainButton()->setObjectName(QStringLiteral("ctl1031"));
    m_rightButtons = {m_change, m_import, m_export};

    connect(useGroup, &QButtonGroup::idClicked, this, [this](int id) { m_logic.OnWiegandUseChanged(id); });
    connect(m_change, &QPushButton::clicked, this, [this] { m_logic.OnChangeFormat(); });
    connect(m_fields, &QComboBox::activated, this, [this](int index) { m_logic.OnFieldChosen(index); });
    m_logic.onEnable = [this](int enable) { ApplyEnables(enable); };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.runWizard = [this](uint8_t* record) {
        m_sheet.SetFormat(record);
        return m_sheet.DoModal();
    };
    ToControls();
    ApplyEnables(0);
}

QLineEdit* CQL2WiegandView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CQL2WiegandView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

void CQL2WiegandView::ApplyEnables(int enable) {
    m_enabled = enable != 0;
    const bool on = m_enabled && m_logic.Controls().useRadio == 0;
    EnableFormControls(this, on ? 1 : 0, m_rightButtons);
    m_use->setEnabled(m_enabled);
    m_notUse->setEnabled(m_enabled);
    if (CConfigForm::CanManage()) {
        ApplyButton()->parentWidget()->setEnabled(m_enabled); // the row holding the four buttons
        for (QPushButton* button :
             {ReadAgainButton(), ApplyButton(), ApplyOthersButton(), DefaultsButton()}) {
            button->setEnabled(m_enabled);
        }
    }
    m_fields->setEnabled(on && m_logic.Controls().fieldComboEnabled);
}

void CQL2WiegandView::ToControls() {
    const QL2WiegandControls& c = m_logic.Controls();
    (c.useRadio == 0 ? m_use : m_notUse)->setChecked(true);
    const WiegandPageControls& p = c.page;
    Edit(1401)->setText(p.formatName);
    m_bitMap->setPlainText(QString(p.bitMap).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Edit(154)->setText(QString::number(p.totalBits));
    Edit(156)->setText(QString::number(p.idBits));
    Edit(149)->setText(p.facilityCode);
    m_fields->clear();
    m_fields->addItems(p.fields);
    m_fields->setCurrentIndex(p.fieldIndex);
    Edit(243)->setText(p.fieldValue);
    ApplyEnables(m_enabled ? 1 : 0);
}

void InstallQL2WiegandView() {
    RegisterQL2Tab(kQL2WiegandTab, [](QWidget* parent) { return new CQL2WiegandView(parent); });
}
