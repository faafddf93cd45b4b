/*
 * Offers two card formats as radio buttons with OK and Cancel; the caller runs it modally and
 * reads the choice as 0 or 1 once it is accepted.
 */
#include "cards/ui/MifareFormatDlg.h"

#include "core/StringTable.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Just 1 preselects the terminal format; other values, such as 2, fall back to the reader format.
CMifareFormatDlg::CMifareFormatDlg(int choice, QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(48905));
    auto* box = new QVBoxLayout(this);
    box->addWidget(new QLabel(LoadString(48906), this));
    m_reader = new QRadioButton(LoadString(48907), this);
    m_reader->setObjectName(QStringLiteral("ctl1629"));
    m_terminal = new QRadioButton(LoadString(48908), this);
    m_terminal->setObjectName(QStringLiteral("ctl1630"));
    box->addWidget(m_reader);
    box->addWidget(m_terminal);
    (choice == 1 ? m_terminal : m_reader)->setChecked(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(LoadString(48909));
    buttons->button(QDialogButtonBox::Cancel)->setText(LoadString(48910));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    box->addWidget(buttons);
}

// Sibling radio buttons exclude each other in Qt, so testing one of them settles the answer.
int CMifareFormatDlg::Choice() const {
    return m_terminal->isChecked() ? 1 : 0;
}
