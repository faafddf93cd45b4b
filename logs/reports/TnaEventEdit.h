// The T&A rows of one user's day edited by hand: the rows shown, the choices of event and device,
// the check against the day start, and the rows added, changed and deleted in tb_logrowdata.
#pragma once

#include "core/TnaRecords.h"

#include <QString>
#include <QTime>

#include <vector>

struct TnaEventChoice {
    QString text;
    int data = 0;
};

// One shown row of the day.
struct TnaEventRow {
    int rowIndex = 0; // nIndex of the T&A row
    TnaTime date = 0; // the row's T&A date
    TnaTime time = 0; // the row's log time
    QString dateText; // "yyyy-MM-dd"
    QString timeText; // "HH:mm:ss"
    QString eventText;
    QString deviceText;
};

class CTnaEventEditor {
  public:
    static constexpr int kNoEvent = 255;

    // dayStart: the day-start instant of the day's date for its user (only its time of day is used).
    CTnaEventEditor(CTnaDayData& day, TnaTime dayStart);

    CTnaDayData& Day() const { return m_day; }
    bool Changed() const { return m_changed; }
    // Whether the account may edit (manage right 1024).
    static bool CanEdit();

    // "사용 안함" (255), then the named T&A event kinds 0 .. 15 of g_UserEventMap.
    static std::vector<TnaEventChoice> EventChoices();
    // The registry's devices but access controllers, then each device of the day's rows above 1 not yet
    // listed, by registry name (empty when unknown).
    std::vector<TnaEventChoice> DeviceChoices() const;
    // The day's rows in use, sorted by date, then time.
    std::vector<TnaEventRow> Rows() const;
    // 0 for "당일" when the row's T&A date is the date of the day start, 1 for "명일".
    int DayChoiceOf(const CTnaLogData& row) const;
    const CTnaLogData* Row(int rowIndex) const;

    // The instant chosen with "당일" (0) or "명일" (1) and a time; 0 with the status to show (2579 a time
    // before the day start on the same day, 2580 one not before it on the next) when refused.
    int CheckTime(int dayChoice, const QTime& time, TnaTime* chosen) const;

    // Each gives 0 or the status to show (2579, 2580, 2188); nothing is changed when refused.
    int AddEvent(int dayChoice, const QTime& time, int userEvent, int deviceId);
    int ModifyEvent(int rowIndex, int dayChoice, const QTime& time, int userEvent, int deviceId);
    int DeleteEvent(int rowIndex);

  private:
    CTnaDayData& m_day;
    TnaTime m_dayStart;
    bool m_changed = false;
};
