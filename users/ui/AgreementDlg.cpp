/*
 * Runs two modal dialogs over a consent form object: one shows the finished text and returns agree
 * or cancel, the other edits the form's values beside a preview. Each dialog owns its form, which
 * loads the values and composes the text; the dialog only puts that text in a read-only view. In
 * the editor a change in an edit is copied back to the form and the preview is composed anew. The
 * editor is opened through a hook in the template options, so InstallAgreementDialogs() has to run
 * before that hook is used.
 */
#include "users/ui/AgreementDlg.h"

#include "core/StringTable.h"
#include "core/app/TemplateOptions.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsConsentCaption = 64500; // "바이오정보 수집 동의서"
constexpr int kIdsAgree = 64501;          // "동의"
constexpr int kIdsCancel = 64502;         // "취소"
constexpr int kIdsEditorCaption = 64503;  // "바이오 정보 수집 동의서"
constexpr int kIdsSaveAndSend = 64504;    // "저장 후 장치에 전송"
constexpr int kIdsClose = 64505;          // "닫기"
constexpr int kIdsFirstLabel = 64506;     // nine labels, order of AgreementValues
constexpr int kIdsInfoGroup = 64515;      // "수집 정보"
constexpr int kIdsManagerGroup = 64516;   // "관리 책임자"

// Control ids of the nine edits, order of AgreementValues.
constexpr int kAgreementEditIds[AgreementValues::kCount] = {1126, 1139, 1033, 1034, 1014,
                                                            1015, 1127, 1128, 1129};

// The text with the line ends an edit control shows.
QString ForDisplay(const QString& text) {
    // Works on a copy, so the form's own text keeps its CR LF pairs: "a\r\nb" is shown as "a\nb",
    // and a lone LF stays as it is.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

QPlainTextEdit* MakeTextView(QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setObjectName(QStringLiteral("1022"));
    view->setReadOnly(true);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    return view;
}

} // namespace

CAgreementDlg::CAgreementDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsConsentCaption));
    m_text = MakeTextView(this);
    auto* agree = new QPushButton(LoadString(kIdsAgree), this);
    agree->setObjectName(QStringLiteral("1"));
    agree->setDefault(true);
    auto* cancel = new QPushButton(LoadString(kIdsCancel), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(agree);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text, 1);
    layout->addLayout(buttons);
    resize(520, 560);
    connect(agree, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CAgreementDlg::ComposeText() {
    m_text->setPlainText(ForDisplay(m_form.ComposeText()));
}

bool CAgreementDlg::Prepare() {
    // The check below looks at the loaded values, so loading comes first. On false the view has
    // not been filled.
    m_form.LoadAgreementOptions();
    if (!AgreementCanBeShown(m_form.m_values)) {
        return false;
    }
    ComposeText();
    return true;
}

int CAgreementDlg::DoModal() {
    // A failed preparation gives the same result as a refusal, so a caller cannot tell the two
    // apart.
    if (!Prepare()) {
        return IDCANCEL;
    }
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

CAgreementEditDlg::CAgreementEditDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsEditorCaption));
    auto* info = new QGroupBox(LoadString(kIdsInfoGroup), this);
    auto* infoForm = new QFormLayout(info);
    auto* manager = new QGroupBox(LoadString(kIdsManagerGroup), this);
    auto* managerForm = new QFormLayout(manager);
    for (int k = 0; k < AgreementValues::kCount; ++k) {
        // Values 0 to 5 belong to the manager group and 6 to 8 to the info group, though the info
        // group stands above on screen. For k = 7 the edit is 1128, its label is 64513 and it goes
        // into the info group.
        const bool isInfo = k >= 6;
        auto* edit = new QLineEdit(isInfo ? info : manager);
        edit->setObjectName(QString::number(kAgreementEditIds[k]));
        edit->setMaxLength(255);
        m_edits[size_t(k)] = edit;
        (isInfo ? infoForm : managerForm)->addRow(LoadString(kIdsFirstLabel + k), edit);
        connect(edit, &QLineEdit::textChanged, this, &CAgreementEditDlg::OnEditChanged);
    }
    m_preview = MakeTextView(this);
    m_send = new QPushButton(LoadString(kIdsSaveAndSend), this);
    m_send->setObjectName(QStringLiteral("1051"));
    m_close = new QPushButton(LoadString(kIdsClose), this);
    m_close->setObjectName(QStringLiteral("2"));
    // Push buttons in a dialog are auto-default, so Enter in an edit would press one. With this
    // off, Enter neither saves and sends nor closes.
    m_send->setAutoDefault(false);
    m_close->setAutoDefault(false);

    auto* fields = new QVBoxLayout;
    fields->addWidget(info);
    fields->addWidget(manager);
    fields->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(fields, 0);
    body->addWidget(m_preview, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_send);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);
    resize(900, 560);

    connect(m_send, &QPushButton::clicked, this, &CAgreementEditDlg::OnSaveAndSend);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    // Comes last because it writes into the edits and the preview made above.
    LoadAgreementOptions();
}

int CAgreementEditDlg::LoadAgreementOptions() {
    const int result = m_form.LoadAgreementOptions();
    // setText() emits textChanged. Without the flag the first filled edit would make
    // OnEditChanged() copy all the edits back, and those still unfilled would overwrite the values
    // just loaded.
    m_filling = true;
    for (int k = 0; k < AgreementValues::kCount; ++k) {
        m_edits[size_t(k)]->setText(m_form.m_values.At(k));
    }
    m_filling = false;
    ComposeText();
    return result;
}

void CAgreementEditDlg::ComposeText() {
    m_preview->setPlainText(ForDisplay(m_form.ComposeText()));
}

void CAgreementEditDlg::OnEditChanged() {
    if (m_filling) {
        return;
    }
    // Copies all the edits, whichever one changed, so the form matches the screen before the text
    // is composed.
    for (int k = 0; k < AgreementValues::kCount; ++k) {
        m_form.m_values.At(k) = m_edits[size_t(k)]->text();
    }
    ComposeText();
}

void CAgreementEditDlg::OnSaveAndSend() {
    // Takes the edits over once more, so what is saved is what the user sees. If the form then
    // reports failure, the dialog stays open with the input kept.
    OnEditChanged();
    if (m_form.OnSaveAndSend()) {
        accept();
    }
}

int CAgreementEditDlg::DoModal() {
    return exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

int RunAgreementDialog(QWidget* parent) {
    CAgreementDlg dialog(parent);
    return dialog.DoModal();
}

void InstallAgreementDialogs() {
    TemplateOptions().AgreementEditDialog = [] {
        // Built anew for each call, so the editor loads the stored values each time it opens.
        CAgreementEditDlg dialog(QApplication::activeWindow());
        return dialog.DoModal();
    };
}
