#include "devconfig/ui/WiegandView.h"

#include "core/StringTable.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLineEdit* WiegandViewReadOnly(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(true);
    return edit;
}

QPushButton* WiegandViewButton(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    return button;
}

} // namespace

CTalonisWiegandView::CTalonisWiegandView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisWiegandView"));
    auto* top = new QVBoxLayout(this);
    auto* group = new QGroupBox(LoadString(48641), this);
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(LoadString(48642), group), 0, 0);
    grid->addWidget(WiegandViewReadOnly(group, 1401), 0, 1);
    m_change = WiegandViewButton(group, 343, 48643);
    m_import = WiegandViewButton(group, 381, 48644);
    m_export = WiegandViewButton(group, 380, 48645);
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
    grid->addWidget(WiegandViewReadOnly(group, 154), 2, 1);
    grid->addWidget(new QLabel(LoadString(48647), group), 2, 2);
    grid->addWidget(WiegandViewReadOnly(group, 156), 2, 3);
    grid->addWidget(new QLabel(LoadString(48648), group), 3, 0, 1, 4);
    grid->addWidget(new QLabel(LoadString(48649), group), 4, 0);
    grid->addWidget(WiegandViewReadOnly(group, 149), 4, 1);
    grid->addWidget(new QLabel(LoadString(48650), group), 5, 0);
    m_fields = new QComboBox(group);
    m_fields->setObjectName(QStringLiteral("ctl242"));
    grid->addWidget(m_fields, 5, 1);
    grid->addWidget(WiegandViewReadOnly(group, 243), 5, 2);
    top->addWidget(group);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    // This form's read-again button is 1031.
    ReadAgainButton()->setObjectName(QStringLiteral("ctl1031"));
    m_rightButtons = {m_change, m_import, m_export};

    connect(m_change, &QPushButton::clicked, this, [this] { m_logic.OnChangeFormat(); });
    connect(m_fields, &QComboBox::activated, this, [this](int index) { m_logic.OnFieldSelect(index); });
    m_logic.onEnable = [this](int enable) { EnableAll(enable); };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.runWizard = [this](uint8_t* block) {
        m_sheet.SetFormat(block);
        return m_sheet.DoModal();
    };
    EnableAll(0);
}

QLineEdit* CTalonisWiegandView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CTalonisWiegandView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

void CTalonisWiegandView::ToControls() {
    const WiegandPageControls& c = m_logic.Controls();
    Edit(1401)->setText(c.formatName);
    m_bitMap->setPlainText(QString(c.bitMap).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    Edit(154)->setText(QString::number(c.totalBits));
    Edit(156)->setText(QString::number(c.idBits));
    Edit(149)->setText(c.facilityCode);
    m_fields->clear();
    m_fields->addItems(c.fields);
    m_fields->setCurrentIndex(c.fieldIndex);
    m_fields->setEnabled(!c.fields.isEmpty());
    Edit(243)->setText(c.fieldValue);
}

void InstallTalonisWiegandView() {
    RegisterTalonisTab(6, [](QWidget* parent) { return new CTalonisWiegandView(parent); });
}
