// One-shot timers by number, as the main window arms them for its pop-ups. The program uses Qt
// timers; tests install a fake whose time moves only when the test says so.
#pragma once

#include <QObject>
#include <functional>
#include <map>

class QTimer;

class ITimerSource {
  public:
    using Callback = std::function<void(int timerId)>;

    virtual ~ITimerSource() = default;
    // Arms a timer, or re-arms it from now when it is armed already.
    virtual void SetTimer(int timerId, int milliseconds) = 0;
    // Disarms a timer; an unarmed one is left alone.
    virtual void KillTimer(int timerId) = 0;
    virtual bool IsArmed(int timerId) const = 0;

    // What runs when a timer fires. A timer is disarmed before its callback runs.
    void SetCallback(Callback callback) { m_callback = std::move(callback); }

  protected:
    void Fire(int timerId) {
        if (m_callback) {
            m_callback(timerId);
        }
    }

  private:
    Callback m_callback;
};

// Timers of the event loop.
class CQtTimerSource : public QObject, public ITimerSource {
    Q_OBJECT
  public:
    explicit CQtTimerSource(QObject* parent = nullptr);
    ~CQtTimerSource() override;

    void SetTimer(int timerId, int milliseconds) override;
    void KillTimer(int timerId) override;
    bool IsArmed(int timerId) const override;

  private:
    std::map<int, QTimer*> m_timers;
};

// Timers on a clock of its own that Advance moves; for tests.
class CFakeTimerSource : public ITimerSource {
  public:
    void SetTimer(int timerId, int milliseconds) override;
    void KillTimer(int timerId) override;
    bool IsArmed(int timerId) const override;

    // Moves the clock on, firing every timer that falls due on the way, earliest first.
    void Advance(int milliseconds);
    // Milliseconds until an armed timer fires; -1 when it is not armed.
    int Remaining(int timerId) const;
    long long Now() const { return m_now; }

  private:
    long long m_now = 0;
    std::map<int, long long> m_due; // timer id -> time it fires
};
