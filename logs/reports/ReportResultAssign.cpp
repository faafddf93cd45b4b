/*
 * Writes a result code to the database first and to the day record second. The day's log entries
 * name the rows to update; a row is inserted only when there are none and the code is not 0. The
 * statements share one transaction and the record changes only after the commit, so an early
 * return leaves the record as it was.
 */
#include "logs/reports/ReportResultAssign.h"

#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/DbTransaction.h"
#include "users/UserData.h"

#include <string>
#include <vector>

namespace {

constexpr int kNoDevice = 1;
constexpr int kNoUserEvent = 255;

bool Run(const std::string& sql, const DbParams& params) {
    return DbExecute(TABLE_LOGROWDATA, sql.data(), int(sql.size()), params) == kDbOk;
}

} // namespace

bool AssignDayResult(CTnaDayData& day, int code, const CUserData* user) {
    CDbTransaction transaction;
    if (!transaction.IsOpen()) {
        return false;
    }
    static const std::string kUpdate = "UPDATE tb_logrowdata SET nUserEvent2=? WHERE nIndex=?";
    std::vector<int> rows;
    day.logs.ForEach([&rows](const QString&, const CTnaLogData& entry) { rows.push_back(entry.nRowIndex); });
    int32_t inserted = -1;
    // Code 0 on a day without rows also comes here: the loop has nothing to do, and no row is
    // inserted just to carry a withdrawal.
    if (code == 0 || !rows.empty()) {
        for (int row : rows) {
            if (!Run(kUpdate, {code, row})) {
                return false; // the transaction rolls back
            }
        }
    } else {
        static const std::string kInsert =
            "INSERT INTO tb_logrowdata (nLogIndex, nUserID, strUserName, nCompany, nDepartment, nTitle, "
            "nDeviceID, dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, nUserEvent2, bAdminCheck) "
            "VALUES (0, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 0)";
        const QString when = TnaTimeText(day.dtDayStart);
        const QString name = user ? user->strUserName : QString();
        const int company = user ? user->nCompany : 0xFFFF;
        const int department = user ? user->nDepartment : 0xFFFF;
        const int title = user ? user->nTitle : 0xFFFF;
        if (!Run(kInsert, {day.nUserID, name, company, department, title, kNoDevice, when, when, when,
                           kNoUserEvent, code})) {
            return false;
        }
        // Read before the commit, in the transaction that did the insert, because the new log
        // entry needs the row's index.
        if (DbQueryFirstInt(TABLE_LOGROWDATA, "SELECT MAX(nIndex) FROM tb_logrowdata", {}, &inserted) != 1) {
            return false;
        }
    }
    if (!transaction.Commit()) {
        return false;
    }
    day.nResult = code;
    if (code == 0) {
        day.nFlags &= ~CTnaDayData::kFlagResultAssigned;
    } else {
        day.nFlags |= CTnaDayData::kFlagResultAssigned;
    }
    // Still -1 after the update path. With the entry added, the next assignment finds this row and
    // updates it instead of inserting a second one.
    if (inserted >= 0) {
        auto entry = std::make_unique<CTnaLogData>();
        entry->strKey = QString::number(inserted);
        entry->nRowIndex = inserted;
        entry->nRowIndex2 = inserted;
        entry->bInUse = 0;
        entry->dtTNADate = day.dtDayStart;
        entry->dtLogTime = day.dtDayStart;
        entry->dtEffectiveTime = day.dtDayStart;
        entry->nDeviceID = kNoDevice;
        // Copied first, since the call that needs the key also gives the entry away.
        const QString key = entry->strKey;
        day.logs.SetAt(key, std::move(entry));
    }
    return true;
}
