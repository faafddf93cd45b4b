// The longest pause of the window thread's event loop: a 5 ms timer notes the time between its
// ticks, in whatever loop serves the thread's events (a nested one of a walk included). A walk
// that ran on the window's thread would stand still for a whole reply time-out (seconds); the goal
// is that the window paints and answers within kLoopGapLimitMs throughout. With PORTAVIA_LOOP_GAPS
// set, each watch prints its longest gap. Header only.
#pragma once

#include <QElapsedTimer>
#include <QtGlobal>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

// The longest pause the walk tests accept: the goal itself. Under `stress -c 8` beside the walk
// tests run eight at a time the longest seen was about half of it. A build with AddressSanitizer
// runs the pane's own code (the tree model that painting asks) two to three times slower, and on a
// busy machine its paints alone came near the goal: it checks that the window is not held for a
// time-out, with room for that.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr qint64 kLoopGapLimitMs = 250;
#else
constexpr qint64 kLoopGapLimitMs = 100;
#endif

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
