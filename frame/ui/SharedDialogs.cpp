/*
 * Puts up small dialogs that exchange data through public members: the caller sets a name, a
 * message or a rectangle, runs the dialog, then reads the result code and the name or list. Each
 * showEvent copies the members into the controls or the window's place, so they must be set before
 * showing. Buttons, Enter and Escape all end in done with the dialog's own codes. The two
 * many-items questions share one base class and differ in texts and in the function that turns a
 * button id into a result.
 */
#include "frame/ui/SharedDialogs.h"

#include "core/StringTable.h"
#include "frame/SharedDialogRules.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsRenameCaption = 64020;
constexpr int kIdsRenameGroup = 64021;
constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;

constexpr int kIdsConfirmAllCaption = 64030;
// Entry i is the text of kButtonOrder[i], so both arrays must keep the same order: 64033, at index
// 2, labels kButtonNoToAll.
constexpr int kConfirmAllTexts[5] = {64031, 64032, 64033, 64034, 64035};
constexpr int kIdsOverwriteCaption = 64040;
constexpr int kOverwriteTexts[5] = {64041, 64042, 64043, 64044, 64045};

// The buttons of the many-items questions, left to right.
constexpr int kButtonOrder[5] = {kButtonYesToAll, kButtonYes, kButtonNoToAll, kButtonNo, kButtonCancel};

constexpr int kRenameOk = 1;
// Cancel is 2 and not QDialog's 0 for rejected, so callers must compare with 1; a test for nonzero
// would take Cancel for OK.
constexpr int kRenameCancel = 2;
constexpr int kListOk = 1;
constexpr int kListCancel = 2;

} // namespace

CRenameDlg::CRenameDlg(QWidget* parent) : CThemedDialog(parent) {
    setSizeGripEnabled(false);
    setWindowTitle(LoadString(kIdsRenameCaption));
    m_group = new QGroupBox(LoadString(kIdsRenameGroup), this);
    m_group->setObjectName(QStringLiteral("322"));
    m_edit = new QLineEdit(m_group);
    m_edit->setObjectName(QStringLiteral("321"));
    // The limit also cuts text set by setText, so a longer m_strName is shown shortened and comes
    // back shortened after OK.
    m_edit->setMaxLength(kMaxNameLength);
    m_edit->setMinimumWidth(240);
    auto* groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_edit);

    m_ok = new QPushButton(LoadString(kIdsOk), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(LoadString(kIdsCancel), this);
    m_cancel->setObjectName(QStringLiteral("2"));
    connect(m_ok, &QPushButton::clicked, this, &CRenameDlg::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CRenameDlg::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addLayout(buttons);
}

// The edit is filled anew from m_strName at each show, so text dropped by an earlier Cancel does
// not reappear.
void CRenameDlg::showEvent(QShowEvent* event) {
    m_edit->setText(m_strName);
    m_edit->selectAll();
    m_edit->setFocus();
    CThemedDialog::showEvent(event);
}

// An empty name is not refused: it ends with 1 too, and the caller has to check for it. The dialog
// writes m_strName only here, so Cancel leaves the caller's name as it was.
void CRenameDlg::accept() {
    m_strName = TrimSpaces(m_edit->text());
    m_edit->setText(m_strName);
    done(kRenameOk);
}

void CRenameDlg::reject() {
    done(kRenameCancel);
}

// ---------------------------------------------------------------------------------------------

CManyItemsQuestionDlg::CManyItemsQuestionDlg(QWidget* parent, int captionId, const int (&buttonTextIds)[5],
                                             int (*resultOf)(int button))
    : CThemedDialog(parent), m_resultOf(resultOf) {
    setSizeGripEnabled(false);
    setWindowTitle(LoadString(captionId));
    m_message = new QPlainTextEdit(this);
    m_message->setObjectName(QStringLiteral("1223"));
    m_message->setReadOnly(true);
    // The message is for reading only: it never holds the focus, so it never shows a caret, and
    // the mouse over it keeps the arrow.
    m_message->setFocusPolicy(Qt::NoFocus);
    // This has to follow setReadOnly, which sets the interaction flags itself and would bring
    // mouse selection back.
    m_message->setTextInteractionFlags(Qt::NoTextInteraction);
    m_message->viewport()->setCursor(Qt::ArrowCursor);
    m_message->setMinimumSize(380, 80);
    m_message->setMaximumHeight(110);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int i = 0; i < 5; ++i) {
        const int id = kButtonOrder[i];
        auto* button = new QPushButton(LoadString(buttonTextIds[i]), this);
        button->setObjectName(QString::number(id));
        connect(button, &QPushButton::clicked, this, [this, id] { done(m_resultOf(id)); });
        buttons->addWidget(button);
        m_buttons[id] = button;
    }
    // Enter answers for one item only. With no default set, QDialog would pick the first button in
    // tab order, here the one for kButtonYesToAll.
    m_buttons[kButtonYes]->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
}

// An unknown id gives null; find is used because operator[] would add an empty entry to the map.
QPushButton* CManyItemsQuestionDlg::Button(int id) const {
    const auto button = m_buttons.find(id);
    return button == m_buttons.end() ? nullptr : button->second;
}

void CManyItemsQuestionDlg::showEvent(QShowEvent* event) {
    m_message->setPlainText(m_strMessage);
    CThemedDialog::showEvent(event);
}

// Escape arrives here and gets the same result as a click on the cancel button.
void CManyItemsQuestionDlg::reject() {
    done(m_resultOf(kButtonCancel));
}

CConfirmAllDlg::CConfirmAllDlg(QWidget* parent)
    : CManyItemsQuestionDlg(parent, kIdsConfirmAllCaption, kConfirmAllTexts, ConfirmAllResultOf) {}

CTemplateOverwriteDlg::CTemplateOverwriteDlg(QWidget* parent)
    : CManyItemsQuestionDlg(parent, kIdsOverwriteCaption, kOverwriteTexts, TemplateOverwriteResultOf) {}

// ---------------------------------------------------------------------------------------------

CPopupListDlg::CPopupListDlg(QWidget* parent) : CThemedDialog(parent) {
    // setWindowFlags replaces all flags, so Qt::Dialog is named again; without it a dialog with a
    // parent would become a plain child widget inside that parent.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setSizeGripEnabled(false);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("1184"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    // Enter on an entry (or a double click) takes it.
    connect(m_list, &QListWidget::activated, this, &CPopupListDlg::accept);
}

void CPopupListDlg::showEvent(QShowEvent* event) {
    // The right and bottom edges are exclusive: left 100 and right 300 give a width of 200,
    // covering x from 100 to 299.
    setGeometry(m_nLeft, m_nTop, m_nRight - m_nLeft, m_nBottom - m_nTop);
    CThemedDialog::showEvent(event);
    repaint();
}

void CPopupListDlg::accept() {
    done(kListOk);
}

void CPopupListDlg::reject() {
    done(kListCancel);
}
