// Dates in the databases: text 'YYYY-MM-DD HH:MM:SS' in the device's or PC's wall-clock time,
// read back as days since 1899-12-30 (the fraction is the time of day). A time without a date is
// stored on 1899-12-30.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>

// The one writer of date texts.
QString DbDateTimeText(int year, int month, int day, int hour, int minute, int second);
QString DbDateTimeText(const QDateTime& when);
QString DbTimeText(int hour, int minute, int second); // '1899-12-30 HH:MM:SS'

// Days since 1899-12-30 as the platform's date double (before 1899-12-30 the whole part counts
// back and the time of day is subtracted: -1.25 is 1899-12-29 06:00). A date outside the
// platform's range (years 100 to 9999) or not a number gives the failure result, the epoch
// '1899-12-30 00:00:00'.
QString OleDateToDbText(double date);
// Parses 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM' or 'YYYY-MM-DD HH:MM:SS' ('T' also separates).
bool DbTextToOleDate(const char* text, size_t length, double* date);

// Calendar fields of seconds since 1970-01-01, without any time-zone conversion.
struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime SecondsToCivil(int64_t seconds);
int64_t DaysFromCivil(int year, int month, int day); // days since 1970-01-01
