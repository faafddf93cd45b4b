// What the extended holiday-group dialog (407) decides. It edits the group record it is given in place.
#pragma once

#include "access/DialogLines.h"
#include "access/HolidaysEx.h"

#include <QDate>
#include <QLocale>

#include <set>
#include <vector>

class CHolidayGroupDlgExModel {
  public:
    CHolidayGroupDlgExModel();

    // The entry lines (item data = the entry's position), in entry order; the list box sorts them.
    std::vector<RuleLine> Lines(const QLocale& locale = QLocale()) const;
    // The name text follows the record.
    void Fill();

    // "추가": appends an entry from the date, repeat flag and duration; 2179 at 32 entries; a duration
    // outside 1..255 is refused with the range message naming the field ("일간"). True when an entry
    // was added.
    bool Add();
    // A line was selected: the fields take its entry.
    void Select(int position);
    // "삭제": removes exactly the entries at the checked positions.
    void RemoveChecked(const std::set<int>& positions);
    // "모두 삭제": after question 2247 answered Yes, every entry goes. True when they went.
    bool RemoveAll();
    // Edits of the name: a text that is not empty becomes the record's name.
    void NameEdited(const QString& text);
    // OK: the record takes the name; false (after the standard message) when a field is refused.
    bool Accept();

    CHolidayGroupDataEx* m_pRecord = nullptr;
    QString m_strName;
    unsigned m_nDuration = 1;
    int m_bRepeat = 0;
    QDate m_Date;

    static constexpr int kMaxNameLength = 255;
    static constexpr int kMaxDuration = 255;
};

// The text of one entry in the dialog: the date, "반복 " before it for a yearly entry, and "(n)" after it
// for a duration above 1.
QString HolidayEntryLine(const HolidayEntry& entry, const QLocale& locale = QLocale());
