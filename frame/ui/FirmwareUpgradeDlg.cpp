/*
 * Shows the state of a firmware upgrade and passes the user's choices to CFirmwareUpgradeLogic,
 * which decides what happens. Control runs both ways: buttons call the logic, and the logic calls
 * back through the view methods to set text, progress, buttons and cursor. Work handed over by the
 * logic is queued to the dialog's own thread, and closing by the user is subject to CanClose().
 */
#include "frame/ui/FirmwareUpgradeDlg.h"

#include "core/StringTable.h"
#include "platform/Prompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kTitle = 68730;
constexpr int kChooseText = 68731;
constexpr int kUpgradeText = 68732;
constexpr int kInitialStatus = 68733;
constexpr int kFilter = 68734;
constexpr int kCloseText = 68722;
} // namespace

CFirmwareUpgradeDlg::CFirmwareUpgradeDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kTitle));
    m_file = new QLineEdit(this);
    m_file->setObjectName(QStringLiteral("197"));
    m_file->setReadOnly(true);
    m_choose = new QPushButton(LoadString(kChooseText), this);
    m_choose->setObjectName(QStringLiteral("271"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("272"));
    m_progress->setRange(0, 100);
    m_status = new QLabel(LoadString(kInitialStatus), this);
    m_status->setObjectName(QStringLiteral("273"));
    m_upgrade = new QPushButton(LoadString(kUpgradeText), this);
    m_upgrade->setObjectName(QStringLiteral("1"));
    m_close = new QPushButton(LoadString(kCloseText), this);
    m_close->setObjectName(QStringLiteral("2"));
    // No button takes the Enter key by default, so a stray Enter can't start an upgrade.
    for (QPushButton* b : {m_choose, m_upgrade, m_close}) {
        b->setAutoDefault(false);
    }
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(m_choose);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_upgrade);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(m_progress);
    layout->addWidget(m_status);
    layout->addLayout(buttons);
    resize(440, 160);

    connect(m_choose, &QPushButton::clicked, this, &CFirmwareUpgradeDlg::OnChoose);
    connect(m_upgrade, &QPushButton::clicked, this, [this] { m_logic->Upgrade(); });
    connect(m_close, &QPushButton::clicked, this, &CFirmwareUpgradeDlg::reject);

    // The worker's results come back as queued calls on this dialog; gone with it.
    QPointer<CFirmwareUpgradeDlg> self(this);
    // The view interface is a private base, so the conversion has to be made here, inside the
    // class; make_unique could not do it.
    IFirmwareUpgradeView& view = *this;
    m_logic = std::make_unique<CFirmwareUpgradeLogic>(view, [self](std::function<void()> f) {
        if (self) {
            QMetaObject::invokeMethod(self.data(), std::move(f), Qt::QueuedConnection);
        }
    });
    // Opened last, when the widgets and m_logic both exist, as the view methods need the widgets.
    m_logic->Open();
}

// The logic goes first, while the widgets its view methods use still exist. The override cursor
// belongs to the whole application, so it must not outlive the dialog.
CFirmwareUpgradeDlg::~CFirmwareUpgradeDlg() {
    m_logic.reset();
    SetWaitCursor(false);
}

// Cancelling the file dialog clears an earlier choice too: the field is emptied and the logic gets
// an empty path. Otherwise the field shows the bare file name while the logic gets the full path.
void CFirmwareUpgradeDlg::OnChoose() {
    QString path;
    if (!Prompter().ChooseOpenFile(LoadString(kChooseText), QString(), LoadString(kFilter), path)) {
        path.clear();
    }
    m_file->setText(path.isEmpty() ? QString() : QFileInfo(path).fileName());
    m_logic->ChooseFile(path);
}

// Escape and the Close button both end here, so neither can close the dialog while the logic
// forbids it.
void CFirmwareUpgradeDlg::reject() {
    if (m_logic->CanClose()) {
        QDialog::reject();
    }
}

void CFirmwareUpgradeDlg::closeEvent(QCloseEvent* event) {
    if (!m_logic->CanClose()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CFirmwareUpgradeDlg::SetStatusText(const QString& text) {
    m_status->setText(text);
}

void CFirmwareUpgradeDlg::SetProgress(int percent) {
    m_progress->setValue(percent);
}

void CFirmwareUpgradeDlg::SetButtons(bool choose, bool upgrade, bool close) {
    m_choose->setEnabled(choose);
    m_upgrade->setEnabled(upgrade);
    m_close->setEnabled(close);
}

// Override cursors are stacked, so a repeated call must change nothing: two pushes with one pop
// would leave the wait cursor on.
void CFirmwareUpgradeDlg::SetWaitCursor(bool on) {
    if (on != m_waitCursor) {
        m_waitCursor = on;
        if (on) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        } else {
            QApplication::restoreOverrideCursor();
        }
    }
}

void CFirmwareUpgradeDlg::CloseAfter(int milliseconds) {
    // Calls the base reject() directly, so CanClose() isn't asked. With this as the context, the
    // timer is dropped if the dialog is destroyed first.
    QTimer::singleShot(milliseconds, this, [this] { QDialog::reject(); });
}
