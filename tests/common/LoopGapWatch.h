// The longest pause of the window thread's event loop: a 5 ms timer notes the time between its
// ticks, in whatever loop serves the thread's events (a nested one of a walk included). A walk
// that ran on the window's thread would stand still for a whole reply time-out (seconds). With
// PORTAVIA_LOOP_GAPS set, each watch prints its longest gap. Header only.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

// What the tests check is that the window's loop is served throughout the work: work run on the
// window's thread holds it for as long as the work waits, a whole reply time-out of a silent device
// (4 s of a TCP link, 3 s of the LAN calls) or the whole of a long batch. The pass mark lies well
// below that and well above what load alone makes of a served loop: on a machine at a load average
// of 13 the longest pauses came to about 140 ms, and to about 600 ms in a ThreadSanitizer build. How
// short the pauses are (the goal of 100 ms) is measured by the benchmarks in bench/, not here.
//
// The mark of the tests whose work waits two seconds or more, a device's reply time-out among them.
constexpr qint64 kLoopGapLimitMs = 1000;

// The mark where the work waits less (a slow reply, a batch of short steps): half of what it would
// hold the window's thread for, were it run there, and never above kLoopGapLimitMs. A test that uses
// it makes that wait a second or more, so that load alone cannot reach the mark.
constexpr qint64 LoopGapLimitFor(qint64 waitMs) {
    return std::min(kLoopGapLimitMs, waitMs / 2);
}

class LoopGapWatch {
  public:
    // Notes the gaps while `measuring` says so (always without it), leaving out the first
    // `skipTicks` ticks of each stretch that is measured (a window's first paint loads its fonts).
    // `onTick` runs on every tick, after the gap is noted; its own time is not counted.
    explicit LoopGapWatch(std::function<bool()> measuring = {}, int skipTicks = 0,
                          std::function<void()> onTick = {})
        : m_measuring(std::move(measuring)), m_skipTicks(skipTicks), m_onTick(std::move(onTick)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_clock.start();
        m_timer.start();
    }
    LoopGapWatch(const LoopGapWatch&) = delete;
    LoopGapWatch& operator=(const LoopGapWatch&) = delete;

    // The longest gap so far; the watch stops. Without a condition the time since the last tick
    // counts as a gap too (a loop that stands still at the end).
    qint64 LongestGapMs() {
        if (m_timer.isActive() && !m_measuring) {
            m_longest = std::max(m_longest, m_clock.elapsed() - m_last);
        }
        Stop();
        if (qEnvironmentVariableIsSet("PORTAVIA_LOOP_GAPS")) {
            // Into the run's output, to see what gaps the runs really meet.
            std::fprintf(stderr, "loop gap: %lld ms\n", static_cast<long long>(m_longest));
        }
        return m_longest;
    }
    void Stop() { m_timer.stop(); }
    // The ticks noted while measuring.
    int MeasuredTicks() const { return m_ticks; }
    qint64 ElapsedMs() const { return m_clock.elapsed(); }

  private:
    void Tick() {
        const qint64 now = m_clock.elapsed();
        if (!m_measuring || m_measuring()) {
            if (++m_stretchTicks > m_skipTicks) {
                m_longest = std::max(m_longest, now - m_last);
                ++m_ticks;
            }
        } else {
            m_stretchTicks = 0;
        }
        if (m_onTick) {
            m_onTick();
        }
        m_last = m_clock.elapsed(); // what the test does on a tick (a click, a screenshot) is no gap
    }

    std::function<bool()> m_measuring;
    int m_skipTicks = 0;
    std::function<void()> m_onTick;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    int m_stretchTicks = 0;
    int m_ticks = 0;
};
