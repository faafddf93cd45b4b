// The one source of "now" for the application core, replaceable by tests.
#pragma once

#include <QDateTime>
#include <functional>

// The current local date and time, from the installed clock or the system clock.
QDateTime CurrentDateTime();
// Installs a clock; an empty function restores the system clock.
void SetClock(std::function<QDateTime()> clock);

// Pauses the calling thread. Tests install a sleeper that only advances their clock, so the
// program's fixed pauses cost them no time; an empty function restores the real sleep.
void SleepMilliseconds(int milliseconds);
void SetSleeper(std::function<void(int)> sleeper);
// The same pause on the window's thread, with its painting and timers served meanwhile (what the
// user does waits until it ends); elsewhere, or with a sleeper installed, SleepMilliseconds.
void PauseServingWindow(int milliseconds);
// Whether the calling thread is the application's window thread (false without an application).
bool OnWindowThread();
