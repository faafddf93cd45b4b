/*
 * Implements the numbered one-shot timers twice, on the Qt event loop and on a clock moved by
 * hand. Both end in Fire, which runs the installed callback.
 */
#include "frame/TimerSource.h"

#include <QTimer>
#include <algorithm>

CQtTimerSource::CQtTimerSource(QObject* parent) : QObject(parent) {}

CQtTimerSource::~CQtTimerSource() = default;

void CQtTimerSource::SetTimer(int timerId, int milliseconds) {
    // A reference into the map: a new id starts as null, and the assignment below stores its
    // timer.
    QTimer*& timer = m_timers[timerId];
    if (timer == nullptr) {
        timer = new QTimer(this);
        timer->setSingleShot(true);
        // Connected once per id; connecting on each re-arm would run the callback several times.
        connect(timer, &QTimer::timeout, this, [this, timerId] { Fire(timerId); });
    }
    timer->start(std::max(0, milliseconds));
}

void CQtTimerSource::KillTimer(int timerId) {
    const auto timer = m_timers.find(timerId);
    if (timer != m_timers.end()) {
        timer->second->stop();
    }
}

bool CQtTimerSource::IsArmed(int timerId) const {
    const auto timer = m_timers.find(timerId);
    return timer != m_timers.end() && timer->second->isActive();
}

void CFakeTimerSource::SetTimer(int timerId, int milliseconds) {
    m_due[timerId] = m_now + std::max(0, milliseconds);
}

void CFakeTimerSource::KillTimer(int timerId) {
    m_due.erase(timerId);
}

bool CFakeTimerSource::IsArmed(int timerId) const {
    return m_due.count(timerId) != 0;
}

void CFakeTimerSource::Advance(int milliseconds) {
    const long long end = m_now + std::max(0, milliseconds);
    for (;;) {
        auto next = m_due.end();
        for (auto due = m_due.begin(); due != m_due.end(); ++due) {
            // With equal times the strict comparison keeps the lower id, as the map is walked in
            // ascending order.
            if (due->second <= end && (next == m_due.end() || due->second < next->second)) {
                next = due;
            }
        }
        if (next == m_due.end()) {
            break;
        }
        const int timerId = next->first;
        m_now = next->second;
        // Erased before Fire so that the callback can arm the same id again. With Advance(100), a
        // 40 ms timer re-arming itself fires at 40 and 80 and has 20 left.
        m_due.erase(next);
        Fire(timerId);
    }
    m_now = end;
}

int CFakeTimerSource::Remaining(int timerId) const {
    const auto due = m_due.find(timerId);
    return due == m_due.end() ? -1 : static_cast<int>(due->second - m_now);
}
