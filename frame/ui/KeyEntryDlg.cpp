/*
 * Builds a small themed dialog with one entry line, read either as a password or as a decimal key,
 * as keyMode says at construction. OK runs accept(), which in key mode checks and trims the entry,
 * then moves it from the field to m_text, where Text() reads it. The destructor wipes that member.
 */
#include "frame/ui/KeyEntryDlg.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "frame/DeviceLocking.h"

#include "cards/format/SiteKey.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kTitle = 68700;
constexpr int kOkText = 68701;
constexpr int kCancelText = 68702;
constexpr int kMaxLength = 255;
constexpr int kInvalidKeyId = 2068; // "사이트키가 올바르지 않습니다"
} // namespace

CKeyEntryDlg::CKeyEntryDlg(const QString& caption, bool keyMode, QWidget* parent)
    : CThemedDialog(parent), m_keyMode(keyMode) {
    setWindowTitle(LoadString(kTitle));
    m_caption = new QLabel(caption, this);
    m_caption->setWordWrap(true);
    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("1285"));
    m_entry->setMaxLength(kMaxLength);
    if (!keyMode) {
        m_entry->setEchoMode(QLineEdit::Password);
    }
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(kOkText), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(LoadString(kCancelText), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &CKeyEntryDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CKeyEntryDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_caption);
    layout->addWidget(m_entry);
    layout->addWidget(buttons);
    resize(360, 130);
}

CKeyEntryDlg::~CKeyEntryDlg() {
    WipeText(m_text);
}

void CKeyEntryDlg::accept() {
    // An empty key skips the parser, as it gets its default value further down.
    if (m_keyMode && !m_entry->text().isEmpty()) {
        // A key is a whole number (blanks around aside): anything else stays in the field, refused.
        if (!SiteKeyValueFromDecimal(m_entry->text().toStdString())) {
            ShowStatusMessageById(kInvalidKeyId, 2000);
            m_entry->setFocus();
            m_entry->selectAll();
            return;
        }
        // Trimmed only after the check has passed: " 42 " is returned as "42".
        m_entry->setText(m_entry->text().trimmed());
    }
    m_text = m_entry->text();
    // Emptied once m_text holds the entry, so the widget no longer keeps it.
    m_entry->clear();
    if (m_keyMode && m_text.isEmpty()) {
        // 2^48 - 1, the largest value 48 bits can hold.
        m_text = QStringLiteral("281474976710655");
    }
    CThemedDialog::accept();
}
