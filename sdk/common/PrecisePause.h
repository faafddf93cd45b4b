// Pauses that end on time: a plain sleep ends late by however long the system takes to wake the
// thread, which on a busy machine adds several per cent to a 20 ms pause.
#ifndef PORTAVIA_SDK_PRECISE_PAUSE_H
#define PORTAVIA_SDK_PRECISE_PAUSE_H

#include <chrono>

// Sleeps until a little before deadline, then waits out the rest on the steady clock. Never
// returns before the deadline; returns at once for a deadline already past.
void PauseUntil(std::chrono::steady_clock::time_point deadline);

// PauseUntil(now + ms); nothing for ms <= 0.
void PausePrecisely(int ms);

#endif
