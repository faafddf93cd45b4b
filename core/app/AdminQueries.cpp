/*
 * Runs the SQL for the administrator accounts and decides whether a login is accepted.
 * ReadAdminAccounts is the base: it joins accounts with their profiles, and CheckLogin and
 * CountOtherActiveMasters narrow it with a condition of their own. Because of the join, an account
 * whose profile is missing is in none of these results. CheckLogin turns to tb_userinfo only when
 * the join gives no row for the ID. Failed queries are reported apart from empty results, as -1,
 * false or QueryFailed, and callers have to test for them first.
 */
#include "core/app/AdminQueries.h"

#include "core/app/AdminRights.h"
#include "core/app/PasswordHash.h"
#include "core/db/AdoDatabase.h"

#include <QDebug>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The rows of a query; the buffer is released with the object.
struct QueryResult {
    int rc = kDbStatementFailed;
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;

    QueryResult() = default;
    // A copy would free the same buffer a second time.
    QueryResult(const QueryResult&) = delete;
    QueryResult& operator=(const QueryResult&) = delete;
    ~QueryResult() { std::free(buffer); }

    bool Run(int tableId, const std::string& sql, const DbParams& params) {
        rc = DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes, params);
        return rc == kDbOk;
    }
    // Gives 0 for an empty result, which avoids dividing by zero.
    int RowSize() const { return rows > 0 ? bytes / rows : 0; }
    CRowReader Row(int i) const { return CRowReader(buffer + size_t(i) * size_t(RowSize()), RowSize()); }
};

// The WHERE clause is left open for conditions that start with AND. The tb_admin.* ties the reads
// in ReadAdminAccounts to the table's column order, so a column added or moved there has to be
// matched in those reads.
constexpr char kAccountJoin[] =
    "SELECT tb_admin.*, tb_adminprofile.strAdminProfile, tb_adminprofile.nViewAuthority, "
    "tb_adminprofile.nManageAuthority FROM tb_admin, tb_adminprofile WHERE "
    "tb_admin.nAuthority=tb_adminprofile.nIndex";

int ExecuteAdmin(const std::string& sql, const DbParams& params) {
    return DbExecute(TABLE_ADMIN, sql.data(), int(sql.size()), params);
}

} // namespace

bool IsAdminIdCharacter(char32_t c) {
    return QChar::isLetter(c) || QChar::isDigit(c);
}

QString FilterAdminIdText(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A letter outside the 16-bit range takes two units, which are judged as one character and
        // kept or dropped together; the extra ++i steps over the second. A lone surrogate fails
        // both branches and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            if (IsAdminIdCharacter(QChar::surrogateToUcs4(c, text[i + 1]))) {
                kept.append(c);
                kept.append(text[i + 1]);
            }
            ++i;
        } else if (!c.isSurrogate() && IsAdminIdCharacter(c.unicode())) {
            kept.append(c);
        }
    }
    return kept;
}

bool IsPlainDecimal(const QString& text, uint32_t* value) {
    // The largest value, 4294967295, has ten digits, so longer text is refused at once. "0" passes
    // and "007" does not, which leaves one spelling per number.
    if (text.isEmpty() || text.size() > 10 || (text.size() > 1 && text[0] == QLatin1Char('0'))) {
        return false;
    }
    // 64 bits hold any ten digits, so 4294967296 is summed correctly and then refused by the range
    // check instead of wrapping to 0.
    uint64_t number = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        number = number * 10 + uint64_t(c.unicode() - '0');
    }
    if (number > UINT32_MAX) {
        return false;
    }
    if (value) {
        *value = uint32_t(number);
    }
    return true;
}

bool ReadAdminAccounts(const char* condition, const DbParams& params, std::vector<AdminAccountRow>* rows) {
    std::string sql = kAccountJoin;
    if (condition) {
        sql += condition;
    }
    sql += " ORDER BY tb_admin.nIndex";
    QueryResult result;
    if (!result.Run(TABLE_ADMIN, sql, params)) {
        return false;
    }
    // Cleared only now, so after a failed query the caller's rows are unchanged.
    rows->clear();
    rows->reserve(size_t(result.rows));
    for (int i = 0; i < result.rows; ++i) {
        CRowReader reader = result.Row(i);
        AdminAccountRow row;
        int32_t value = 0;
        reader.ReadInt(value);
        row.data.nIndex = value;
        reader.ReadString(row.data.strUserID);
        reader.ReadString(row.strPassword);
        reader.ReadInt(value);
        row.data.bAdmin = value;
        reader.ReadInt(value);
        row.data.bActive = value;
        reader.ReadInt(value);
        row.data.nAuthority = value;
        reader.ReadString(row.data.strAdminProfile);
        reader.ReadInt(value);
        row.data.nViewAuthority = value;
        reader.ReadInt(value);
        row.data.nManageAuthority = value;
        rows->push_back(std::move(row));
    }
    return true;
}

// With active masters 1 and 4, asking for 4 gives 1 and asking for 7 gives 2.
int CountOtherActiveMasters(int nIndex) {
    std::vector<AdminAccountRow> rows;
    if (!ReadAdminAccounts(
            " AND tb_admin.bActive=1 AND tb_admin.nIndex<>? AND tb_adminprofile.nViewAuthority=-1 "
            "AND tb_adminprofile.nManageAuthority=-1",
            {nIndex}, &rows)) {
        return -1;
    }
    return int(rows.size());
}

int IsMasterProfile(int profileIndex) {
    int32_t count = 0;
    // COUNT gives one row even for an unknown profile, so a result other than 1 is a failure, and
    // an unknown profile yields 0.
    if (DbQueryFirstInt(
            TABLE_ADMINPROFILE,
            "SELECT COUNT(*) FROM tb_adminprofile WHERE nViewAuthority=-1 AND nManageAuthority=-1 AND "
            "nIndex=?",
            {profileIndex}, &count) != 1) {
        return -1;
    }
    return count > 0 ? 1 : 0;
}

int FindMasterProfileIndex() {
    int32_t index = 0;
    // The comparison sorts as 1 or 0, so profiles with bMaster 1 come first and nIndex decides
    // among equals: of profile 2 with bMaster 0 and profile 5 with bMaster 1, 5 is taken.
    const int found = DbQueryFirstInt(TABLE_ADMINPROFILE,
                                      "SELECT nIndex FROM tb_adminprofile WHERE nViewAuthority=-1 AND "
                                      "nManageAuthority=-1 ORDER BY (bMaster=1) DESC, nIndex",
                                      {}, &index);
    if (found < 0) {
        return -1;
    }
    return found == 1 ? index : 0;
}

LoginCheck CheckLogin(const QString& userId, const QString& password, CAdminData* account) {
    std::vector<AdminAccountRow> rows;
    if (!ReadAdminAccounts(" and tb_admin.strUserID=?", {userId}, &rows)) {
        return LoginCheck::QueryFailed;
    }
    if (!rows.empty()) {
        // Several rows (IDs differing in letter case only): the last one counts.
        const AdminAccountRow& row = rows.back();
        // Filled before the checks, so *account is set for Inactive and WrongPassword too; only
        // Granted means a login.
        account->CopyFrom(row.data);
        if (!row.data.bActive) {
            return LoginCheck::Inactive;
        }
        if (!VerifyStoredPassword(password, row.strPassword)) {
            return LoginCheck::WrongPassword;
        }
        // Done only after the password matched, because the plain text needed for a new stored
        // form is at hand here.
        if (StoredPasswordNeedsRehash(row.strPassword)) {
            const QString stored = MakeStoredPassword(password);
            if (stored.isEmpty() || ExecuteAdmin("UPDATE tb_admin SET strPassword=? WHERE nIndex=?",
                                                 {stored, row.data.nIndex}) != kDbOk) {
                // The login stands; the stored text is replaced at a later login.
                qWarning("administrator password could not be re-hashed");
            }
        }
        return LoginCheck::Granted;
    }

    uint32_t userNumber = 0;
    if (!IsPlainDecimal(userId, &userNumber)) {
        return LoginCheck::NoAccount;
    }
    QueryResult result;
    if (!result.Run(TABLE_USERINFO,
                    "SELECT nUserID, nAdminLevel, strUserPassword, bActive from tb_userinfo where nUserID=?",
                    {userNumber})) {
        return LoginCheck::QueryFailed;
    }
    bool found = false;
    QString userPassword;
    CAdminData user;
    for (int i = 0; i < result.rows; ++i) {
        CRowReader reader = result.Row(i);
        int32_t id = 0;
        int32_t level = 0;
        int32_t active = 0;
        QString text;
        reader.ReadInt(id);
        reader.ReadInt(level);
        reader.ReadString(text);
        reader.ReadInt(active);
        // Rows of other levels are passed over, so such a user gets NoAccount, whatever the
        // password.
        if (level != kUserLoginAdminLevel) {
            continue;
        }
        found = true;
        user = CAdminData();
        user.nIndex = id;
        user.strUserID = userId;
        user.bActive = active;
        user.nViewAuthority = kUserLoginViewRights;
        user.nManageAuthority = 0;
        userPassword = text;
    }
    if (!found) {
        return LoginCheck::NoAccount;
    }
    account->CopyFrom(user);
    if (!user.bActive) {
        return LoginCheck::Inactive;
    }
    return ConstantTimeTextEqual(password, userPassword) ? LoginCheck::Granted : LoginCheck::WrongPassword;
}
