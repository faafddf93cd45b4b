/*
 * Keeps the user table, the template table, the loaded user records and the grid in step. A load
 * reads joined user and template columns page by page into records, corrects them and hands them
 * to g_UserList; a save goes the other way, from a record through a parameter list into SQL.
 * Insert and update run their statements in one transaction and turn to the list, image and card
 * only after it has committed. Column order is the shared contract: kUserColumns, UserValues and
 * ReadUserRow have to change together.
 */
#include "users/UserStore.h"

#include "core/StringTable.h"
#include "core/app/TemplateOptions.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"
#include "core/db/DbFailureText.h"
#include "core/db/DbTransaction.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "users/CardList.h"
#include "users/SecurityLevels.h"
#include "users/TemplateCrypto.h"
#include "users/UserEditor.h"
#include "users/UserGridSink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kUserTable = 5;     // tb_userinfo
constexpr int kTemplateTable = 6; // tb_template
constexpr int kHexLength = 2 * kTemplateBytes;

int Execute(int table, const std::string& sql, const DbParams& params) {
    return DbExecute(table, sql.data(), int(sql.size()), params);
}

int Query(int table, const std::string& sql, const DbParams& params, RowBuffer** buffer, int* rows,
          int* bytes) {
    return DbQuery(table, sql.data(), int(sql.size()), buffer, rows, bytes, params);
}

int Delete(int table, const char* condition, const DbParams& params) {
    return DbDelete(table, condition, int(std::strlen(condition)), params);
}

// Frees a query result when it goes out of scope.
struct RowBufferGuard {
    // std::free ignores null, so a guard whose query gave no buffer needs no special case. Do not
    // copy a guard: both copies would free the same buffer.
    RowBuffer* data = nullptr;
    ~RowBufferGuard() { std::free(data); }
};

// A message with one %u.
QString WithNumber(int stringId, uint32_t value) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), value);
}

void Message(int stringId) {
    AfxMessageBox(stringId, MB_OK | MB_ICONERROR);
}

// Dates as the database layer stores them.
// 2031-12-31 00:00:00 and 2030-12-31 00:00:00 as days since 1899-12-30.
constexpr double kLatestExpiryDays = 48213;
constexpr double kDefaultExpiryDays = 47848;

// An invalid date is stored as 1899-12-30, day 0 of the day numbers used above, so the column gets
// a date in every case. The time of day is cut off; DateTimeText keeps it.
QString DateText(const QDateTime& when) {
    const QDate d = when.isValid() ? when.date() : QDate(1899, 12, 30);
    return DbDateTimeText(d.year(), d.month(), d.day(), 0, 0, 0);
}

QString DateTimeText(const QDateTime& when) {
    return when.isValid() ? DbDateTimeText(when) : DbDateTimeText(1899, 12, 30, 0, 0, 0);
}

// The 59 columns of a user row, in the order the store writes them.
const char* const kUserColumns[] = {
    "nUserID",       "bUseWiegandStr", "strWiegandStr", "strUserName",      "nCompany",
    "nDepartment",   "nTitle",         "dtBirthday",    "bGender",          "strEMail",
    "strPhone",      "strMobile",      "dtIssuingdate", "dtExpiredate",     "bAutoDelete",
    "nAccessGroup1", "nAccessGroup2",  "nAccessGroup3", "nAccessGroup4",    "nCardNo",
    "nTemplateNum",  "nSecurityLevel", "strCustom1",    "strCustom2",       "strCustom3",
    "strCustom4",    "strCustom5",     "strCustom6",    "strCustom7",       "strCustom8",
    "nCustom1",      "nCustom2",       "nCustom3",      "nCustom4",         "dtCustom1",
    "dtCustom2",     "dtCustom3",      "dtCustom4",     "bCustom1",         "bCustom2",
    "bCustom3",      "bCustom4",       "bActive",       "strTNACode",       "strUserPassword",
    "nAdminLevel",   "nAuthLimit",     "nAuthMinTerm",  "nTQSecurityLevel", "nRFID",
    "nBypassID",     "strUserMessage", "nMsgDuration",  "nCountPerDay",     "nImgChecksum",
    "bUseImage",     "nTNAGroup",      "nCardCustomID", "nCardVersion",
};
constexpr size_t kUserColumnCount = sizeof kUserColumns / sizeof kUserColumns[0];
// Guards the length of the name list only. UserValues has to push the same 59 values in the same
// order; a swap there would still compile and bind values to the wrong columns.
static_assert(kUserColumnCount == 59);

DbParams UserValues(const CUserData& u) {
    DbParams v;
    v.reserve(kUserColumnCount + 1);
    v.emplace_back(u.nUserID);
    v.emplace_back(int32_t(u.bUseWiegandStr));
    v.emplace_back(u.strWiegandStr);
    v.emplace_back(u.strUserName);
    v.emplace_back(int32_t(u.nCompany));
    v.emplace_back(int32_t(u.nDepartment));
    v.emplace_back(int32_t(u.nTitle));
    v.emplace_back(DateText(u.dtBirthday));
    v.emplace_back(int32_t(u.bGender));
    v.emplace_back(u.strEMail);
    v.emplace_back(u.strPhone);
    v.emplace_back(u.strMobile);
    v.emplace_back(DateText(u.dtIssuingdate));
    v.emplace_back(DateTimeText(u.dtExpiredate));
    v.emplace_back(int32_t(u.bAutoDelete));
    for (int k = 1; k <= 4; ++k) {
        v.emplace_back(int32_t(u.AccessGroup(k)));
    }
    v.emplace_back(u.nCardNo);
    v.emplace_back(int32_t(u.nTemplateNum));
    v.emplace_back(int32_t(u.nSecurityLevel));
    for (const QString* s : {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4, &u.strCustom5,
                             &u.strCustom6, &u.strCustom7, &u.strCustom8}) {
        v.emplace_back(*s);
    }
    for (int n : {u.nCustom1, u.nCustom2, u.nCustom3, u.nCustom4}) {
        v.emplace_back(int32_t(n));
    }
    for (const QDateTime* d : {&u.dtCustom1, &u.dtCustom2, &u.dtCustom3, &u.dtCustom4}) {
        v.emplace_back(DateText(*d));
    }
    for (int n : {u.bCustom1, u.bCustom2, u.bCustom3, u.bCustom4, u.bActive}) {
        v.emplace_back(int32_t(n));
    }
    v.emplace_back(u.strTNACode);
    v.emplace_back(u.strUserPassword);
    for (int n : {u.nAdminLevel, u.nAuthLimit, u.nAuthMinTerm, u.nTQSecurityLevel, u.nRFID, u.nBypassID}) {
        v.emplace_back(int32_t(n));
    }
    v.emplace_back(u.strUserMessage);
    for (int n : {u.nMsgDuration, u.nCountPerDay, u.nImgChecksum, u.bUseImage, u.nTNAGroup, u.nCardCustomID,
                  u.nCardVersion}) {
        v.emplace_back(int32_t(n));
    }
    return v;
}

// Names and question marks grow in the same loop, so their number cannot differ: three columns a,
// b, c would give "a, b, c" and "?,?,?". The text is built on the first call and then reused.
const std::string& InsertUserSql() {
    static const std::string sql = [] {
        std::string columns;
        std::string marks;
        for (size_t i = 0; i < kUserColumnCount; ++i) {
            columns += i ? ", " : "";
            columns += kUserColumns[i];
            marks += i ? ",?" : "?";
        }
        return "insert into tb_userinfo \t\t(" + columns + ")\t\tvalues (" + marks + ")";
    }();
    return sql;
}

// The row is found by nIndex and not by nUserID, because nUserID is among the columns being set
// and may be changing. The key is therefore the 60th parameter, after the 59 column values.
const std::string& UpdateUserSql() {
    static const std::string sql = [] {
        std::string s = "UPDATE tb_userinfo SET ";
        for (size_t i = 0; i < kUserColumnCount; ++i) {
            s += i ? ", " : "";
            s += kUserColumns[i];
            s += "=?";
        }
        return s + " where nIndex=?";
    }();
    return sql;
}

// The columns LoadUsers reads, in the order it reads them (strAddress is not read). The users are
// read in pages that follow one another along the user index, so that no result holds them all.
constexpr int kLoadPageRows = 8192;

// Selects 70 values per row: five checksums, five duress flags, nIndex and then kUserColumns.
// ReadUserRow takes them by position, so a change here needs the same change there. The left join
// keeps users who have no template row.
std::string LoadUsersSelect() {
    std::string s = "SELECT tb_template.template1cs, tb_template.template2cs, tb_template.template3cs, "
                    "tb_template.template4cs, tb_template.template5cs, tb_template.template1duress, "
                    "tb_template.template2duress, tb_template.template3duress, "
                    "tb_template.template4duress, tb_template.template5duress, tb_userinfo.nIndex";
    for (const char* column : kUserColumns) {
        s += ", tb_userinfo.";
        s += column;
    }
    return s + " FROM tb_userinfo LEFT JOIN tb_template ON tb_userinfo.nUserID = tb_template.nUserID ";
}

// Each later page starts after the last pair already read instead of counting an offset. After
// user 7 with index 3, the row comparison admits user 7 with index 4 and user 8 with any index, so
// rows sharing an ID are not lost at a page border. The ORDER BY must use the same pair.
const std::string& LoadUsersSql(bool first) {
    static const std::string order =
        " ORDER BY tb_userinfo.nUserID, tb_userinfo.nIndex LIMIT " + std::to_string(kLoadPageRows);
    static const std::string firstPage = LoadUsersSelect() + order;
    static const std::string nextPage =
        LoadUsersSelect() + "WHERE (tb_userinfo.nUserID, tb_userinfo.nIndex) > (?, ?)" + order;
    return first ? firstPage : nextPage;
}

void ReadUserRow(CRowReader& r, CUserData& u, COleDateCache& dates) {
    for (uint16_t& checksum : u.nChecksum) {
        int32_t v = 0;
        r.ReadInt(v);
        checksum = uint16_t(v & 0xFFFF);
    }
    for (int& duress : u.bDuress) {
        r.ReadInt(duress);
    }
    double date = 0;
    auto readDate = [&](QDateTime& target) {
        r.ReadDate(date);
        target = dates.Get(date);
    };
    double issued = 0;
    double expires = 0;
    r.ReadInt(u.nIndex);
    r.ReadInt(u.nUserID);
    r.ReadInt(u.bUseWiegandStr);
    r.ReadString(u.strWiegandStr);
    r.ReadString(u.strUserName);
    r.ReadInt(u.nCompany);
    r.ReadInt(u.nDepartment);
    r.ReadInt(u.nTitle);
    readDate(u.dtBirthday);
    r.ReadInt(u.bGender);
    r.ReadString(u.strEMail);
    r.ReadString(u.strPhone);
    r.ReadString(u.strMobile);
    readDate(u.dtIssuingdate);
    // date still holds the raw day number that readDate has just read, so this has to stay
    // directly after the issue date and before another readDate call.
    issued = date;
    // Read without readDate because the number may still be replaced. With the limit of 48213, an
    // expiry of 2031-12-31 at noon is 48213.5 and becomes 47848, while midnight of that day is
    // kept as long as the issue date is not later.
    r.ReadDate(expires);
    // An expiry before the issue date or after 2031-12-31 00:00:00 reads as 2030-12-31 00:00:00.
    if (expires < issued || expires > kLatestExpiryDays) {
        expires = kDefaultExpiryDays;
    }
    u.dtExpiredate = dates.Get(expires);
    r.ReadInt(u.bAutoDelete);
    for (int k = 1; k <= 4; ++k) {
        int32_t group = 0;
        r.ReadInt(group);
        u.SetAccessGroup(k, group);
    }
    r.ReadInt(u.nCardNo);
    r.ReadInt(u.nTemplateNum);
    r.ReadInt(u.nSecurityLevel);
    for (QString* s : {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4, &u.strCustom5,
                       &u.strCustom6, &u.strCustom7, &u.strCustom8}) {
        r.ReadString(*s);
    }
    for (int* n : {&u.nCustom1, &u.nCustom2, &u.nCustom3, &u.nCustom4}) {
        r.ReadInt(*n);
    }
    for (QDateTime* d : {&u.dtCustom1, &u.dtCustom2, &u.dtCustom3, &u.dtCustom4}) {
        readDate(*d);
    }
    for (int* n : {&u.bCustom1, &u.bCustom2, &u.bCustom3, &u.bCustom4, &u.bActive}) {
        r.ReadInt(*n);
    }
    r.ReadString(u.strTNACode);
    r.ReadString(u.strUserPassword);
    for (int* n :
         {&u.nAdminLevel, &u.nAuthLimit, &u.nAuthMinTerm, &u.nTQSecurityLevel, &u.nRFID, &u.nBypassID}) {
        r.ReadInt(*n);
    }
    r.ReadString(u.strUserMessage);
    for (int* n : {&u.nMsgDuration, &u.nCountPerDay, &u.nImgChecksum, &u.bUseImage, &u.nTNAGroup,
                   &u.nCardCustomID, &u.nCardVersion}) {
        r.ReadInt(*n);
    }
}

// The load normalisations of a stored row.
// The expiry is settled while the row is read.
void NormaliseLoadedUser(CUserData& u) {
    // These corrections change the record only; they reach the table when UpdateUser next writes
    // the whole row.
    if (u.bUseWiegandStr) {
        u.DecodeWiegand();
    }
    if (u.nAdminLevel != kAdminLevelAdministrator) {
        u.nAdminLevel = kAdminLevelUser;
    }
    if (u.nTNAGroup == 0) {
        u.nTNAGroup = g_DefaultRuleGroup;
    }
    if (u.nTQSecurityLevel == 0) {
        u.nTQSecurityLevel = ReaderToTQSecurityLevel(u.nSecurityLevel);
    }
}

bool HasTemplates(const CUserData& u) {
    for (const auto& block : u.pTemplate) {
        if (block) {
            return true;
        }
    }
    return false;
}

// A template row ready to be written: per slot the stored bytes' text, duress flag and checksum.
struct PreparedTemplates {
    QString text[kTemplateSlots];
    int32_t duress[kTemplateSlots] = {};
    int32_t checksum[kTemplateSlots] = {};
    int32_t encrypted = 0;
    bool refused = false; // the template key is unavailable
};

// Turns the record's slots into column values for InsertPreparedTemplates and SaveTemplates. The
// checksum is taken over the bytes as they are stored, after encryption when that is on, and is
// also written back into the record; InsertUser and UpdateUser keep a copy of the old checksums
// for that reason.
PreparedTemplates PrepareTemplates(CUserData& u) {
    PreparedTemplates p;
    p.encrypted = TemplateOptions().bTemplateEncryption;
    uint8_t buffer[kTemplateBytes];
    for (int k = 0; k < kTemplateSlots; ++k) {
        // Without the reset, an empty slot would take its checksum from the bytes of the slot
        // before it. An empty slot ends up with empty text and the checksum of a zeroed buffer.
        std::memset(buffer, 0, sizeof buffer);
        if (u.pTemplate[k]) {
            if (p.encrypted) {
                p.refused = p.refused || !u.EncryptTemplate(reinterpret_cast<char*>(buffer), k);
            } else {
                std::memcpy(buffer, u.pTemplate[k].get(), kTemplateBytes);
            }
            p.text[k] = BytesToHex(buffer, kTemplateBytes);
        }
        p.duress[k] = u.bDuress[k];
        u.nChecksum[k] = uint16_t(TemplateChecksum(buffer, kTemplateBytes) & 0xFFFF);
        p.checksum[k] = u.nChecksum[k];
    }
    return p;
}

int InsertPreparedTemplates(const CUserData& u, const PreparedTemplates& p) {
    static const std::string sql =
        "Insert into tb_template\t\t(nUserID, template1, template1duress, template1cs, template2, "
        "template2duress, template2cs, template3, template3duress, template3cs, template4, template4duress, "
        "template4cs, template5, template5duress, template5cs, bUsingEncryption)\t\tvalues "
        "(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    // Parameters follow the statement: the ID, then text, duress and checksum for each of five
    // slots, then the encryption flag, which makes 1 + 15 + 1 = 17 question marks.
    DbParams v{u.nUserID};
    for (int k = 0; k < kTemplateSlots; ++k) {
        v.emplace_back(p.text[k]);
        v.emplace_back(p.duress[k]);
        v.emplace_back(p.checksum[k]);
    }
    v.emplace_back(p.encrypted);
    return Execute(kTemplateTable, sql, v) == kDbOk ? 1 : 0;
}

} // namespace

// Users.

void CUserStoreOps::LoadUsers(int clear) {
    if (clear) {
        if (m_grid) {
            m_grid->ClearUsers();
        }
        g_UserList.RemoveAll();
    }
    RowBufferGuard count;
    int rows = 0;
    int bytes = 0;
    if (Query(kUserTable, "SELECT COUNT(*) FROM tb_userinfo", {}, &count.data, &rows, &bytes) != kDbOk ||
        rows <= 0) {
        return;
    }
    int32_t total = 0;
    CRowReader(count.data, bytes).ReadInt(total);
    const QDateTime now = CurrentDateTime();
    COleDateCache dates;
    // The count only sizes the list in advance and is kept from going below 0. The loop does not
    // rely on it, so a count that is out of date still gives a full load.
    g_UserList.Reserve(g_UserList.GetCount() + size_t(std::max(total, 0)));
    bool first = true;
    uint32_t lastUser = 0;
    int32_t lastIndex = 0;
    for (;;) {
        RowBufferGuard result;
        const DbParams after = first ? DbParams{} : DbParams{lastUser, lastIndex};
        // No rows on a later page is a normal end: 16384 users give two full pages of 8192 and
        // then an empty one. An error also ends here and leaves the pages read so far in the list.
        if (Query(kUserTable, LoadUsersSql(first), after, &result.data, &rows, &bytes) != kDbOk ||
            rows <= 0) {
            return;
        }
        const int rowSize = bytes / rows;
        for (int i = 0; i < rows; ++i) {
            CRowReader reader(result.data + size_t(i) * size_t(rowSize), rowSize);
            auto user = std::make_unique<CUserData>(now);
            ReadUserRow(reader, *user, dates);
            lastUser = user->nUserID;
            lastIndex = user->nIndex;
            // DeleteCheckedUsers and ShowUserCount go by this flag, so a freshly loaded user
            // counts as checked until something clears it.
            user->bChecked = 1;
            NormaliseLoadedUser(*user);
            g_UserList.AddTail(user.release());
        }
        // A page that is not full is the last one: 20000 users end on a page of 3616.
        if (rows < kLoadPageRows) {
            return;
        }
        first = false;
    }
}

int CUserStoreOps::DeleteTemplateRows(uint32_t userID) {
    return Delete(kTemplateTable, "nUserID=?", {userID}) == kDbOk ? 1 : 0;
}

int CUserStoreOps::DeleteUserRowsForInsert(CUserData* user) {
    if (!user || Delete(kUserTable, "nUserID=?", {user->nUserID}) != kDbOk) {
        return 0;
    }
    return DeleteTemplateRows(user->nUserID);
}

// Returns 1 once the rows are committed, even if the image or the card step fails afterwards. On 1
// the record belongs to g_UserList, unless a different record with the same ID is listed, in which
// case the caller still owns it. On 0 the caller owns it, with nIndex and the checksums as before.
int CUserStoreOps::InsertUser(CUserData* user) {
    if (!user) {
        return 0;
    }
    const int32_t oldIndex = user->nIndex;
    uint16_t oldChecksums[kTemplateSlots];
    std::memcpy(oldChecksums, user->nChecksum, sizeof oldChecksums);
    QStringList failures;

    // The old rows of the ID, the template row, the user row and its nIndex stand or fall together. The
    // boxes that report a failure wait until the transaction is rolled back.
    const bool stored = [&] {
        CDbTransaction transaction;
        // 2204 carries the database's reason: the transaction's, else the failed statement's.
        auto fail = [&](int stringId) {
            failures << (stringId == 2204 ? DbWriteFailureText(transaction.Error()) : LoadString(stringId));
            return false;
        };
        if (!transaction.IsOpen()) {
            return fail(2204);
        }
        if (!DeleteUserRowsForInsert(user)) {
            // A database that takes no writes is no failure to remove the ID's old rows.
            if (!IsStorageFailure(g_MainDatabase.LastError())) {
                failures << WithNumber(2019, user->nUserID);
            }
            return fail(2204);
        }
        if (HasTemplates(*user) && !InsertTemplates(user)) {
            return fail(2204);
        }
        if (Execute(kUserTable, InsertUserSql(), UserValues(*user)) != kDbOk) {
            return fail(2204);
        }
        RowBufferGuard result;
        int rows = 0;
        int bytes = 0;
        // nIndex is not among the inserted columns, so its value is read back by ID. The old rows
        // of this ID were deleted above in the same transaction, which leaves the new row to be
        // found.
        if (Query(kUserTable, "SELECT nIndex FROM tb_userinfo WHERE nUserID=?", {user->nUserID}, &result.data,
                  &rows, &bytes) == kDbOk) {
            const int rowSize = rows > 0 ? bytes / rows : 0;
            for (int i = 0; i < rows; ++i) {
                CRowReader reader(result.data + size_t(i) * size_t(rowSize), rowSize);
                int32_t index = 0;
                reader.ReadInt(index);
                if (index != 0) {
                    user->nIndex = index;
                }
            }
        }
        if (user->nIndex == 0) {
            return fail(2185);
        }
        return transaction.Commit() || fail(2204);
    }();
    if (!stored) {
        user->nIndex = oldIndex;
        std::memcpy(user->nChecksum, oldChecksums, sizeof oldChecksums);
        ShowErrorBoxes(failures);
        return 0;
    }

    if (!user->strImageTempPath.isEmpty() && user->bUseImage && saveUserImageHook &&
        !saveUserImageHook(user)) {
        ShowErrorBoxes({LoadString(40202)});
    }
    if (!FindUserByID(user->nUserID)) {
        g_UserList.AddTail(user);
    }
    RunCardStep(user);
    return 1;
}

int CUserStoreOps::UpdateUser(CUserData* user) {
    return user ? UpdateUser(user, user->nUserID) : 0;
}

// Writes the whole row by nIndex and brings the template row along, under the new ID when it
// changed. previousUserID is needed because the record already holds the new ID. It returns 0
// without a box when the database refuses the user row itself, and the caller has to report that
// case.
int CUserStoreOps::UpdateUser(CUserData* user, uint32_t previousUserID) {
    if (!user) {
        return 0;
    }
    uint16_t oldChecksums[kTemplateSlots];
    std::memcpy(oldChecksums, user->nChecksum, sizeof oldChecksums);
    bool tell = false;

    // The user row and the template row (and the row of the ID the user had before) change together. The
    // box that reports a failure waits until the transaction is rolled back.
    QString reason;
    const bool stored = [&] {
        CDbTransaction transaction;
        if (!transaction.IsOpen()) {
            reason = transaction.Error();
            tell = true;
            return false;
        }
        DbParams values = UserValues(*user);
        values.emplace_back(user->nIndex);
        if (Execute(kUserTable, UpdateUserSql(), values) != kDbOk) {
            // A database that takes no writes is told; a refused row is the caller's to report.
            tell = IsStorageFailure(g_MainDatabase.LastError());
            return false;
        }
        // From here on the user row has been accepted, so a failure is reported here and not left
        // to the caller.
        tell = true;
        // When ID 7 becomes 9, template rows already under 9 are deleted before the row of 7 moves
        // there; otherwise 9 could end up with two.
        if (user->bKeepStoredTemplates) {
            // The templates were never read: the stored row stays, following a changed ID.
            if (previousUserID != user->nUserID &&
                (!DeleteTemplateRows(user->nUserID) ||
                 Execute(kTemplateTable, "UPDATE tb_template SET nUserID=? WHERE nUserID=?",
                         {user->nUserID, previousUserID}) != kDbOk)) {
                return false;
            }
        } else {
            // SaveTemplates writes under the new ID only, so the old ID's row would stay behind
            // without this.
            if (previousUserID != user->nUserID && !DeleteTemplateRows(previousUserID)) {
                return false;
            }
            if (!SaveTemplates(user)) {
                return false;
            }
        }
        if (!transaction.Commit()) {
            reason = transaction.Error();
            return false;
        }
        return true;
    }();
    if (!stored) {
        std::memcpy(user->nChecksum, oldChecksums, sizeof oldChecksums);
        if (tell) {
            ShowErrorBoxes({DbWriteFailureText(reason)});
        }
        return 0;
    }
    g_UserList.Refresh(user);

    if (!user->strImageTempPath.isEmpty() && !user->bKeepStoredImage && saveUserImageHook &&
        !saveUserImageHook(user)) {
        ShowErrorBoxes({LoadString(40202)});
    }
    if (user->pRow && m_grid) {
        m_grid->RefreshUserRow(user);
    }
    RunCardStep(user);
    return 1;
}

// With m_deferredBoxes set, the texts are collected there in order and no box interrupts the work;
// otherwise they are shown one after another.
void CUserStoreOps::ShowErrorBoxes(const QStringList& texts) {
    if (m_deferredBoxes != nullptr) {
        *m_deferredBoxes << texts;
        return;
    }
    for (const QString& text : texts) {
        AfxMessageBox(text, MB_OK | MB_ICONERROR);
    }
}

// Brings the card record in line with the user after the user is committed; InsertUser and
// UpdateUser ignore the result. The user must not be null. A card number of 0 or no card list
// means nothing to do and counts as success.
int CUserStoreOps::RunCardStep(CUserData* user) {
    if (user->nCardNo == 0 || !m_cards) {
        return 1;
    }
    CCardData* card = m_cards->FindCard(user->nCardNo);
    std::unique_ptr<CCardData> created;
    if (!card) {
        created = std::make_unique<CCardData>();
        card = created.get();
        card->dtIssuingDate = user->dtIssuingdate;
    } else if (card->nCommand != 0) {
        // A listed card with a nonzero nCommand is issued anew from now; one with 0 keeps its
        // date. The test has to come before nCommand is cleared below.
        card->dtIssuingDate = CurrentDateTime();
    }
    card->nCommand = 0;
    card->nCardNo = user->nCardNo;
    card->nUserID = user->nUserID;
    card->dtExpireDate = user->dtExpiredate;
    card->strCommandName.clear();
    card->strUserName = user->strUserName;
    card->bActive = user->bActive;
    const bool isNew = created != nullptr;
    created.release(); // a new record passes to the card list
    return m_cards->SaveCard(card, isNew) ? 1 : 0;
}

void CUserStoreOps::AddUser() {
    const int topRow = m_grid ? m_grid->GetTopRow() : 0;
    auto user = std::make_unique<CUserData>();
    bool stored = false;
    if (m_editor) {
        m_editor->SetUser(user.get());
        m_editor->ClearPendingCardWords();
        // The sheet's OK stores the user; a failure keeps the sheet open with what was typed.
        std::optional<bool> storedBySheet;
        m_editor->SetStore([&] {
            storedBySheet = InsertUser(user.get()) == 1;
            return *storedBySheet;
        });
        const bool ok = m_editor->Run();
        // The callback refers to locals of this method by reference and must not outlive them.
        m_editor->SetStore(nullptr);
        // An empty storedBySheet means the sheet closed without calling the store, so the insert
        // is done here; otherwise its last result counts and the user is not inserted twice.
        stored = ok && (storedBySheet ? *storedBySheet : InsertUser(user.get()) == 1);
    }
    // InsertUser can succeed without listing this record, when another with the same ID is there.
    // Comparing the pointers tells which case it is: releasing an unlisted record would leak it,
    // and keeping a listed one would delete it under the list.
    if (stored && FindUserByID(user->nUserID) == user.get()) {
        CUserData* added = user.release(); // g_UserList owns it now
        if (loadCustomFieldsHook) {
            loadCustomFieldsHook();
        }
        if (m_grid) {
            m_grid->UpdateCustomColumns();
            m_grid->AddUserRow(added);
        }
        RepopulateGrid();
    }
    // Otherwise the record is dropped here (an ID already listed keeps its record).
    if (m_grid) {
        m_grid->SetTopRow(topRow);
    }
}

// On 1 the record has been deleted and the caller's pointer is dead; on 0 the record is untouched
// and the pointer stays good.
int CUserStoreOps::DeleteUser(CUserData* user) {
    if (!user) {
        return 0;
    }
    if (Delete(kUserTable, "nUserID=?", {user->nUserID}) != kDbOk) {
        AfxMessageBox(WithNumber(2019, user->nUserID), MB_OK | MB_ICONERROR);
        return 0;
    }
    DeleteTemplateRows(user->nUserID);
    if (m_grid) {
        m_grid->RemoveUserRow(user);
    }
    // False means the record was not in the list, so it is deleted here instead.
    if (!g_UserList.RemoveAndDelete(user)) {
        delete user;
    }
    return 1;
}

int CUserStoreOps::ExecuteUserDelete(const QString& statement, const DbParams& params) {
    if (statement.isEmpty()) {
        return 1;
    }
    const QByteArray sql = statement.toUtf8();
    if (DbExecute(kUserTable, sql.constData(), int(sql.size()), params) != kDbOk) {
        Message(2229);
        return 0;
    }
    return 1;
}

// Returns 0 only when no user is checked; a cancelled question and a failed delete both return 1.
// Records leave the grid and the list while the statements are still being built, so after a
// failure the list is loaded again from the table.
int CUserStoreOps::DeleteCheckedUsers() {
    // Collected first because the loop below removes records from g_UserList, which must not
    // happen while walking it.
    std::vector<CUserData*> checked;
    for (CUserData* user : g_UserList) {
        if (user->bChecked) {
            checked.push_back(user);
        }
    }
    IMainFrameSink* frame = GetMainFrameSink();
    if (checked.empty()) {
        if (frame) {
            frame->ShowStatusMessageById(2200, 2000);
        }
        return 0;
    }
    if (AfxMessageBox(2018, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
        return 1;
    }
    const int topRow = m_grid ? m_grid->GetTopRow() : 0;
    if (m_grid) {
        m_grid->SetWaitCursor(true);
    }

    // One statement deletes at most 20 users, and its condition (as the decimal text the statement
    // always had) stays below 16,384 characters. The statements share one transaction; a statement
    // that fails undoes only itself.
    bool failed = false;
    {
        CDbTransaction transaction;
        QString condition;
        DbParams ids;
        int conditionChars = 0;
        auto flush = [&]() {
            if (!ids.empty() && !ExecuteUserDelete("DELETE FROM tb_userinfo WHERE " + condition, ids)) {
                failed = true;
            }
            condition.clear();
            ids.clear();
            conditionChars = 0;
        };
        const size_t count = checked.size();
        for (size_t k = 1; k <= count; ++k) {
            CUserData* user = checked[k - 1];
            if (frame) {
                frame->ShowProgressById(2222, int(k * 100 / count));
            }
            // "tb_userinfo.nUserID=<id> ", after the first with "OR " before it.
            const int digits = int(QString::number(int32_t(user->nUserID)).size());
            // Checked before the user is added, so a full batch goes out without this one; 45
            // users at 20 each are sent as 20, 20 and 5.
            if (!ids.empty() &&
                (int(ids.size()) >= kDeleteBatchIds || conditionChars + 24 + digits >= kDeleteBatchChars)) {
                flush();
            }
            condition += ids.empty() ? "tb_userinfo.nUserID=? " : "OR tb_userinfo.nUserID=? ";
            // 21 is the length of "tb_userinfo.nUserID=" plus the trailing space, and "OR " adds
            // 3. IDs 7 and 12 count 21 + 1 and 24 + 2, together 48, although the statement itself
            // holds question marks.
            conditionChars += (ids.empty() ? 21 : 24) + digits;
            ids.emplace_back(user->nUserID);
            if (m_grid) {
                m_grid->RemoveUserRow(user);
            }
            // The ID and the grid row are both reached through the record, so deleting it has to
            // be the last step.
            g_UserList.RemoveAndDelete(user);
        }
        if (!failed) {
            flush();
        }
        if (transaction.IsOpen() && !transaction.Commit()) {
            failed = true;
        }
    }

    if (failed) {
        if (frame) {
            frame->ShowStatusMessageById(2230, 0);
        }
        // Records whose rows could not be deleted are already gone from the list; reading the
        // table again brings them back.
        LoadUsers(1);
        if (m_grid) {
            m_grid->RefreshAllRows();
        }
        if (frame) {
            frame->HidePopups();
        }
    }
    DeleteOrphanTemplates();
    RepopulateGrid();
    if (m_grid) {
        m_grid->SetTopRow(topRow);
        m_grid->SetWaitCursor(false);
    }
    return 1;
}

// Goes by the tables and not by the loaded list, so it also removes template rows left without a
// user by earlier work.
int CUserStoreOps::DeleteOrphanTemplates() {
    static const std::string sql =
        "DELETE FROM tb_template WHERE NOT EXISTS (SELECT 1 FROM tb_userinfo WHERE "
        "tb_userinfo.nUserID=tb_template.nUserID)";
    if (Execute(kTemplateTable, sql, {}) != kDbOk) {
        Message(2229);
        return 0;
    }
    return 1;
}

void CUserStoreOps::ShowUserCount() {
    if (!m_grid || !m_grid->IsUserViewShown()) {
        return;
    }
    unsigned checked = 0;
    for (const CUserData* user : g_UserList) {
        checked += user->bChecked ? 1 : 0;
    }
    const unsigned total = unsigned(g_UserList.GetCount());
    // The two texts take different arguments: 30110 gets the checked count and then the total,
    // 30100 the total alone. Their placeholders have to match.
    const QString text = checked ? QString::asprintf(LoadString(30110).toUtf8().constData(), checked, total)
                                 : QString::asprintf(LoadString(30100).toUtf8().constData(), total);
    m_grid->SetStatusText(text);
}

void CUserStoreOps::RepopulateGrid() {
    if (m_grid) {
        m_grid->Repopulate();
    }
    ShowUserCount();
}

// Templates.

int CUserStoreOps::TemplateChecksum(const uint8_t* bytes, int length) {
    // The leading :: picks the free function; without it the method would call itself without end.
    return ::TemplateChecksum(bytes, length);
}

// A user without a template row is a success with no templates; 0 means a null user, a failed
// query or an unavailable template key. After a failed query the record keeps the templates it
// had, since they are freed only once the result is in.
int CUserStoreOps::LoadTemplates(CUserData* user) {
    if (!user) {
        return 0;
    }
    static const std::string sql =
        "select template1,template2,template3,template4,template5,template1cs,template2cs,template3cs,"
        "template4cs,template5cs,template1duress,template2duress,template3duress,template4duress,"
        "template5duress,bUsingEncryption from tb_template where nUserID=?";
    RowBufferGuard result;
    int rows = 0;
    int bytes = 0;
    if (Query(kTemplateTable, sql, {user->nUserID}, &result.data, &rows, &bytes) != kDbOk) {
        return 0;
    }
    user->FreeTemplates();
    user->bKeepStoredTemplates = 0;
    if (rows <= 0) {
        return 1;
    }
    CRowReader reader(result.data, bytes / rows);
    char text[kTemplateSlots][kHexLength];
    for (auto& block : text) {
        reader.ReadBlock(block, sizeof block);
    }
    int32_t checksums[kTemplateSlots] = {};
    int32_t duress[kTemplateSlots] = {};
    int32_t encrypted = 0;
    for (int32_t& v : checksums) {
        reader.ReadInt(v);
    }
    for (int32_t& v : duress) {
        reader.ReadInt(v);
    }
    reader.ReadInt(encrypted);
    for (int k = 0; k < kTemplateSlots; ++k) {
        // A leading zero byte marks a slot stored as empty; its checksum and duress flag are not
        // taken over.
        if (text[k][0] == '\0') {
            continue;
        }
        uint8_t* block = user->AllocTemplate(k);
        HexToBytes(text[k], kHexLength, block, kTemplateBytes);
        if (encrypted == 1 && !DecryptTemplateInPlace(block)) {
            user->FreeTemplates(); // the template key is unavailable: nothing half read
            return 0;
        }
        user->nChecksum[k] = uint16_t(checksums[k] & 0xFFFF);
        user->bDuress[k] = duress[k];
    }
    return 1;
}

int CUserStoreOps::InsertTemplates(CUserData* user) {
    if (!user) {
        return 0;
    }
    const PreparedTemplates prepared = PrepareTemplates(*user);
    return prepared.refused ? 0 : InsertPreparedTemplates(*user, prepared);
}

// Writes the template row of the ID the record has now, replacing an existing row or adding one.
// Preparation comes first, so an unavailable key stops the work before the table is touched.
// UpdateUser calls it inside its transaction, so a 0 from here also undoes the user row.
int CUserStoreOps::SaveTemplates(CUserData* user) {
    if (!user) {
        return 0;
    }
    const PreparedTemplates prepared = PrepareTemplates(*user);
    if (prepared.refused) {
        return 0;
    }
    RowBufferGuard result;
    int rows = 0;
    int bytes = 0;
    if (Query(kTemplateTable, "SELECT COUNT(*) FROM tb_template WHERE nUserID=?", {user->nUserID},
              &result.data, &rows, &bytes) != kDbOk ||
        rows <= 0) {
        return 0;
    }
    CRowReader reader(result.data, bytes / rows);
    int32_t count = 0;
    reader.ReadInt(count);
    // An UPDATE that matches no row is no error in SQL, so without the count a missing row would
    // pass as saved.
    if (count == 0) {
        return InsertPreparedTemplates(*user, prepared);
    }
    static const std::string sql =
        "UPDATE tb_template SET template1=?, template1duress=?, template1cs=?, template2=?, "
        "template2duress=?, "
        "template2cs=?, template3=?, template3duress=?, template3cs=?, template4=?, template4duress=?, "
        "template4cs=?, template5=?, template5duress=?, template5cs=?, bUsingEncryption=? where nUserID=?";
    DbParams v;
    // Empty slots are written too, so a template dropped from the record is also cleared in the
    // row.
    for (int k = 0; k < kTemplateSlots; ++k) {
        v.emplace_back(prepared.text[k]);
        v.emplace_back(prepared.duress[k]);
        v.emplace_back(prepared.checksum[k]);
    }
    v.emplace_back(prepared.encrypted);
    v.emplace_back(user->nUserID);
    return Execute(kTemplateTable, sql, v) == kDbOk ? 1 : 0;
}
