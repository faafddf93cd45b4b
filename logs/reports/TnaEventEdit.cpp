/*
 * Lists one user's T&A rows for a day and adds, changes or deletes them by hand. An edit goes to
 * tb_logrowdata first; only when the database accepts it is the day's log map altered and
 * m_changed set, so a refused edit leaves the map as it was. Rows() and DeviceChoices() read that
 * same map and have to be called again after an edit. Rows are addressed by nRowIndex, the table's
 * nIndex, while the map is keyed by strKey.
 */
#include "logs/reports/TnaEventEdit.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/DbTransaction.h"
#include "logs/LogData.h"
#include "logs/reports/ReportRows.h"
#include "users/UserData.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

namespace {

constexpr int kUpdateFailed = 2188;
constexpr int kEarlierThanDayStart = 2579;
constexpr int kLaterThanDayStart = 2580;
constexpr int kAccessControllerFamily = 2;

bool Run(const std::string& sql, const DbParams& params) {
    return DbExecute(TABLE_LOGROWDATA, sql.data(), int(sql.size()), params) == kDbOk;
}

QString DeviceName(int deviceId) {
    // The unsigned cast sends negative IDs to the lookup as well; only 0 and 1 give an empty name.
    return static_cast<unsigned>(deviceId) > 1u ? g_DeviceMap.LookupName(deviceId) : QString();
}

} // namespace

// The day is held by reference, so it must outlive the editor; edits go straight into the caller's
// data.
CTnaEventEditor::CTnaEventEditor(CTnaDayData& day, TnaTime dayStart) : m_day(day), m_dayStart(dayStart) {}

bool CTnaEventEditor::CanEdit() {
    return theApp.HasManageAuthority(1024) != 0;
}

std::vector<TnaEventChoice> CTnaEventEditor::EventChoices() {
    std::vector<TnaEventChoice> choices{{LoadString(30012), kNoEvent}};
    for (int index = 0; index < 16; ++index) {
        const CUserEventData* event = g_UserEventMap.Lookup(index);
        if (event && !event->strName.isEmpty()) {
            choices.push_back({event->strName, index});
        }
    }
    return choices;
}

std::vector<TnaEventChoice> CTnaEventEditor::DeviceChoices() const {
    std::vector<TnaEventChoice> choices;
    std::set<int> listed;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& device) {
        if (device.nProtocol == kAccessControllerFamily) {
            return;
        }
        choices.push_back({device.strName, int(device.nDeviceID)});
        listed.insert(int(device.nDeviceID));
    });
    // A shown row must be able to keep its device.
    for (const TnaEventRow& row : Rows()) {
        const CTnaLogData* entry = Row(row.rowIndex);
        const int id = entry ? entry->nDeviceID : 0;
        // insert().second is false for a device already listed, so several rows of one
        // unregistered device add a single choice.
        if (static_cast<unsigned>(id) > 1u && listed.insert(id).second) {
            choices.push_back({g_DeviceMap.LookupName(id), id});
        }
    }
    return choices;
}

std::vector<TnaEventRow> CTnaEventEditor::Rows() const {
    std::vector<TnaEventRow> rows;
    m_day.logs.ForEach([&rows](const QString&, const CTnaLogData& entry) {
        if (entry.bInUse == 0) {
            return;
        }
        TnaEventRow row;
        row.rowIndex = entry.nRowIndex;
        row.date = TnaDateOf(entry.dtTNADate);
        row.time = entry.dtLogTime;
        row.dateText = ReportDateText(row.date);
        row.timeText = ReportTimeText(entry.dtLogTime);
        row.eventText = GetUserEventName(entry.nEvent);
        row.deviceText = DeviceName(entry.nDeviceID);
        rows.push_back(row);
    });
    std::stable_sort(rows.begin(), rows.end(), [](const TnaEventRow& a, const TnaEventRow& b) {
        if (a.date != b.date) {
            return a.date < b.date;
        }
        // Compares times of day only: the T&A dates are equal here, and the log time may carry a
        // different calendar date.
        return a.time - TnaDateOf(a.time) < b.time - TnaDateOf(b.time);
    });
    return rows;
}

// Null when no entry has the index. The pointer leads into the day's map, so it must not be kept
// once that entry is removed.
const CTnaLogData* CTnaEventEditor::Row(int rowIndex) const {
    const CTnaLogData* found = nullptr;
    m_day.logs.ForEach([&](const QString&, const CTnaLogData& entry) {
        if (!found && entry.nRowIndex == rowIndex) {
            found = &entry;
        }
    });
    return found;
}

int CTnaEventEditor::DayChoiceOf(const CTnaLogData& row) const {
    return TnaDateOf(row.dtTNADate) == TnaDateOf(m_day.dtDayStart) ? 0 : 1;
}

// The T&A day runs from the day start to the same time on the next date, so a time of day fits
// just one of the two choices. With a day start of 05:00 (18000 s), 04:30 (16200 s) is refused for
// choice 0, but for choice 1 it becomes the next date plus 16200. On refusal *chosen is left
// untouched.
int CTnaEventEditor::CheckTime(int dayChoice, const QTime& time, TnaTime* chosen) const {
    const TnaTime start = m_dayStart - TnaDateOf(m_dayStart);
    const TnaTime t = time.hour() * 3600 + time.minute() * 60 + time.second();
    if (dayChoice == 0 && t < start) {
        return kEarlierThanDayStart;
    }
    if (dayChoice != 0 && t >= start) {
        return kLaterThanDayStart;
    }
    *chosen = TnaDateOf(m_day.dtDayStart) + (dayChoice == 0 ? 0 : kTnaDay) + t;
    return 0;
}

int CTnaEventEditor::AddEvent(int dayChoice, const QTime& time, int userEvent, int deviceId) {
    // The new row carries the user's name, company, department and title, so nothing is inserted
    // for a user missing from g_UserList.
    const CUserData* user = g_UserList.FindUserByID(m_day.nUserID);
    if (user == nullptr) {
        return kUpdateFailed;
    }
    TnaTime chosen = 0;
    if (const int refused = CheckTime(dayChoice, time, &chosen)) {
        return refused;
    }
    // The chosen event goes into the nUserEvent column while nEvent stays 0; in memory the same
    // value is held in CTnaLogData::nEvent. The parameters must follow the order of the question
    // marks.
    static const std::string kInsert =
        "insert into tb_logrowdata (nLogIndex, nUserID, strUserName, nCompany, nDepartment, nTitle, "
        "nDeviceID, "
        "dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, nUserEvent2, bAdminCheck) "
        "values (0, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, 0, 1)";
    const QString when = TnaTimeText(chosen);
    int32_t index = 0;
    {
        // The row and the read of its index together: a row the dialog does not know is never left.
        CDbTransaction transaction;
        // The tests stop at the first failure, so Commit is reached only after both the insert and
        // the index read have succeeded.
        if (!transaction.IsOpen() ||
            !Run(kInsert, {int(m_day.nUserID), user->strUserName, user->nCompany, user->nDepartment,
                           user->nTitle, deviceId, when, when, when, userEvent}) ||
            DbQueryFirstInt(TABLE_LOGROWDATA, "select max(nIndex) from tb_logrowdata", {}, &index) < 0 ||
            !transaction.Commit()) {
            return kUpdateFailed;
        }
    }
    auto entry = std::make_unique<CTnaLogData>();
    entry->strKey = QString::number(index);
    entry->nRowIndex = index;
    entry->nRowIndex2 = index;
    entry->bInUse = 1;
    entry->dtTNADate = TnaDateOf(chosen);
    entry->dtLogTime = chosen;
    entry->dtEffectiveTime = chosen;
    entry->nEvent = userEvent;
    entry->strEventName = GetUserEventName(userEvent);
    entry->nDeviceID = deviceId;
    // Copied first, because the entry is handed over to the map in the same call that needs the
    // key.
    const QString key = entry->strKey;
    m_day.logs.SetAt(key, std::move(entry));
    m_changed = true;
    return 0;
}

int CTnaEventEditor::ModifyEvent(int rowIndex, int dayChoice, const QTime& time, int userEvent,
                                 int deviceId) {
    // Row() is const, but the entry lies in the day this editor may change, hence the cast. An
    // unknown index counts as nothing to do: 0 is returned and m_changed stays as it was.
    CTnaLogData* entry = const_cast<CTnaLogData*>(Row(rowIndex));
    if (entry == nullptr) {
        return 0;
    }
    TnaTime chosen = 0;
    if (const int refused = CheckTime(dayChoice, time, &chosen)) {
        return refused;
    }
    static const std::string kUpdate =
        "update tb_logrowdata set nDeviceID=?, dtLogDateTime=?, dtTNADate=?, dtTNATime=?, nUserEvent=?, "
        "bAdminCheck=1 where nIndex = ?";
    const QString when = TnaTimeText(chosen);
    if (!Run(kUpdate, {deviceId, when, when, when, userEvent, rowIndex})) {
        return kUpdateFailed;
    }
    entry->dtTNADate = TnaDateOf(chosen);
    entry->dtLogTime = chosen;
    entry->dtEffectiveTime = chosen;
    entry->bInUse = 1;
    entry->nDeviceID = deviceId;
    entry->nEvent = userEvent;
    entry->strEventName = GetUserEventName(userEvent);
    m_changed = true;
    return 0;
}

int CTnaEventEditor::DeleteEvent(int rowIndex) {
    const CTnaLogData* entry = Row(rowIndex);
    if (entry == nullptr) {
        return 0;
    }
    static const std::string kCondition = "nIndex = ?";
    if (DbDelete(TABLE_LOGROWDATA, kCondition.data(), int(kCondition.size()), {rowIndex}) != kDbOk) {
        return kUpdateFailed;
    }
    // A copy, so that the key passed to Remove does not belong to the entry being removed.
    const QString key = entry->strKey;
    if (!key.isEmpty()) {
        m_day.logs.Remove(key);
    }
    m_changed = true;
    return 0;
}
