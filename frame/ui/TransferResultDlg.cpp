/*
 * Shows a block of collected text in an edit box above an OK button. The caller sets m_strResult
 * after construction, and the show event moves it into the box.
 */
#include "frame/ui/TransferResultDlg.h"

#include "core/StringTable.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {
constexpr int kCaption = 67520;
constexpr int kOkText = 64022;
} // namespace

CTransferResultDlg::CTransferResultDlg(QWidget* parent) : CThemedDialog(parent) {
    setWindowTitle(LoadString(kCaption));
    m_edit = new QTextEdit(this);
    m_edit->setObjectName(QStringLiteral("1039"));
    m_edit->setAcceptRichText(false);
    m_ok = new QPushButton(LoadString(kOkText), this);
    m_ok->setDefault(true);
    connect(m_ok, &QPushButton::clicked, this, &CTransferResultDlg::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_edit, 1);
    layout->addLayout(buttons);
    resize(420, 300);
}

// The constructor runs before m_strResult can be set, so the text is taken here. With an empty
// result the box is left as built.
void CTransferResultDlg::showEvent(QShowEvent* event) {
    if (!m_strResult.isEmpty()) {
        m_edit->setPlainText(m_strResult);
        m_edit->setReadOnly(true);
    }
    CThemedDialog::showEvent(event);
}
