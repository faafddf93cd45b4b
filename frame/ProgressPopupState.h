// What the progress pop-up shows and when it repaints. Repainting a pop-up costs the caller's
// synchronous work time, so unchanged percentages are skipped, though never for more than twenty
// calls in a row.
#pragma once

#include <QString>
#include <functional>

class CProgressPopupState {
  public:
    // The text and percentage of the next refresh; an empty text keeps the one shown.
    void SetNew(const QString& text, int percentage) {
        m_newText = text;
        m_newPercentage = percentage;
    }
    // Counts the call and decides: true when the bar takes the new percentage and the shown text
    // the new text (unless empty), false when nothing needs repainting.
    bool Refresh();
    // Back to 0 %, as after the pop-up hid at the end of a job.
    void ResetPercentage();

    const QString& ShownText() const { return m_shownText; }
    int LastPercentage() const { return m_lastPercentage; }
    int NewPercentage() const { return m_newPercentage; }
    int RefreshCounter() const { return m_refreshCounter; }

  private:
    QString m_newText;
    int m_newPercentage = 0;
    int m_lastPercentage = 0;
    int m_refreshCounter = 0;
    QString m_shownText;
};

// The hourglass the pop-ups put up while the program works synchronously. It is one state, not a
// count: a second start while it is on does nothing, and one end takes it down, so messages shown
// many times over never leave it stuck.
class CWaitCursor {
  public:
    // apply(true) shows the wait cursor, apply(false) the ordinary one.
    explicit CWaitCursor(std::function<void(bool on)> apply = {}) : m_apply(std::move(apply)) {}
    void Begin();
    void End();
    bool IsOn() const { return m_on; }

  private:
    std::function<void(bool)> m_apply;
    bool m_on = false;
};
