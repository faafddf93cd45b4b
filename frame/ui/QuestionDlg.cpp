/*
 * Asks a yes/no question with a check box and makes that dialog the program's question handler.
 * The caller fills the public fields, showEvent copies them into the controls, and done copies the
 * tick back before the dialog closes.
 */
#include "frame/ui/QuestionDlg.h"

#include "core/StringTable.h"
#include "frame/SharedDialogRules.h"
#include "frame/ui/PopupDialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsYes = 64010;
constexpr int kIdsNo = 64011;
constexpr int kAnswerYes = 1;
constexpr int kAnswerNo = 2;

} // namespace

CQuestionDlg::CQuestionDlg(QWidget* parent) : CThemedDialog(parent) {
    setSizeGripEnabled(false);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("1604"));
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(280);
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("1016"));
    m_yes = new QPushButton(LoadString(kIdsYes), this);
    m_yes->setObjectName(QStringLiteral("1"));
    m_yes->setDefault(true);
    m_no = new QPushButton(LoadString(kIdsNo), this);
    m_no->setObjectName(QStringLiteral("2"));
    connect(m_yes, &QPushButton::clicked, this, [this] { done(kAnswerYes); });
    connect(m_no, &QPushButton::clicked, this, [this] { done(kAnswerNo); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addSpacing(6);
    layout->addWidget(m_check);
    layout->addLayout(buttons);
}

// Fills the controls at each showing, so fields set after that have no effect on the open dialog.
// The size is adjusted last because it depends on the texts.
void CQuestionDlg::showEvent(QShowEvent* event) {
    m_check->setText(m_strCheckText);
    m_check->setChecked(m_bDontAskAgain != 0);
    m_message->setText(m_strMessage);
    setWindowTitle(m_strCaption.isEmpty() ? ProductCaption() : m_strCaption);
    adjustSize();
    CThemedDialog::showEvent(event);
}

// Both buttons and reject() end here, so the tick is read back whichever way the dialog closes.
void CQuestionDlg::done(int result) {
    m_strAnswer = m_message->text();
    m_bDontAskAgain = m_check->isChecked() ? 1 : 0;
    CThemedDialog::done(result);
}

void CQuestionDlg::reject() {
    // Gives 2 as the "no" button does, not QDialog's own 0 for a rejected dialog.
    done(kAnswerNo);
}

void InstallQuestionDialog(QWidget* parent) {
    // Turns null if the parent is destroyed before a question comes; the dialog then opens without
    // a parent.
    QPointer<QWidget> owner(parent);
    SetQuestionHandler([owner](CQuestionRequest& question) {
        CQuestionDlg dialog(owner.data());
        dialog.m_strMessage = question.message;
        dialog.m_strCheckText = question.checkText;
        dialog.m_strCaption = question.caption;
        dialog.m_bDontAskAgain = question.dontAskAgain;
        const int answer = dialog.exec();
        // Handed back for either answer, so a tick also counts with "no".
        question.dontAskAgain = dialog.m_bDontAskAgain;
        return answer;
    });
}
