#include "frame/ui/PopupController.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/WalkCancel.h"
#include "frame/TimerSource.h"
#include "frame/ui/PopupDialogs.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

namespace {

constexpr int kHideAfterHideAll = 1000;
constexpr int kHideAfterFullProgress = 2000;

void ApplyOverrideCursor(bool on) {
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

} // namespace

CPopupController::CPopupController(QWidget* frame, ITimerSource& timers,
                                   std::function<void(bool)> applyCursor)
    : m_frame(frame), m_timers(timers),
      m_waitCursor(applyCursor ? std::move(applyCursor) : std::function<void(bool)>(ApplyOverrideCursor)) {
    m_status = new CStatusPopupDlg(frame);
    m_progress = new CProgressPopupDlg(frame);
    m_splash = new CSplashDlg(frame);
    // Escape given to a window the wait blocks is the pop-up's own Escape: the job's cancel. The
    // shortcut hangs on the pop-up, whose input a device step lets through, and works while the
    // pop-up is up with its cancel and not blocked itself (a box over it takes its Escape).
    m_progressEscape = new QShortcut(QKeySequence(Qt::Key_Escape), m_progress);
    m_progressEscape->setContext(Qt::ApplicationShortcut);
    m_progressEscape->setEnabled(false);
    QObject::connect(m_progressEscape, &QShortcut::activated, m_progress, [this] { m_progress->reject(); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        m_focusWatch = QObject::connect(app, &QGuiApplication::focusWindowChanged, m_progress,
                                        [this](QWindow* window) { OnFocusWindowChanged(window); });
    }
}

CPopupController::~CPopupController() {
    QObject::disconnect(m_focusWatch);
    m_waitCursor.End();
    // Pop-ups of a frame go with it; without one they are ours.
    if (m_frame == nullptr) {
        delete m_status;
        delete m_progress;
        delete m_splash;
    }
}

QWidget* CPopupController::Owner() const {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != m_status && modal != m_progress && modal != m_splash) {
        return modal;
    }
    return m_frame;
}

bool CPopupController::AttachToOwner(QWidget* popup) const {
    QWidget* owner = Owner();
    if (owner == nullptr) {
        return false;
    }
    QWindow* ownerWindow = owner->window()->windowHandle();
    if (ownerWindow == nullptr) {
        return false;
    }
    popup->winId(); // its window, to stand over the owner's
    QWindow* window = popup->windowHandle();
    if (window == nullptr || window->transientParent() == ownerWindow) {
        return false;
    }
    // The window system learns whom a window stands over when it is shown: one up already is shown
    // again over its new owner.
    const bool shown = popup->isVisible();
    if (shown) {
        popup->hide();
    }
    window->setTransientParent(ownerWindow);
    if (shown) {
        popup->show();
    }
    return true;
}

void CPopupController::CentreOverOwner(QWidget* popup) const {
    QRect area;
    QWidget* owner = Owner();
    if (owner != nullptr && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (QScreen* screen = QApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    // A hidden window does not know its frame yet: its own size stands in until it is shown.
    const QSize size = popup->isVisible() ? popup->frameGeometry().size() : popup->size();
    popup->move(area.left() + (area.width() - size.width()) / 2,
                area.top() + (area.height() - size.height()) / 2);
}

void CPopupController::ShowStatusMessage(const QString& text, int milliseconds) {
    if (!m_ready) {
        return;
    }
    m_waitCursor.Begin();
    m_status->SetText(text);
    if (!m_statusShown) {
        // A status may be meant to stay until hidden.
        KillDueHides();
        AttachToOwner(m_status);
        CentreOverOwner(m_status);
        m_status->show();
        CentreOverOwner(m_status);
    } else if (AttachToOwner(m_status)) {
        CentreOverOwner(m_status); // a dialog came up meanwhile
    }
    m_status->raise();
    m_status->repaint();
    m_status->TextControl()->setFocus();
    m_statusShown = true;
    if (milliseconds > 0) {
        m_timers.SetTimer(kStatusTimer, milliseconds);
    }
}

void CPopupController::ShowStatusMessageById(int stringId, int milliseconds) {
    ShowStatusMessage(LoadString(stringId), milliseconds);
}

void CPopupController::HidePopups() {
    if (!m_ready) {
        return;
    }
    m_status->hide();
    m_progress->hide();
    SetProgressCancellable(false);
    m_statusShown = false;
    m_progressShown = false;
    m_timers.SetTimer(kStatusTimer, kHideAfterHideAll);
    m_timers.SetTimer(kProgressTimer, kHideAfterHideAll);
    m_waitCursor.End();
}

void CPopupController::ShowProgress(const QString& text, int percentage) {
    if (!m_ready) {
        return;
    }
    m_progress->State().SetNew(text, percentage);
    if (!m_progressShown && percentage < 100) {
        KillDueHides();
    }
    const bool cancellable = CCancellableWalk::Open();
    const bool cancellableBefore = m_progress->Cancellable();
    SetProgressCancellable(cancellable);
    const bool ownerChanged = AttachToOwner(m_progress);
    if (QWindow* window = m_progress->windowHandle()) {
        // The window system hands a click or key to the pop-up's window before its widgets: the
        // window takes it during a step as they do.
        LetInputThroughDuringSteps(window);
    }
    if (!m_progressShown || ownerChanged || cancellable != cancellableBefore) {
        CentreOverOwner(m_progress);
    }
    if (!m_progressShown) {
        m_progress->show();
        CentreOverOwner(m_progress);
        m_progress->raise();
        m_progressShown = true;
    }
    if (cancellable && !cancellableBefore) {
        m_progress->activateWindow(); // Escape reaches it
    }
    m_waitCursor.Begin();
    if (m_progress->Refresh()) {
        m_waitCursor.Begin();
    }
    if (percentage >= 100) {
        m_timers.SetTimer(kProgressTimer, kHideAfterFullProgress);
    } else if (cancellable) {
        // A walk that may be cancelled keeps its pop-up (and the cancel) until it hides it: the
        // delayed hide of an earlier HidePopups is not for it.
        m_timers.KillTimer(kProgressTimer);
    }
}

void CPopupController::ShowProgressById(int stringId, int percentage) {
    if (!HasString(stringId)) {
        return;
    }
    ShowProgress(LoadString(stringId), percentage);
}

void CPopupController::ShowSplash(const QString& text) {
    m_splash->SetStatusText(text);
    m_waitCursor.Begin();
    if (!m_splash->isVisible()) {
        CentreOverOwner(m_splash);
    }
    m_splash->show();
    m_splash->raise();
    m_splash->repaint();
}

void CPopupController::ShowSplashById(int stringId) {
    ShowSplash(LoadString(stringId));
}

void CPopupController::HideSplash(int milliseconds) {
    if (milliseconds > 0) {
        m_timers.SetTimer(kSplashTimer, milliseconds);
        return;
    }
    m_splash->hide();
    EndWaitCursorUnlessShown();
}

void CPopupController::KillDueHides() {
    // The hides that an earlier job's end (HidePopups) left armed for pop-ups not shown now would take
    // the pop-up shown next and its wait cursor away within the second.
    if (!m_statusShown) {
        m_timers.KillTimer(kStatusTimer);
    }
    if (!m_progressShown) {
        m_timers.KillTimer(kProgressTimer);
    }
}

void CPopupController::EndWaitCursorUnlessShown() {
    // One wait cursor for all the pop-ups: a pop-up that goes leaves it to another one still up (the
    // start-up's delayed splash hide coming while a page's first read shows its status).
    if (!m_statusShown && !m_progressShown && !m_splash->isVisible()) {
        m_waitCursor.End();
    }
}

void CPopupController::SetProgressCancellable(bool cancellable) {
    m_progress->SetCancellable(cancellable);
    m_progressEscape->setEnabled(cancellable);
}

void CPopupController::OnFocusWindowChanged(QWindow* window) {
    if (window == nullptr || !m_progressShown || !m_progress->Cancellable() || !m_progress->isVisible()) {
        return;
    }
    QWindow* popup = m_progress->windowHandle();
    if (popup == nullptr || window == popup) {
        return;
    }
    // The windows the wait blocks: the one it stands over and those that one stands over. A window
    // manager raises a window the user clicks over its transient pop-up; the pop-up comes back over
    // it and takes the keys again. A box or dialog opened over the pop-up is none of them.
    for (QWindow* blocked = popup->transientParent(); blocked != nullptr;
         blocked = blocked->transientParent()) {
        if (blocked == window) {
            m_progress->raise();
            m_progress->activateWindow();
            return;
        }
    }
}

bool CPopupController::OnTimer(int timerId) {
    switch (timerId) {
    case kSplashTimer:
        // The delayed hide ends the wait cursor as the immediate one does.
        m_splash->hide();
        EndWaitCursorUnlessShown();
        return true;
    case kStatusTimer:
        m_status->hide();
        m_statusShown = false;
        EndWaitCursorUnlessShown();
        return true;
    case kProgressTimer:
        m_progress->hide();
        SetProgressCancellable(false);
        m_progress->ResetPercentage();
        m_progressShown = false;
        EndWaitCursorUnlessShown();
        return true;
    default:
        return false;
    }
}
