// The one source of "now" for the application core, replaceable by tests.
#pragma once

#include <QDateTime>
#include <functional>

// The current local date and time, from the installed clock or the system clock.
QDateTime CurrentDateTime();
// Installs a clock; an empty function restores the system clock.
void SetClock(std::function<QDateTime()> clock);
