/*
 * Turns day and summary records into grid rows and grid texts into CSV bytes. For the day grid,
 * EvaluateDayResult reduces the in and out codes to a text and flags, PassesResultFilter decides
 * from the flags or an assigned result whether the day is listed, and the text is mapped back to a
 * result code for the editable cell. Cells are found by position, so each row builder must push
 * them in the order of its column function, with the user details last. Rows keep pointers to
 * their records, which must outlive them.
 */
#include "logs/reports/ReportRows.h"

#include "core/Cp949.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "users/UserData.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <initializer_list>
#include <utility>

namespace {

// Positions in the custom field settings run text 0 to 7, number 8 to 11, date 12 to 15. The
// detail columns and the detail cells both depend on this order.
constexpr int kTextFields = 8;
constexpr int kNumberFields = 4;
constexpr int kDateFields = 4;
constexpr int kDetailItems = 9;

// A code missing from the map gives an empty text, so a deleted department or title leaves a blank
// cell.
QString CodeName(const CIdMap<CCodeItem>& map, int code) {
    const CCodeItem* item = map.Lookup(code);
    return item ? item->strName : QString();
}

ReportCell TextCell(const QString& text, std::optional<unsigned> color = {}) {
    ReportCell cell;
    cell.text = text;
    cell.textColor = color;
    return cell;
}

// The text drops a fraction (2.7 shows as 2), while the number used for sorting keeps it.
ReportCell NumberCell(double value, std::optional<unsigned> color = {}) {
    ReportCell cell;
    cell.kind = ReportCell::Kind::Number;
    cell.number = value;
    cell.text = QString::number(static_cast<long long>(value));
    cell.textColor = color;
    return cell;
}

// The instant itself is kept as the sort value; 0 stands for no date and shows as a blank.
ReportCell DateCell(TnaTime t, std::optional<unsigned> color = {}) {
    ReportCell cell;
    cell.kind = ReportCell::Kind::Date;
    cell.number = double(t);
    cell.text = ReportDateText(t);
    cell.textColor = color;
    return cell;
}

// An invalid date becomes 0 and so takes the blank text of an unset one.
ReportCell DateCell(const QDateTime& when) {
    return DateCell(when.isValid() ? TnaTimeFromDateTime(when) : 0);
}

ReportCell TimeCell(TnaTime t, std::optional<unsigned> color) {
    ReportCell cell;
    cell.kind = ReportCell::Kind::Time;
    cell.number = double(t);
    cell.text = ReportTimeText(t);
    cell.textColor = color;
    return cell;
}

// The text is derived from the code, so code 0 gives a cell that is empty but can still be edited.
ReportCell ResultCell(int code) {
    ReportCell cell;
    cell.kind = ReportCell::Kind::Result;
    cell.resultCode = code;
    cell.text = ReportResultText(code);
    cell.editable = true;
    return cell;
}

// Appends `value` zero-padded to `width` digits; false when it needs more digits or is negative.
// The grids format tens of thousands of dates and times per fill, far faster this way than by a
// printf-style format.
bool AppendPadded(QChar*& out, int value, int width) {
    if (value < 0) {
        return false;
    }
    QChar* end = out + width;
    // Digits are filled from the right, so 7 in width 2 becomes "07". Whatever is left in the
    // value afterwards did not fit: 123 in width 2 leaves 1, and the result is false.
    for (QChar* p = end; p != out;) {
        *--p = QChar(u'0' + value % 10);
        value /= 10;
    }
    out = end;
    return value == 0;
}

// "a:b" or "a-b-c" of fields zero-padded to their widths; empty when a field does not fit.
QString PaddedFields(std::initializer_list<std::pair<int, int>> fields, QChar separator) {
    // The longest text built here is a date, 4 + 1 + 2 + 1 + 2 = 10 characters. Nothing checks the
    // bound, so more or wider fields need a larger buffer.
    QChar buffer[16];
    QChar* out = buffer;
    bool first = true;
    for (const auto& [value, width] : fields) {
        if (!first) {
            *out++ = separator;
        }
        first = false;
        if (!AppendPadded(out, value, width)) {
            return QString();
        }
    }
    return QString(buffer, out - buffer);
}

// The value holds hours times 100 plus minutes: 930 gives "09:30". Hours above 99 do not fit two
// digits and take the slower format, so 12345 gives "123:45".
QString HhmmText(int hhmm) {
    QString text = PaddedFields({{hhmm / 100, 2}, {hhmm % 100, 2}}, QLatin1Char(':'));
    return text.isEmpty() ? QString::asprintf("%02d:%02d", hhmm / 100, hhmm % 100) : text;
}

// The index must be 0 to 7 and is not checked. The returned reference points into the user record
// and is valid only as long as that is.
const QString& CustomText(const CUserData& user, int i) {
    const QString* texts[kTextFields] = {&user.strCustom1, &user.strCustom2, &user.strCustom3,
                                         &user.strCustom4, &user.strCustom5, &user.strCustom6,
                                         &user.strCustom7, &user.strCustom8};
    return *texts[i];
}

// The index counts within the number fields, 0 to 3, not within all custom fields; the caller adds
// the offset only for the settings lookup.
int CustomNumber(const CUserData& user, int i) {
    const int numbers[kNumberFields] = {user.nCustom1, user.nCustom2, user.nCustom3, user.nCustom4};
    return numbers[i];
}

const QDateTime& CustomDate(const CUserData& user, int i) {
    const QDateTime* dates[kDateFields] = {&user.dtCustom1, &user.dtCustom2, &user.dtCustom3,
                                           &user.dtCustom4};
    return *dates[i];
}

bool FieldInUse(const CustomFieldSettings& settings, int field) {
    return settings.fields[size_t(field)].bUse != 0;
}

// The user-detail cells: nine fixed ones, then one per custom field in use.
void AppendDetailCells(std::vector<ReportCell>& cells, const CUserData* user,
                       const CustomFieldSettings& settings) {
    // Without a user the row still gets as many cells as with one, so that every cell stays under
    // its column.
    if (!user) {
        for (int i = 0; i < kDetailItems; ++i) {
            cells.push_back(TextCell(QString()));
        }
        for (int f = 0; f < kTextFields + kNumberFields + kDateFields; ++f) {
            if (FieldInUse(settings, f)) {
                // Positions 8 to 11 are the number fields and get a 0; unused fields get no cell,
                // just as they get no column.
                const bool number = f >= kTextFields && f < kTextFields + kNumberFields;
                cells.push_back(number ? NumberCell(0) : TextCell(QString()));
            }
        }
        return;
    }
    cells.push_back(TextCell(CodeName(g_CompanyCodeMap, user->nCompany)));
    cells.push_back(TextCell(LoadString(user->bGender ? 30019 : 30018)));
    cells.push_back(TextCell(user->strEMail));
    cells.push_back(TextCell(user->strPhone));
    cells.push_back(TextCell(user->strMobile));
    cells.push_back(DateCell(user->dtBirthday));
    cells.push_back(DateCell(user->dtIssuingdate));
    cells.push_back(DateCell(user->dtExpiredate));
    // The card number is shown as four hex bytes, highest first: 0x0A0B0C0D becomes "0a 0b 0c 0d".
    const uint32_t card = user->nCardNo;
    cells.push_back(TextCell(QString::asprintf("%02x %02x %02x %02x", (card >> 24) & 0xFF,
                                               (card >> 16) & 0xFF, (card >> 8) & 0xFF, card & 0xFF)));
    // The three loops together walk the fields in the same order as the single loop of
    // AppendDetailColumns. Changing one without the other would put values under the wrong
    // captions.
    for (int f = 0; f < kTextFields; ++f) {
        if (FieldInUse(settings, f)) {
            cells.push_back(TextCell(CustomText(*user, f)));
        }
    }
    for (int f = 0; f < kNumberFields; ++f) {
        if (FieldInUse(settings, kTextFields + f)) {
            cells.push_back(NumberCell(CustomNumber(*user, f)));
        }
    }
    for (int f = 0; f < kDateFields; ++f) {
        if (FieldInUse(settings, kTextFields + kNumberFields + f)) {
            cells.push_back(DateCell(CustomDate(*user, f)));
        }
    }
}

void AppendDetailColumns(std::vector<ReportColumnDef>& columns, const CustomFieldSettings& settings) {
    static const int kDetailCaptions[kDetailItems] = {303, 306, 307, 308, 309, 314, 315, 316, 318};
    // Numbering goes on after the fixed columns already present: from 12 in the day grid and from
    // 13 in the summary grid. The detail columns start hidden.
    int item = static_cast<int>(columns.size());
    for (int id : kDetailCaptions) {
        columns.push_back({item++, LoadString(id), 100, false});
    }
    for (int f = 0; f < kTextFields + kNumberFields + kDateFields; ++f) {
        if (FieldInUse(settings, f)) {
            columns.push_back({item++, settings.fields[size_t(f)].label, 100, false});
        }
    }
}

} // namespace

// The filter position is an index into this list, so the order matters. Masks may combine flags: 5
// is late (1) plus overtime (4), 3 is late plus early leave (2). EvaluateDayResult never sets 32,
// 64 or 128, so with its flags those entries match only days with an assigned result. Mask 0 has a
// rule of its own in PassesResultFilter.
const std::vector<ReportResultEntry>& ReportResultList() {
    static const std::vector<ReportResultEntry> list = {
        {30305, 0}, {9920, 1},  {9922, 2},   {9924, 4}, {9926, 8}, {9929, 16},
        {9930, 32}, {9931, 64}, {9932, 128}, {9933, 5}, {9934, 3},
    };
    return list;
}

const std::vector<int>& ReportResultChoices() {
    static const std::vector<int> choices = {0,    9920, 9922, 9924, 9926, 9928,
                                             9929, 9930, 9931, 9932, 9933, 9934};
    return choices;
}

QString ReportResultText(int code) {
    return code == 0 ? QString() : LoadString(code);
}

// The choices are compared in list order and the first match wins. Code 0 comes first with its
// empty text, so an empty text returns at once. A joined text is found only when a single choice
// has exactly that wording.
int ReportResultCodeFromText(const QString& text) {
    for (int code : ReportResultChoices()) {
        if (ReportResultText(code) == text) {
            return code;
        }
    }
    return 0;
}

// Each item number is the index of the cell that BuildDayRows pushes for it, and the kDayItem
// constants name the same positions. A new fixed column has to be added in all these places and in
// kDayFixedItems.
std::vector<ReportColumnDef> DayGridColumns(const CustomFieldSettings& settings) {
    std::vector<ReportColumnDef> columns = {
        {0, LoadString(30300), 140, true},  {1, LoadString(30301), 120, true},
        {2, LoadString(30303), 120, true},  {3, LoadString(30304), 120, true},
        {4, LoadString(30302), 120, true},  {5, LoadString(30305), 100, true},
        {6, LoadString(30306), 100, true},  {7, LoadString(30307), 100, true},
        {8, LoadString(30308), 100, true},  {9, LoadString(30309), 100, true},
        {10, LoadString(30310), 100, true}, {11, LoadString(30311), 100, true},
    };
    AppendDetailColumns(columns, settings);
    return columns;
}

// There are no user details here, as BuildDailySummaryRows fills its rows without looking up a
// user.
std::vector<ReportColumnDef> DailySummaryGridColumns() {
    return {
        {0, LoadString(30300), 140, true}, {1, LoadString(30319), 120, true},
        {2, LoadString(30320), 120, true}, {3, LoadString(30321), 120, true},
        {4, LoadString(30315), 120, true}, {5, LoadString(30316), 100, true},
        {6, LoadString(30317), 100, true}, {7, LoadString(9930), 100, true},
        {8, LoadString(9932), 100, true},  {9, LoadString(9931), 100, true},
    };
}

std::vector<ReportColumnDef> SummaryGridColumns(const CustomFieldSettings& settings) {
    std::vector<ReportColumnDef> columns = {
        {0, LoadString(30301), 120, true}, {1, LoadString(30303), 120, true},
        {2, LoadString(30304), 120, true}, {3, LoadString(30302), 120, true},
        {4, LoadString(30312), 120, true}, {5, LoadString(30313), 120, true},
        {6, LoadString(30314), 120, true}, {7, LoadString(30315), 120, true},
        {8, LoadString(30316), 100, true}, {9, LoadString(30317), 100, true},
        {10, LoadString(9930), 100, true}, {11, LoadString(9932), 100, true},
        {12, LoadString(9931), 100, true},
    };
    AppendDetailColumns(columns, settings);
    return columns;
}

QString ReportDateText(TnaTime t) {
    if (t == 0) {
        return QStringLiteral(" ");
    }
    const CivilTime c = TnaCivil(t);
    QString text = PaddedFields({{c.year, 4}, {c.month, 2}, {c.day, 2}}, QLatin1Char('-'));
    return text.isEmpty() ? QString::asprintf("%04d-%02d-%02d", c.year, c.month, c.day) : text;
}

QString ReportTimeText(TnaTime t) {
    // Seconds since midnight: 32705 gives 9 hours, 5 minutes and 5 seconds, shown as "09:05:05". A
    // time of day of 0 is shown as a blank, the same as an unset time.
    const TnaTime ofDay = t - TnaDateOf(t);
    if (t == 0 || ofDay == 0) {
        return QStringLiteral(" ");
    }
    const int hours = int(ofDay / 3600);
    const int minutes = int(ofDay / 60 % 60);
    const int seconds = int(ofDay % 60);
    QString text = PaddedFields({{hours, 2}, {minutes, 2}, {seconds, 2}}, QLatin1Char(':'));
    return text.isEmpty() ? QString::asprintf("%02d:%02d:%02d", hours, minutes, seconds) : text;
}

// The hours are padded with blanks to four places, so 12345 with a count of 20 gives " 123:45
// (20)".
QString ReportTotalText(int hhmm, int count) {
    const unsigned total = unsigned(hhmm);
    return QString::asprintf("%4u:%02u (%d)", total / 100, total % 100, count);
}

// Day off, absence and work on a day off are tested in this order, on either code, and each
// excludes everything else. Only the last branch can combine results: late in, early leave out and
// overtime give the flags 1 + 2 + 4 = 7 and three texts joined with "/".
DayResult EvaluateDayResult(const CTnaDayData& day) {
    DayResult result;
    const int in = day.nInCode;
    const int out = day.nOutCode;
    QStringList texts;
    if (in == CTnaDayData::kDayOff || out == CTnaDayData::kDayOff) {
        texts << LoadString(9928);
        result.flags = kDayFlagDayOff;
        result.dateRed = true;
    } else if (in == CTnaDayData::kAbsent || out == CTnaDayData::kAbsent) {
        texts << LoadString(9926);
        result.flags = kDayFlagAbsent;
    } else if (in == CTnaDayData::kDayOffWorked || out == CTnaDayData::kDayOffWorked) {
        texts << LoadString(9929);
        result.flags = kDayFlagDayOffWorked;
        result.dateRed = true;
    } else {
        // Short work counts as absence and hides a late arrival, but overtime can still be added,
        // which gives the flags 8 + 4 = 12.
        if (out == CTnaDayData::kShortWork) {
            texts << LoadString(9926);
            result.flags = kDayFlagAbsent;
        } else {
            if (in == CTnaDayData::kLate) {
                texts << LoadString(9920);
                result.flags |= kDayFlagLate;
            }
            if (out == CTnaDayData::kEarlyLeave) {
                texts << LoadString(9922);
                result.flags |= kDayFlagEarlyLeave;
            }
        }
        if (day.nOverTimeCount) {
            texts << LoadString(9924);
            result.flags |= kDayFlagOverTime;
        }
    }
    result.text = texts.join(QLatin1Char('/'));
    return result;
}

bool PassesResultFilter(const CTnaDayData& day, int flags, int position) {
    const auto& list = ReportResultList();
    if (position < 0 || position >= int(list.size())) {
        return false;
    }
    const ReportResultEntry& entry = list[size_t(position)];
    // An assigned result replaces the calculated one completely: only its string id is compared
    // and the flags are ignored.
    if (day.nFlags & CTnaDayData::kFlagResultAssigned) {
        return day.nResult == entry.stringId;
    }
    if (entry.mask != 0) {
        // All bits of the mask must be set, while further flags do no harm: mask 5 accepts flags 7
        // but not flags 4.
        return (flags & entry.mask) == entry.mask;
    }
    // The entry with mask 0 accepts each day that is neither absent nor a day off, including late
    // days and days with overtime.
    return (flags & (kDayFlagAbsent | kDayFlagDayOff)) == 0;
}

std::vector<ReportRow> BuildDayRows(const CRecordMap<CTnaDayData>& days, const CustomFieldSettings& settings,
                                    const ReportUserLookup& findUser, int resultFilter,
                                    const std::function<void(int, int)>& progress) {
    std::vector<ReportRow> rows;
    rows.reserve(size_t(days.GetCount()));
    const int count = days.GetCount();
    int i = 0;
    days.ForEach([&](const QString&, const CTnaDayData& day) {
        // Called before the filter with the index from 0, so the progress also counts days that
        // are then left out.
        if (progress) {
            progress(i, count);
        }
        ++i;
        const CUserData* user = findUser ? findUser(day.nUserID) : nullptr;
        const DayResult result = EvaluateDayResult(day);
        // The return leaves only the lambda: this day is skipped and the loop goes on with the
        // next one.
        if (resultFilter >= 0 && !PassesResultFilter(day, result.flags, resultFilter)) {
            return;
        }
        const int in = day.nInCode;
        const int out = day.nOutCode;
        ReportRow row;
        row.day = &day;
        row.dayFlags = result.flags;
        auto& cells = row.cells;
        cells.reserve(size_t(kDayFixedItems + kDetailItems));
        std::optional<unsigned> dateColor;
        if (result.dateRed) {
            dateColor = kReportRed;
        }
        cells.push_back(DateCell(TnaDateOf(day.dtDayStart), dateColor));
        cells.push_back(NumberCell(day.nUserID));
        cells.push_back(TextCell(user ? CodeName(g_DepartmentCodeMap, user->nDepartment) : QString()));
        cells.push_back(TextCell(user ? CodeName(g_TitleCodeMap, user->nTitle) : QString()));
        cells.push_back(TextCell(user ? user->strUserName : QString()));
        std::optional<unsigned> inColor;
        std::optional<unsigned> outColor;
        // The comparison relies on the numeric order of the out codes: a late arrival is coloured
        // only while the out code lies below kShortWork. The same colour is used again for the
        // event name.
        if (in == CTnaDayData::kLate && out < CTnaDayData::kShortWork) {
            inColor = kReportBlue;
        }
        if (out == CTnaDayData::kEarlyLeave) {
            outColor = kReportBlue;
        }
        // A missing stamp is passed as 0, which shows as a blank whatever the time field holds.
        cells.push_back(TimeCell(day.bInFound ? day.dtInTime : 0, inColor));
        cells.push_back(TimeCell(day.bOutFound ? day.dtOutTime : 0, outColor));
        cells.push_back(TextCell(HhmmText(day.nWorkTime)));
        cells.push_back(TextCell(HhmmText(day.nOverTime)));

        ReportCell resultCell;
        const bool assigned = (day.nFlags & CTnaDayData::kFlagResultAssigned) != 0;
        // An assigned code without a text falls back to the calculated result. Bold type marks the
        // assigned ones.
        if (assigned && !ReportResultText(day.nResult).isEmpty()) {
            resultCell = ResultCell(day.nResult);
            resultCell.bold = true;
        } else {
            resultCell = ResultCell(ReportResultCodeFromText(result.text));
        }
        resultCell.background = (day.nFlags & CTnaDayData::kFlagAdminChanged) ? kReportGrey : kReportWhite;
        // The colour follows the calculated in and out codes even when an assigned result is
        // shown. The order of the tests matters, since the first match decides and a day off comes
        // before the others.
        if (in == CTnaDayData::kDayOff || out == CTnaDayData::kDayOff) {
            resultCell.textColor = kReportRed;
        } else if (out == CTnaDayData::kShortWork || out == CTnaDayData::kAbsent) {
            resultCell.textColor = kReportMagenta;
        } else if (out == CTnaDayData::kDayOffWorked || in == CTnaDayData::kDayOffWorked) {
            resultCell.textColor = kReportGreen;
        } else {
            resultCell.textColor = kReportBlue;
        }
        cells.push_back(resultCell);
        cells.push_back(TextCell(day.strInEventName, inColor));
        cells.push_back(TextCell(day.strOutEventName, outColor));
        AppendDetailCells(cells, user, settings);
        rows.push_back(std::move(row));
    });
    return rows;
}

std::vector<ReportRow> BuildDailySummaryRows(const CRecordMap<CTnaEventData>& summaries,
                                             const ReportHolidayTest& isHoliday) {
    std::vector<ReportRow> rows;
    rows.reserve(size_t(summaries.GetCount()));
    summaries.ForEach([&](const QString&, const CTnaEventData& s) {
        ReportRow row;
        row.summary = &s;
        std::optional<unsigned> dateColor;
        // The holiday test may be empty; then no date is coloured.
        if (isHoliday && isHoliday(s.dtTimeStamp)) {
            dateColor = kReportRed;
        }
        auto& cells = row.cells;
        cells.push_back(DateCell(TnaDateOf(s.dtTimeStamp), dateColor));
        // Work, overtime and holiday work pair a total in hours and minutes with a number of days,
        // while the columns after them show plain counts.
        cells.push_back(TextCell(ReportTotalText(s.nWorkTotal, s.nWorkDays)));
        cells.push_back(TextCell(ReportTotalText(s.nOverTimeTotal, s.nOverTimeDays)));
        cells.push_back(TextCell(ReportTotalText(s.nHolidayWorkTotal, s.nHolidayWorkDays), kReportGreen));
        cells.push_back(NumberCell(s.nLateDays, kReportBlue));
        cells.push_back(NumberCell(s.nEarlyLeaveDays, kReportBlue));
        cells.push_back(NumberCell(s.nAbsentDays, kReportMagenta));
        cells.push_back(NumberCell(s.nVacationDays));
        cells.push_back(NumberCell(s.nBusinessTripDays));
        cells.push_back(NumberCell(s.nSickLeaveDays));
        rows.push_back(std::move(row));
    });
    return rows;
}

std::vector<ReportRow> BuildSummaryRows(const CRecordMap<CTnaEventData>& summaries,
                                        const CustomFieldSettings& settings,
                                        const ReportUserLookup& findUser) {
    std::vector<ReportRow> rows;
    rows.reserve(size_t(summaries.GetCount()));
    summaries.ForEach([&](const QString&, const CTnaEventData& s) {
        const CUserData* user = findUser ? findUser(s.nUserID) : nullptr;
        ReportRow row;
        row.summary = &s;
        auto& cells = row.cells;
        cells.push_back(NumberCell(s.nUserID));
        cells.push_back(TextCell(user ? CodeName(g_DepartmentCodeMap, user->nDepartment) : QString()));
        cells.push_back(TextCell(user ? CodeName(g_TitleCodeMap, user->nTitle) : QString()));
        cells.push_back(TextCell(user ? user->strUserName : QString()));
        cells.push_back(TextCell(ReportTotalText(s.nWorkTotal, s.nWorkDays)));
        cells.push_back(TextCell(ReportTotalText(s.nOverTimeTotal, s.nOverTimeDays)));
        cells.push_back(TextCell(ReportTotalText(s.nHolidayWorkTotal, s.nHolidayWorkDays), kReportGreen));
        // Unlike in the daily summary, late arrival and early leave show their total time along
        // with the days, so these two are text cells and not number cells.
        cells.push_back(TextCell(ReportTotalText(s.nLateTotal, s.nLateDays), kReportBlue));
        cells.push_back(TextCell(ReportTotalText(s.nEarlyLeaveTotal, s.nEarlyLeaveDays), kReportBlue));
        cells.push_back(NumberCell(s.nAbsentDays, kReportMagenta));
        cells.push_back(NumberCell(s.nVacationDays));
        cells.push_back(NumberCell(s.nBusinessTripDays));
        cells.push_back(NumberCell(s.nSickLeaveDays));
        AppendDetailCells(cells, user, settings);
        rows.push_back(std::move(row));
    });
    return rows;
}

namespace {

QString CsvField(const QString& text, bool escapeQuotes) {
    QString out = escapeQuotes ? EscapeSql(text) : text;
    out.replace(QLatin1Char(','), QLatin1Char('_'));
    // The pair has to be replaced before the single characters, or one line break would become two
    // underscores: "a,b\r\nc" turns into "a_b_c".
    out.replace(QLatin1String("\r\n"), QLatin1String("_"));
    out.replace(QLatin1Char('\r'), QLatin1Char('_'));
    out.replace(QLatin1Char('\n'), QLatin1Char('_'));
    return out;
}

void AppendCp949(QByteArray& out, const QString& text) {
    QByteArray bytes;
    // The whole text is tried first; the slow way below is needed only when the conversion fails.
    if (UnicodeToCp949(text, &bytes)) {
        out += bytes;
        return;
    }
    // Character by character, "?" for what the code page cannot hold.
    for (int i = 0; i < text.size(); ++i) {
        // A surrogate pair is converted as one unit, so a character outside the basic plane yields
        // one "?" and not two.
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QByteArray one;
        if (UnicodeToCp949(text.mid(i, length), &one)) {
            out += one;
        } else {
            out += '?';
        }
        i += length - 1;
    }
}

} // namespace

QByteArray ReportCsvBytes(const QStringList& captions, const std::vector<QStringList>& rows) {
    QStringList header;
    for (const QString& caption : captions) {
        header << CsvField(caption, false);
    }
    QByteArray out;
    AppendCp949(out, header.join(QLatin1Char(',')));
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& text : row) {
            fields << CsvField(text, true);
        }
        out += "\r\n";
        // Commas inside the fields are already replaced, so the joined ones are the only
        // separators and no field needs enclosing quotes.
        AppendCp949(out, fields.join(QLatin1Char(',')));
    }
    return out;
}

WriteFileResult WriteFileWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return WriteFileResult::OpenFailed;
    }
    // A short write counts as a failure. Cancelling makes sure that the partial data never
    // replaces the file at the path.
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return WriteFileResult::WriteFailed;
    }
    // The rename can still fail after all bytes were accepted, and this is reported as WriteFailed
    // too.
    return file.commit() ? WriteFileResult::Written : WriteFileResult::WriteFailed;
}
