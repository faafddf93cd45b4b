// Texts of the zone block's time windows.
#include "core/ZoneConfig.h"

namespace {

// Up to two digits from position at; a non-digit ends the number. False when there is no digit.
bool TwoDigits(const QString& text, int& at, int& value) {
    value = 0;
    int digits = 0;
    while (digits < 2 && at < text.size() && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9')) {
        value = value * 10 + (text[at].unicode() - '0');
        ++at;
        ++digits;
    }
    return digits > 0;
}

} // namespace

QString ZoneWindowText(int minutes) {
    return QString::asprintf("%02d%02d", minutes / 60, minutes % 60);
}

int ZoneWindowMinutes(const QString& text) {
    int at = 0;
    while (at < text.size() && text[at].isSpace()) {
        ++at;
    }
    int hours = 0;
    int mins = 0;
    if (TwoDigits(text, at, hours)) {
        TwoDigits(text, at, mins);
    }
    return hours * 60 + mins;
}
