// The rows of the report view's three grids, built from the calculation's record maps: the columns of
// each grid, the cells of each row (text, colour, bold, background, sort value), the day's result text
// and flags, the result-report filter, and the report CSV file made from what a grid shows.
#pragma once

#include "core/TnaRecords.h"
#include "users/UserCodesAndPhotos.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class CUserData;

// Result flags of a day (the result report filter compares against them).
constexpr int kDayFlagLate = 1;
constexpr int kDayFlagEarlyLeave = 2;
constexpr int kDayFlagOverTime = 4;
constexpr int kDayFlagAbsent = 8;
constexpr int kDayFlagDayOffWorked = 16;
constexpr int kDayFlagDayOff = 256;

// Colours as 0xRRGGBB.
constexpr unsigned kReportRed = 0xFF0000;
constexpr unsigned kReportBlue = 0x0000FF;
constexpr unsigned kReportGreen = 0x008000;
constexpr unsigned kReportMagenta = 0xFF00FF;
constexpr unsigned kReportGrey = 0xC0C0C0;
constexpr unsigned kReportWhite = 0xFFFFFF;

// Item indexes of the day grid's fixed columns.
constexpr int kDayItemDate = 0;
constexpr int kDayItemID = 1;
constexpr int kDayItemName = 4;
constexpr int kDayItemResult = 9;
constexpr int kDayItemInEvent = 10;
constexpr int kDayFixedItems = 12;
constexpr int kSummaryFixedItems = 13;

// An entry of the result list (combo 1028): its string id and its bit mask over the result flags.
struct ReportResultEntry {
    int stringId;
    int mask;
};
const std::vector<ReportResultEntry>& ReportResultList();
// The entries of the result cell's drop-down list, value = ResultCode (0 = cancel the change).
const std::vector<int>& ReportResultChoices();
// The result code whose text equals `text` exactly (the empty text for 0); 0 when none does.
int ReportResultCodeFromText(const QString& text);
// The text of a result code; empty for 0 or an unknown code.
QString ReportResultText(int code);

struct ReportColumnDef {
    int item = 0;
    QString caption;
    int width = 100;
    bool visible = true;
};
// The columns of the three grids; the user-detail columns follow the fixed ones, one for each custom
// field in use (text, number, date fields in settings order).
std::vector<ReportColumnDef> DayGridColumns(const CustomFieldSettings& settings);
std::vector<ReportColumnDef> DailySummaryGridColumns();
std::vector<ReportColumnDef> SummaryGridColumns(const CustomFieldSettings& settings);

// One cell of a grid row.
struct ReportCell {
    enum class Kind { Text, Number, Date, Time, Result };
    Kind kind = Kind::Text;
    QString text;                       // what the cell shows
    double number = 0;                  // number cells and dates/times (the instant) for sorting
    int resultCode = 0;                 // result cells
    std::optional<unsigned> textColor;  // unset = black
    std::optional<unsigned> background; // result cells
    bool bold = false;
    bool editable = false;
};

// One grid row: the record it was made from and its cells in item order.
struct ReportRow {
    const CTnaDayData* day = nullptr;       // day grid
    const CTnaEventData* summary = nullptr; // summary grids
    int dayFlags = 0;                       // result flags (day grid)
    std::vector<ReportCell> cells;
};

// Result text ("지각/조퇴/야근" ...) and flags of a day, and whether its date shows red.
struct DayResult {
    QString text;
    int flags = 0;
    bool dateRed = false;
};
DayResult EvaluateDayResult(const CTnaDayData& day);
// Whether a day is listed in the result report under result-list entry `position`.
bool PassesResultFilter(const CTnaDayData& day, int flags, int position);

// Cell texts.
QString ReportDateText(TnaTime t);            // "yyyy-MM-dd", a single blank for 0
QString ReportTimeText(TnaTime t);            // "HH:mm:ss" of the time of day, a single blank for 0
QString ReportTotalText(int hhmm, int count); // "%4d:%02d (%d)"

using ReportUserLookup = std::function<const CUserData*(uint32_t)>;
using ReportHolidayTest = std::function<bool(TnaTime date)>;

// The day grid's rows; with `resultFilter` >= 0 only the days passing the filter of that entry.
std::vector<ReportRow> BuildDayRows(const CRecordMap<CTnaDayData>& days, const CustomFieldSettings& settings,
                                    const ReportUserLookup& findUser, int resultFilter = -1,
                                    const std::function<void(int, int)>& progress = {});
std::vector<ReportRow> BuildDailySummaryRows(const CRecordMap<CTnaEventData>& summaries,
                                             const ReportHolidayTest& isHoliday);
std::vector<ReportRow> BuildSummaryRows(const CRecordMap<CTnaEventData>& summaries,
                                        const CustomFieldSettings& settings,
                                        const ReportUserLookup& findUser);

// The report CSV: the header of the captions, then "\r\n" and each row's texts; in each text a
// comma or a line break becomes "_", and quotes are doubled in the values. No final line end.
// Characters CP949 cannot hold are written "?".
QByteArray ReportCsvBytes(const QStringList& captions, const std::vector<QStringList>& rows);
// Writes the bytes beside `path` and renames the file over it when complete; false (and an earlier
// file untouched) when anything fails.
enum class WriteFileResult { Written, OpenFailed, WriteFailed };
WriteFileResult WriteFileWhole(const QString& path, const QByteArray& bytes);
