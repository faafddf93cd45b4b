/*
 * Asks for the current site key and, if wanted, a new one, and turns the typed texts into a
 * CardInfoSiteKeyAnswer. accept checks the fields in order through CardInfoKeyValue; a refusal
 * shows a message, moves the focus to the field at fault and keeps the dialog open.
 */
#include "CardInfoKeyPrompt.h"

#include "core/StringTable.h"
#include "core/Utilities.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

std::optional<std::uint64_t> CardInfoKeyValue(const QString& text) {
    if (text.isEmpty()) {
        return kSiteKeyMax;
    }
    int i = 0;
    bool negative = false;
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    std::uint64_t value = 0;
    // isDigit also accepts decimal digits of other scripts, for which subtracting '0' gives no
    // digit value; the limit of 128 leaves only 0-9.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i].unicode() - '0');
        // Checked per digit, so a long text cannot overflow the 64-bit value.
        if (value > kSiteKeyMax) {
            return std::nullopt;
        }
    }
    // "-0" counts as 0, "-5" is refused.
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

CCardInfoKeyPrompt::CCardInfoKeyPrompt(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(49150));
    auto* form = new QFormLayout(this);
    const auto keyField = [this] {
        auto* edit = new QLineEdit(this);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(255);
        return edit;
    };
    m_current = keyField();
    m_change = new QCheckBox(LoadString(49152), this);
    m_new = keyField();
    m_confirm = keyField();
    m_new->setEnabled(false);
    m_confirm->setEnabled(false);
    form->addRow(LoadString(49151), m_current);
    form->addRow(m_change);
    form->addRow(LoadString(49153), m_new);
    form->addRow(LoadString(49154), m_confirm);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_change, &QCheckBox::toggled, this, [this](bool on) {
        m_new->setEnabled(on);
        m_confirm->setEnabled(on);
    });
}

CCardInfoKeyPrompt::~CCardInfoKeyPrompt() {
    m_answer = {};
}

void CCardInfoKeyPrompt::accept() {
    const auto refuse = [](QLineEdit* field, int message) {
        ShowStatusMessageById(message, 2000);
        field->setFocus();
    };
    const auto current = CardInfoKeyValue(m_current->text());
    if (!current) {
        refuse(m_current, 49155);
        return;
    }
    // Drops what an earlier, refused attempt had stored, so change is false unless set below.
    m_answer = {};
    m_answer.current = *current;
    if (m_change->isChecked()) {
        const auto newKey = CardInfoKeyValue(m_new->text());
        if (!newKey) {
            refuse(m_new, 49155);
            return;
        }
        // Compares the texts, not the values: "007" and "7" do not match.
        if (m_new->text().compare(m_confirm->text(), Qt::CaseInsensitive) != 0) {
            refuse(m_confirm, 49156);
            return;
        }
        m_answer.newKey = *newKey;
        m_answer.change = true;
    }
    // Reached only on success; after a refusal the typed texts stay for correction.
    m_current->clear();
    m_new->clear();
    m_confirm->clear();
    QDialog::accept();
}
