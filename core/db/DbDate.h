// Dates in the databases: text 'YYYY-MM-DD HH:MM:SS' in the device's or PC's wall-clock time,
// read back as days since 1899-12-30 (the fraction is the time of day). A time without a date is
// stored on 1899-12-30.
#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

// The one writer of date texts.
QString DbDateTimeText(int year, int month, int day, int hour, int minute, int second);
QString DbDateTimeText(const QDateTime& when);
QString DbTimeText(int hour, int minute, int second); // '1899-12-30 HH:MM:SS'

// Days since 1899-12-30 as the platform's date double (before 1899-12-30 the whole part counts
// back and the time of day is subtracted: -1.25 is 1899-12-29 06:00). A date outside the
// platform's range (years 100 to 9999) or not a number gives the failure result, the epoch
// '1899-12-30 00:00:00'.
QString OleDateToDbText(double date);
// The date-time of days since 1899-12-30 as the database layer reads dates (the fraction is the time
// of day, counted back before the epoch), to the second.
QDateTime OleDateToDateTime(double date);
// Converts each distinct date of a load once: making a date-time costs a time-zone conversion, and
// the dates of a list repeat a lot. Holds at most 65,536 dates.
class COleDateCache {
  public:
    const QDateTime& Get(double date);

  private:
    std::unordered_map<double, QDateTime> m_dates;
};
// Parses 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM' or 'YYYY-MM-DD HH:MM:SS' ('T' also separates).
bool DbTextToOleDate(const char* text, size_t length, double* date);

// Calendar fields of seconds since 1970-01-01, without any time-zone conversion.
struct CivilTime {
    int year, month, day, hour, minute, second;
};
CivilTime SecondsToCivil(int64_t seconds);
int64_t DaysFromCivil(int year, int month, int day); // days since 1970-01-01
