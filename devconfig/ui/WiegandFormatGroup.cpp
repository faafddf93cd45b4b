/*
 * Builds the read-only view of a Wiegand format and fills it from a page's values.
 * BuildWiegandFormatGroup() creates the controls once and returns plain pointers to them; Qt's
 * parent chain owns the widgets, so the pointers are good only as long as the page lives.
 * ShowWiegandFormat() may then be called as often as the values change, since it replaces
 * everything it shows. Neither function connects a signal: reacting to the buttons and the field
 * list is left to the caller.
 */
#include "devconfig/ui/WiegandFormatGroup.h"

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

namespace {

QLineEdit* WiegandFormatReadOnly(QWidget* parent, int id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(true);
    return edit;
}

QPushButton* WiegandFormatButton(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    return button;
}

} // namespace

// Lays the controls out in a grid of four columns; the bit map and the legend span all four. Each
// control is a child of the group, and the group a child of the page.
WiegandFormatWidgets BuildWiegandFormatGroup(QWidget* page) {
    WiegandFormatWidgets w;
    w.group = new QGroupBox(LoadString(48641), page);
    auto* grid = new QGridLayout(w.group);
    grid->addWidget(new QLabel(LoadString(48642), w.group), 0, 0);
    w.name = WiegandFormatReadOnly(w.group, 1401);
    grid->addWidget(w.name, 0, 1);
    w.change = WiegandFormatButton(w.group, 343, 48643);
    w.import = WiegandFormatButton(w.group, 381, 48644);
    w.exportFile = WiegandFormatButton(w.group, 380, 48645);
    // The file buttons have no function on these pages.
    w.import->hide();
    w.exportFile->hide();
    auto* formatButtons = new QHBoxLayout;
    formatButtons->addWidget(w.change);
    formatButtons->addWidget(w.import);
    formatButtons->addWidget(w.exportFile);
    formatButtons->addStretch(1);
    grid->addLayout(formatButtons, 0, 2, 1, 2);

    w.bitMap = new QPlainTextEdit(w.group);
    w.bitMap->setObjectName(QStringLiteral("ctl166"));
    w.bitMap->setReadOnly(true);
    // The bit map is text whose columns must line up from one line to the next, hence the
    // fixed-pitch font here and the switched-off line wrap below.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(22);
    w.bitMap->setFont(fixed);
    w.bitMap->setLineWrapMode(QPlainTextEdit::NoWrap);
    w.bitMap->setFixedHeight(80);
    grid->addWidget(w.bitMap, 1, 0, 1, 4);

    grid->addWidget(new QLabel(LoadString(48646), w.group), 2, 0);
    w.totalBits = WiegandFormatReadOnly(w.group, 154);
    grid->addWidget(w.totalBits, 2, 1);
    grid->addWidget(new QLabel(LoadString(48647), w.group), 2, 2);
    w.idBits = WiegandFormatReadOnly(w.group, 156);
    grid->addWidget(w.idBits, 2, 3);
    grid->addWidget(new QLabel(LoadString(48648), w.group), 3, 0, 1, 4);
    grid->addWidget(new QLabel(LoadString(48649), w.group), 4, 0);
    w.facility = WiegandFormatReadOnly(w.group, 149);
    grid->addWidget(w.facility, 4, 1);
    grid->addWidget(new QLabel(LoadString(48650), w.group), 5, 0);
    w.fields = new QComboBox(w.group);
    w.fields->setObjectName(QStringLiteral("ctl242"));
    grid->addWidget(w.fields, 5, 1);
    w.fieldValue = WiegandFormatReadOnly(w.group, 243);
    grid->addWidget(w.fieldValue, 5, 2);
    return w;
}

// The bit map arrives with CRLF line ends and is cut down to LF for the text control. The
// replacement works on a copy, so the page's values stay untouched.
void ShowWiegandFormat(const WiegandPageControls& c, const WiegandFormatWidgets& w) {
    w.name->setText(c.formatName);
    w.bitMap->setPlainText(QString(c.bitMap).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    w.totalBits->setText(QString::number(c.totalBits));
    w.idBits->setText(QString::number(c.idBits));
    w.facility->setText(c.facilityCode);
    // Clearing first keeps the entries from piling up over repeated calls. The choice is set last
    // because filling an empty combo box selects its first entry. These steps can emit
    // currentIndexChanged, so a page that listens to the list must expect it here.
    w.fields->clear();
    w.fields->addItems(c.fields);
    w.fields->setCurrentIndex(c.fieldIndex);
    w.fieldValue->setText(c.fieldValue);
}
