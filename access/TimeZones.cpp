/*
 * Loads, shows and stores time zones for the classic list (tb_timezone) and the extended list
 * (tb_timezoneex). A zone holds references to time codes and holiday groups rather than times; the
 * day-code accessors map a day number to its field, so loading, display, saving and the dialogs
 * share one numbering. Writes go through rules::WriteNamedRow with values in the statement's
 * column order. An extended zone also carries a period block computed from g_TimeCodeMap, so the
 * time codes have to be loaded before the extended zones.
 */
#include "access/TimeZones.h"

#include "access/RuleStatements.h"

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"

namespace {

AccessListTraits ZoneTraits(bool extended) {
    AccessListTraits t;
    t.profileKey = extended ? QStringLiteral("TimeZoneEx") : QStringLiteral("TimeZone");
    t.tableId = extended ? CTimeZoneListViewEx::kTableId : CTimeZoneListView::kTableId;
    // Index and name come first, then the seven days. The classic list adds one holiday column, 10
    // in all, and the extended list adds two, 11 in all; the column numbers in each RecordCellText
    // rely on this order.
    t.columns = {{381, 100}, {382, 100}};
    for (int id = 383; id <= 389; ++id) {
        t.columns.push_back({id, 80});
    }
    if (extended) {
        t.columns.push_back({392, 80});
        t.columns.push_back({393, 80});
    } else {
        t.columns.push_back({390, 80});
    }
    t.defaultNameId = 230;
    t.deleteQuestionId = 2071;
    t.countLimit = 64;
    t.limitMessageId = 2177;
    t.firstIndex = extended ? 1 : 0;
    t.highestIndex = kHighestEditableIndex;
    t.fixedAllNameId = 30038;
    t.fixedNoneNameId = 30037;
    t.containerView = extended ? 12 : 4;
    return t;
}

// Deletes zone row `index`; the rules count as changed even when the delete failed.
int DeleteZone(int tableId, int index) {
    if (!rules::DeleteWhere(tableId, "nIndex=?", {index})) {
        ShowStatusMessageById(2076, 2000);
    }
    rules::MarkUnsent();
    return 1;
}

QString HolidayGroupReferenceText(int id) {
    return IsNoneReference(id) ? LoadString(30015) : g_HolidayGroupMap.LookupName(id);
}

} // namespace

// 0 is a real reference, as is 65534; -1 and the dialogs' 65535 both mean none.
bool IsNoneReference(int id) {
    return id < 0 || id > 65534;
}

// None gets a fixed text from the string table; any other id is looked up by name in
// g_TimeCodeMap.
QString TimeCodeReferenceText(int id) {
    return IsNoneReference(id) ? LoadString(30015) : g_TimeCodeMap.LookupName(id);
}

// Day 0 is Sunday and day 6 Saturday, with no range check. The result refers into zone, so it can
// be assigned or read into directly but must not outlive the zone.
int& ClassicDayCode(CTimeZoneData& zone, int day) {
    int* codes[7] = {&zone.tCodeSun, &zone.tCodeMon, &zone.tCodeTue, &zone.tCodeWed,
                     &zone.tCodeThu, &zone.tCodeFri, &zone.tCodeSat};
    return *codes[day];
}

int ClassicDayCode(const CTimeZoneData& zone, int day) {
    // The cast selects the overload that returns a reference; without it this function would call
    // itself. The value is copied out, so the const zone is not changed.
    return ClassicDayCode(const_cast<CTimeZoneData&>(zone), day);
}

// Extends the numbering by 7 and 8 for the time codes of holidays 1 and 2; day must be 0 to 8.
int& ExtendedDayCode(CTimeZoneDataEx& zone, int day) {
    int* codes[9] = {&zone.tCodeSun, &zone.tCodeMon, &zone.tCodeTue,  &zone.tCodeWed, &zone.tCodeThu,
                     &zone.tCodeFri, &zone.tCodeSat, &zone.tCodeHol1, &zone.tCodeHol2};
    return *codes[day];
}

// Uses the time codes as they are in the map at the time of the call. The block does not follow
// later changes to a time code until this runs again.
void ComputePeriodBlock(CTimeZoneDataEx& zone) {
    zone.FillZonePeriods([](int id) -> const CTimeCodeData* { return g_TimeCodeMap.Lookup(id); });
}

// --- Classic ---

CTimeZoneListView::CTimeZoneListView() : CAccessList(ZoneTraits(false), g_TimeZoneMap) {
    m_templateRow = MakeTemplateRow();
}

std::unique_ptr<CAccessListRow> CTimeZoneListView::MakeTemplateRow() const {
    return std::make_unique<CTimeZoneRecord>(*this);
}

int CTimeZoneListView::LoadRows() {
    const bool ok =
        rules::ForEachRow(kTableId, "select * from tb_timezone order by nIndex desc", [this](CRowReader& r) {
            auto zone = std::make_unique<CTimeZoneData>();
            r.ReadInt(zone->nIndex);
            r.ReadString(zone->strName);
            for (int day = 0; day < 7; ++day) {
                r.ReadInt(ClassicDayCode(*zone, day));
            }
            r.ReadInt(zone->tCodeHol);
            r.ReadInt(zone->bActive);
            // Copied first, because the zone is moved into the registry before the row id is
            // added.
            const int index = zone->nIndex;
            m_registry.SetAt(index, std::move(zone));
            m_RowIds.push_back(index);
        });
    return ok ? 1 : 0;
}

QString CTimeZoneListView::RecordCellText(const CTimeZoneData& zone, int column) const {
    if (column == 0) {
        return QString::number(zone.nIndex);
    }
    if (column == 1) {
        return zone.strName;
    }
    if (column >= 2 && column <= 8) {
        // Column 2 is Sunday, so column - 2 is the day: column 5 gives day 3, Wednesday.
        return TimeCodeReferenceText(ClassicDayCode(zone, column - 2));
    }
    return column == 9 ? HolidayGroupReferenceText(zone.tCodeHol) : QString();
}

namespace {

// Nine values in the column order that the INSERT and the UPDATE share after strName. With index
// and name they fill the 11 placeholders, so a new column has to be added here and in both
// statements.
DbParams ClassicValues(const CTimeZoneData& zone) {
    DbParams params;
    for (int day = 0; day < 7; ++day) {
        params.emplace_back(ClassicDayCode(zone, day));
    }
    params.emplace_back(zone.tCodeHol);
    params.emplace_back(zone.bActive);
    return params;
}

} // namespace

int CTimeZoneListView::InsertRecord(CTimeZoneData& zone) {
    static const std::string sql =
        "INSERT INTO tb_timezone (nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, tCodeThu, "
        "tCodeFri, tCodeSat, tCodeHol, bActive) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return rules::WriteNamedRow(kTableId, sql, true, zone.nIndex, zone.strName, ClassicValues(zone), 2204);
}

int CTimeZoneListView::UpdateRecord(CTimeZoneData& zone) {
    static const std::string sql =
        "UPDATE tb_timezone SET strName=?, tCodeSun=?, tCodeMon=?, tCodeTue=?, tCodeWed=?, tCodeThu=?, "
        "tCodeFri=?, tCodeSat=?, tCodeHol=?, bActive=? where nIndex=?";
    return rules::WriteNamedRow(kTableId, sql, false, zone.nIndex, zone.strName, ClassicValues(zone), 2188);
}

int CTimeZoneListView::DeleteRecord(CTimeZoneData& zone) {
    return DeleteZone(kTableId, zone.nIndex);
}

// --- Extended ---

CTimeZoneListViewEx::CTimeZoneListViewEx() : CAccessList(ZoneTraits(true), g_TimeZoneMapEx) {
    m_templateRow = MakeTemplateRow();
}

std::unique_ptr<CAccessListRow> CTimeZoneListViewEx::MakeTemplateRow() const {
    return std::make_unique<CTimeZoneRecordEx>(*this);
}

int CTimeZoneListViewEx::LoadRows() {
    static const std::string sql =
        "SELECT nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, tCodeThu, tCodeFri, tCodeSat, "
        "Holiday1ID, Holiday2ID, tCodeHol1, tCodeHol2 FROM tb_timezoneex ORDER BY nIndex DESC";
    const bool ok = rules::ForEachRow(kTableId, sql, [this](CRowReader& r) {
        auto zone = std::make_unique<CTimeZoneDataEx>();
        r.ReadInt(zone->nIndex);
        r.ReadString(zone->strName);
        for (int day = 0; day < 7; ++day) {
            r.ReadInt(ExtendedDayCode(*zone, day));
        }
        // The query returns the group ids before the holiday codes, so the loop stops at day 6 and
        // the last four fields are read one by one.
        r.ReadInt(zone->Holiday1ID);
        r.ReadInt(zone->Holiday2ID);
        r.ReadInt(zone->tCodeHol1);
        r.ReadInt(zone->tCodeHol2);
        // The query does not select bActive, so each loaded zone counts as active whatever its row
        // holds.
        zone->bActive = 1;
        // Has to follow the reads above, since it works from the codes of this zone.
        ComputePeriodBlock(*zone);
        const int index = zone->nIndex;
        m_registry.SetAt(index, std::move(zone));
        m_RowIds.push_back(index);
    });
    return ok ? 1 : 0;
}

QString CTimeZoneListViewEx::RecordCellText(const CTimeZoneDataEx& zone, int column) const {
    if (column == 0) {
        return QString::number(zone.nIndex);
    }
    if (column == 1) {
        return zone.strName;
    }
    if (column >= 2 && column <= 10) {
        // ExtendedDayCode exists only for a non-const zone; the cast is used for reading alone.
        // Columns 2 to 8 are the days, 9 and 10 the holiday time codes.
        return TimeCodeReferenceText(ExtendedDayCode(const_cast<CTimeZoneDataEx&>(zone), column - 2));
    }
    return QString();
}

namespace {

// Twelve values: seven days, two group ids, two holiday codes and bActive. The group ids come
// before the codes, as in both statements; swapping them would still bind without an error,
// because all are plain numbers.
DbParams ExtendedValues(CTimeZoneDataEx& zone) {
    DbParams params;
    for (int day = 0; day < 7; ++day) {
        params.emplace_back(ExtendedDayCode(zone, day));
    }
    params.emplace_back(zone.Holiday1ID);
    params.emplace_back(zone.Holiday2ID);
    params.emplace_back(zone.tCodeHol1);
    params.emplace_back(zone.tCodeHol2);
    params.emplace_back(zone.bActive);
    return params;
}

} // namespace

int CTimeZoneListViewEx::InsertRecord(CTimeZoneDataEx& zone) {
    static const std::string sql =
        "INSERT INTO tb_timezoneex (nIndex, strName, tCodeSun, tCodeMon, tCodeTue, tCodeWed, tCodeThu, "
        "tCodeFri, tCodeSat, Holiday1ID, Holiday2ID, tCodeHol1, tCodeHol2, bActive) values "
        "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return rules::WriteNamedRow(kTableId, sql, true, zone.nIndex, zone.strName, ExtendedValues(zone), 2204);
}

int CTimeZoneListViewEx::UpdateRecord(CTimeZoneDataEx& zone) {
    static const std::string sql =
        "UPDATE tb_timezoneex SET strName=?, tCodeSun=?, tCodeMon=?, tCodeTue=?, tCodeWed=?, tCodeThu=?, "
        "tCodeFri=?, tCodeSat=?, Holiday1ID=?, Holiday2ID=?, tCodeHol1=?, tCodeHol2=?, bActive=? where "
        "nIndex=?";
    return rules::WriteNamedRow(kTableId, sql, false, zone.nIndex, zone.strName, ExtendedValues(zone), 2188);
}

int CTimeZoneListViewEx::DeleteRecord(CTimeZoneDataEx& zone) {
    // Shares DeleteZone with the classic list, so it returns 1 even when the delete failed.
    return DeleteZone(kTableId, zone.nIndex);
}
