// The main window's three modeless pop-ups: the status line that hides itself after a while, the
// progress pop-up, and the splash of the start-up load. CPopupController drives them; they only
// show what it gives them and repaint themselves, never running the event loop.
#pragma once

#include "frame/ProgressPopupState.h"

#include "core/ui/ThemedDialog.h"

#include <QFont>

class QLabel;
class QProgressBar;
class QPushButton;

// Size in pixels of a dialog measured in dialog units of the program's dialog font.
QSize DialogUnitsToPixels(int width, int height);
// The program's Korean font (Noto Sans CJK KR) at a pixel height or a point size.
QFont PopupFontPixels(int pixelHeight, bool bold);
QFont PopupFontPoints(int pointSize, bool bold = false);
// "Portavia" and the program's version, the caption of the progress pop-up and the question box.
QString ProductCaption();

// Dialog 250: one line of text centred over the whole pop-up (static 1509), no caption or frame.
class CStatusPopupDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CStatusPopupDlg(QWidget* parent = nullptr);

    void SetText(const QString& text);
    QString Text() const;
    QLabel* TextControl() const { return m_text; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    QLabel* m_text = nullptr; // 1509
};

// Dialog 351: a text (1223) over a progress bar (272) from 0 to 100 and a cancel button (1493) that
// shows while the job it follows may be cancelled (CCancellableWalk): the button, Escape and closing
// the pop-up cancel it then; the pop-up stays until the job hides it.
class CProgressPopupDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CProgressPopupDlg(QWidget* parent = nullptr);

    CProgressPopupState& State() { return m_state; }
    const CProgressPopupState& State() const { return m_state; }
    // Runs the refresh rule; when it asks for it, puts the percentage and text up and repaints.
    // True when the pop-up was repainted.
    bool Refresh();
    // Back to 0 % (after the pop-up hid at the end of a job).
    void ResetPercentage();

    // Shows the cancel button (enabled until it is used) while the job may be cancelled.
    void SetCancellable(bool cancellable);
    bool Cancellable() const { return m_cancellable; }

    int RepaintCount() const { return m_repaints; }
    QLabel* TextControl() const { return m_text; }
    QProgressBar* ProgressBar() const { return m_bar; }
    QPushButton* CancelButton() const { return m_cancel; }

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void CancelJob();

    CProgressPopupState m_state;
    QLabel* m_text = nullptr;        // 1223
    QProgressBar* m_bar = nullptr;   // 272
    QPushButton* m_cancel = nullptr; // 1493, hidden unless the job may be cancelled
    bool m_cancellable = false;
    int m_repaints = 0;
};

// Dialog 223: white, with the title ("Portavia" and the version) at the top left, the fixed line
// (string 189) at the bottom right and the status text just above it.
class CSplashDlg : public CThemedDialog {
    Q_OBJECT
  public:
    explicit CSplashDlg(QWidget* parent = nullptr);

    void SetStatusText(const QString& text) { m_statusText = text; }
    const QString& StatusText() const { return m_statusText; }
    const QString& Title() const { return m_title; }
    const QString& FixedLine() const { return m_fixedLine; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString m_title;
    QString m_fixedLine;
    QString m_statusText;
};
