// The main window's status, progress and splash pop-ups and the operations that drive them. The
// main window owns one, hands it its timers 223, 250 and 351 and forwards the pop-up calls of the
// whole program to it (it is an IMainFrameSink, so it can stand behind the main window's).
//
// The status and progress pop-ups belong to the window the user works in when they are shown: the
// top modal dialog or box while one is up (they stand over it, centred on it, and take input there
// as it does), else the frame.
//
// A wait the user may cancel (the progress pop-up with its cancel) stays in the user's hands until it
// ends: when a window it blocks (its owner, or a window behind that) becomes the active one - the user
// clicked it, and the window manager raised it over the pop-up - the pop-up is raised over it and
// made the active window again, and Escape given to any window of the program that its owner blocks
// cancels it.
//
// Everything but the splash waits for the ready flag: before the main window has finished its
// creation the calls change nothing. The pop-ups repaint only themselves while the caller's
// synchronous work goes on; no event loop runs inside these calls.
#pragma once

#include "frame/ProgressPopupState.h"
#include "platform/MainFrameSink.h"

#include <QMetaObject>

#include <functional>

class CProgressPopupDlg;
class CSplashDlg;
class CStatusPopupDlg;
class ITimerSource;
class QShortcut;
class QWidget;
class QWindow;

class CPopupController : public IMainFrameSink {
  public:
    static constexpr int kSplashTimer = 223;
    static constexpr int kStatusTimer = 250;
    static constexpr int kProgressTimer = 351;

    // Creates the three pop-ups, hidden, owned by the frame (which may be null in tests). The timers
    // are armed on the given source; its owner passes their firing on to OnTimer. applyCursor shows
    // (true) or takes down (false) the wait cursor; by default the application's override cursor.
    CPopupController(QWidget* frame, ITimerSource& timers, std::function<void(bool on)> applyCursor = {});
    ~CPopupController() override;
    CPopupController(const CPopupController&) = delete;
    CPopupController& operator=(const CPopupController&) = delete;

    // The main window's ready flag: set once its creation has finished.
    void SetReady(bool ready) { m_ready = ready; }
    bool IsReady() const { return m_ready; }

    void ShowStatusMessage(const QString& text, int milliseconds) override;
    void ShowStatusMessageById(int stringId, int milliseconds) override;
    void HidePopups() override;
    void ShowProgress(const QString& text, int percentage) override;
    void ShowProgressById(int stringId, int percentage) override;
    void ShowSplash(const QString& text);
    void ShowSplashById(int stringId);
    void HideSplash(int milliseconds) override;

    // A timer fired: 223 hides the splash, 250 the status pop-up, 351 the progress pop-up. False
    // for any other timer, which the caller handles itself.
    bool OnTimer(int timerId);

    bool IsStatusShown() const { return m_statusShown; }
    bool IsProgressShown() const { return m_progressShown; }
    bool IsWaitCursorOn() const { return m_waitCursor.IsOn(); }
    CStatusPopupDlg* StatusPopup() const { return m_status; }
    CProgressPopupDlg* ProgressPopup() const { return m_progress; }
    CSplashDlg* Splash() const { return m_splash; }

  private:
    // The window the pop-ups belong to now: the top modal dialog or box, else the frame (may be null).
    QWidget* Owner() const;
    // Makes the pop-up's window stand over the owner's (shown again if it was up and the owner
    // changed). True when the owner changed.
    bool AttachToOwner(QWidget* popup) const;
    // Moves a pop-up, keeping its size, to the middle of its owner (of the screen without one).
    void CentreOverOwner(QWidget* popup) const;
    // Kills the delayed hides still due for the pop-ups that are not up.
    void KillDueHides();
    // Ends the wait cursor when no pop-up is up any more.
    void EndWaitCursorUnlessShown();
    // The progress pop-up's cancel offered or taken away, with the Escape that reaches it from the
    // windows it blocks.
    void SetProgressCancellable(bool cancellable);
    // The active window changed: a window that the cancellable wait blocks gives the pop-up back
    // its place over it.
    void OnFocusWindowChanged(QWindow* window);

    QWidget* m_frame;
    ITimerSource& m_timers;
    CWaitCursor m_waitCursor;
    CStatusPopupDlg* m_status = nullptr;
    CProgressPopupDlg* m_progress = nullptr;
    CSplashDlg* m_splash = nullptr;
    QShortcut* m_progressEscape = nullptr; // Escape from any window the wait blocks
    QMetaObject::Connection m_focusWatch;
    bool m_ready = false;
    bool m_statusShown = false;
    bool m_progressShown = false;
};
