/*
 * Decides what the administrator dialogs accept and store. CRegisterAdminLogic and CAddAdminLogic
 * check the typed fields and turn the password into its stored form; they write nothing to the
 * database and leave the results in public members. CAdminAccountsLogic takes such results, checks
 * them against the tables and writes tb_admin. Its rows are positions in m_entries, which lead
 * through nIndex to the accounts in the shared g_AdminMap, so Reload has to fill both before a row
 * means anything. A successful Add, Change or Delete ends with Reload to bring both back in step.
 */
#include "core/app/AdminAccountsLogic.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminQueries.h"
#include "core/app/PasswordHash.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbFailureText.h"
#include "platform/Prompter.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kIdsNoAdminId = 2024;
constexpr int kIdsDeleteQuestion = 2190;
constexpr int kIdsLastAdmin = 2191;
constexpr int kIdsEnterId = 2192;
constexpr int kIdsPasswordsDiffer = 2193;
constexpr int kIdsChooseAdmin = 2194;
constexpr int kIdsEnterPassword = 2195;
constexpr int kIdsCannotDeactivateAll = 2196;
constexpr int kIdsSaveFailed = 2204;
constexpr int kIdsDeleteFailed = 2228;
constexpr int kIdsAllReadOnly = 2235;
constexpr int kIdsIdExists = 60117;
constexpr int kIdsChooseProfile = 75330; // "관리자 권한을 선택하십시오"

constexpr int kStatusMilliseconds = 2000;

void Status(int stringId) {
    ShowStatusMessageById(stringId, kStatusMilliseconds);
}

int Execute(const std::string& sql, const DbParams& params = {}) {
    return DbExecute(TABLE_ADMIN, sql.data(), int(sql.size()), params);
}

} // namespace

// The first failing check wins, so one complaint is reported at a time: an empty ID with the
// passwords "a" and "b" gives kIdsEnterId and AdminField::Id, and the mismatch shows up only on
// the next try.
int CheckNewAdminFields(const QString& userId, const QString& password, const QString& confirmation,
                        AdminField* focus) {
    if (userId.isEmpty()) {
        *focus = AdminField::Id;
        return kIdsEnterId;
    }
    if (password.isEmpty()) {
        *focus = AdminField::Password;
        return kIdsEnterPassword;
    }
    if (password != confirmation) {
        *focus = AdminField::Password;
        return kIdsPasswordsDiffer;
    }
    *focus = AdminField::None;
    return 0;
}

AdminField CRegisterAdminLogic::Accept(const QString& userId, const QString& password,
                                       const QString& confirmation) {
    AdminField focus = AdminField::None;
    const int complaint = CheckNewAdminFields(userId, password, confirmation, &focus);
    if (complaint != 0) {
        AfxMessageBox(complaint, MB_OK | MB_ICONWARNING);
        return focus;
    }
    const QString stored = MakeStoredPassword(password);
    // An empty result means that no stored form could be made; leaving here keeps m_strUserID and
    // m_strPassword as they were.
    if (stored.isEmpty()) {
        AfxMessageBox(kIdsSaveFailed, MB_OK | MB_ICONERROR);
        return AdminField::Password;
    }
    m_strUserID = userId;
    m_strPassword = stored;
    return AdminField::None;
}

CAddAdminLogic::CAddAdminLogic(const QString& presetUserId, int presetProfile)
    : m_strUserID(presetUserId), m_nAuthority(presetProfile) {}

void CAddAdminLogic::Load() {
    m_profiles.clear();
    const std::string sql =
        "SELECT nIndex, strAdminProfile, nViewAuthority, nManageAuthority, bMaster FROM tb_adminprofile";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(TABLE_ADMINPROFILE, sql.data(), int(sql.size()), &buffer, &rows, &bytes) != kDbOk) {
        ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
    } else {
        for (int i = 0; i < rows; ++i) {
            // The records have equal width: 3 rows in 600 bytes give 200 each, so row 2 starts at
            // byte 400. The reads below must keep the column order of the SELECT. Without rows the
            // loop body is not entered, so rows is not 0 in the division.
            CRowReader reader(buffer + size_t(i) * size_t(bytes / rows), bytes / rows);
            AdminProfileEntry entry;
            int32_t value = 0;
            reader.ReadInt(value);
            entry.nIndex = value;
            reader.ReadString(entry.strAdminProfile);
            reader.ReadInt(value);
            entry.nViewAuthority = value;
            reader.ReadInt(value);
            entry.nManageAuthority = value;
            reader.ReadInt(value);
            entry.bMaster = value;
            m_profiles.push_back(entry);
        }
    }
    std::free(buffer);

    // Reset first, so that a repeated Load that no longer finds the account leaves the ID
    // editable.
    m_idLocked = false;
    if (!m_strUserID.isEmpty()) {
        std::vector<AdminAccountRow> accounts;
        if (!ReadAdminAccounts(" and tb_admin.strUserID=?", {m_strUserID}, &accounts)) {
            ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
        } else if (!accounts.empty()) {
            // Takes the ID as the table spells it; with several matches the last row is used, as
            // CheckLogin does.
            m_strUserID = accounts.back().data.strUserID;
            m_idLocked = true;
        }
    }
}

int CAddAdminLogic::PresetPosition() const {
    for (size_t i = 0; i < m_profiles.size(); ++i) {
        if (m_profiles[i].nIndex == m_nAuthority) {
            return int(i);
        }
    }
    return -1;
}

AdminField CAddAdminLogic::Accept(const QString& userId, const QString& password, const QString& confirmation,
                                  int profilePosition) {
    AdminField focus = AdminField::None;
    m_complaint = CheckNewAdminFields(userId, password, confirmation, &focus);
    if (m_complaint != 0) {
        Status(m_complaint);
        return focus;
    }
    // A position inside the list replaces the preset: with 3 profiles, 0 to 2 count, while -1 or 3
    // falls through to the check that m_nAuthority names a listed profile.
    if (profilePosition >= 0 && profilePosition < int(m_profiles.size())) {
        m_nAuthority = m_profiles[size_t(profilePosition)].nIndex;
    } else if (PresetPosition() < 0) {
        // No profile chosen and none preset: an account without one could neither log in nor be
        // listed, so the user is asked to choose one.
        m_complaint = kIdsChooseProfile;
        Status(m_complaint);
        return AdminField::Profile;
    }
    const QString stored = MakeStoredPassword(password);
    if (stored.isEmpty()) {
        m_complaint = kIdsSaveFailed;
        Status(m_complaint);
        return AdminField::Password;
    }
    m_strUserID = userId;
    m_strPassword = stored;
    return AdminField::None;
}

void CAdminAccountsLogic::Reload() {
    // Both containers are emptied before the query, so after a failure the list is empty rather
    // than stale, and pointers from AdminAt must not be kept across this call.
    g_AdminMap.RemoveAll();
    m_entries.clear();
    std::vector<AdminAccountRow> rows;
    if (!ReadAdminAccounts(nullptr, {}, &rows)) {
        ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
        return;
    }
    for (const AdminAccountRow& row : rows) {
        auto copy = std::make_unique<CAdminData>();
        copy->CopyFrom(row.data);
        g_AdminMap.SetAt(row.data.nIndex, std::move(copy));
        // An account with nIndex 0 goes into the map but gets no entry, so it cannot be picked,
        // changed or deleted through the list.
        if (row.data.nIndex != 0) {
            m_entries.push_back(AdminListEntry{
                row.data.nIndex, QStringLiteral("%1 (%2)").arg(row.data.strUserID, row.data.strAdminProfile),
                row.data.bActive != 0});
        }
    }
}

// Changes the mark in memory only; Close writes it to the table. A row outside the list is
// ignored.
void CAdminAccountsLogic::SetChecked(int row, bool checked) {
    if (row >= 0 && row < int(m_entries.size())) {
        m_entries[size_t(row)].checked = checked;
    }
}

const CAdminData* CAdminAccountsLogic::AdminAt(int row) const {
    if (row < 0 || row >= int(m_entries.size())) {
        return nullptr;
    }
    return g_AdminMap.Lookup(m_entries[size_t(row)].nIndex);
}

bool CAdminAccountsLogic::Add(const QString& userId, const QString& storedPassword, int profile) {
    uint32_t userNumber = 0;
    int32_t count = 0;
    // Only an ID such as "42" can clash with a numeric user ID; "042" or "anna" skips the query.
    // CheckLogin tries administrators first, so an administrator "42" would keep user 42 from
    // logging in.
    if (IsPlainDecimal(userId, &userNumber)) {
        // An administrator ID may not equal a user ID.
        if (DbQueryFirstInt(TABLE_USERINFO, "SELECT COUNT(*) FROM tb_userinfo WHERE nUserID=?", {userNumber},
                            &count) < 0) {
            Status(kIdsSaveFailed);
            return false;
        }
        if (count > 0) {
            Status(kIdsIdExists);
            return false;
        }
    }
    // The account is listed, logs in and can be deleted only with a profile that exists.
    count = 0;
    if (DbQueryFirstInt(TABLE_ADMINPROFILE, "SELECT COUNT(*) FROM tb_adminprofile WHERE nIndex=?", {profile},
                        &count) < 0) {
        Status(kIdsSaveFailed);
        return false;
    }
    if (count == 0) {
        Status(kIdsChooseProfile);
        return false;
    }
    count = 0;
    if (DbQueryFirstInt(TABLE_ADMIN, "SELECT COUNT(*) FROM tb_admin WHERE strUserID=?", {userId}, &count) <
        0) {
        Status(kIdsSaveFailed);
        return false;
    }
    if (count > 0) {
        Status(kIdsIdExists);
        return false;
    }
    // The password must already be in its stored form, since it is written as it comes; the new
    // account starts active.
    if (Execute("INSERT INTO tb_admin (strUserID, strPassword, bActive, nAuthority) VALUES (?, ?, 1, ?)",
                {userId, storedPassword, profile}) != kDbOk) {
        Status(kIdsSaveFailed);
        return false;
    }
    Reload();
    return true;
}

const CAdminData* CAdminAccountsLogic::BeginChange(int row) const {
    const CAdminData* admin = AdminAt(row);
    if (!admin) {
        Status(kIdsChooseAdmin);
    }
    return admin;
}

bool CAdminAccountsLogic::Change(int row, const QString& storedPassword, int profile) {
    const CAdminData* admin = AdminAt(row);
    if (!admin) {
        Status(kIdsChooseAdmin);
        return false;
    }
    // Copied out, so nothing below depends on admin once Reload empties the map.
    const int nIndex = admin->nIndex;
    const int master = IsMasterProfile(profile);
    if (master < 0) {
        Status(kIdsNoAdminId);
        return false;
    }
    const int others = CountOtherActiveMasters(nIndex);
    if (others < 0) {
        ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
        return false;
    }
    // With no other active master, this account has to keep a master profile; otherwise the
    // change, the new password included, is refused. With others at 1 the same downgrade goes
    // through.
    if (others == 0 && master == 0) {
        Status(kIdsAllReadOnly);
        return false;
    }
    if (Execute("update tb_admin set strPassword=?, nAuthority = ? where nIndex = ?",
                {storedPassword, profile, nIndex}) != kDbOk) {
        Status(kIdsSaveFailed);
        return false;
    }
    Reload();
    return true;
}

bool CAdminAccountsLogic::Delete(int row) {
    const CAdminData* admin = AdminAt(row);
    if (!admin) {
        return false;
    }
    const int nIndex = admin->nIndex;
    if (m_entries.size() == 1) {
        Status(kIdsLastAdmin);
        return false;
    }
    const int others = CountOtherActiveMasters(nIndex);
    if (others < 0) {
        ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
        return false;
    }
    // The count leaves out the account to be deleted, so 0 means that no active account with both
    // masks at -1 would remain, even if the list has five entries.
    if (others == 0) {
        Status(kIdsLastAdmin);
        return false;
    }
    // Asked last, so the user is not made to confirm a deletion that is refused anyway.
    if (AfxMessageBox(kIdsDeleteQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return false;
    }
    const std::string condition = "nIndex=?";
    if (DbDelete(TABLE_ADMIN, condition.data(), int(condition.size()), {nIndex}) != kDbOk) {
        Status(kIdsDeleteFailed);
        return false;
    }
    Reload();
    return true;
}

bool CAdminAccountsLogic::Close() {
    int masters = 0;
    // Works from the marks as they are now, not from bActive; a checked entry whose account is
    // missing from the map does not count.
    for (const AdminListEntry& entry : m_entries) {
        const CAdminData* admin = g_AdminMap.Lookup(entry.nIndex);
        if (entry.checked && admin && admin->nManageAuthority == -1) {
            ++masters;
        }
    }
    if (masters == 0) {
        Status(kIdsCannotDeactivateAll);
        return false;
    }
    // All active flags change together, or none does.
    bool stored = Execute("BEGIN IMMEDIATE") == kDbOk;
    // Keeps whether a transaction was opened, as stored is overwritten by the updates; without it
    // a failed BEGIN would be followed by a ROLLBACK of nothing.
    const bool began = stored;
    for (const AdminListEntry& entry : m_entries) {
        if (!stored) {
            break;
        }
        stored = Execute("update tb_admin set bActive=? where nIndex = ?",
                         {entry.checked ? 1 : 0, entry.nIndex}) == kDbOk;
    }
    if (stored) {
        stored = Execute("COMMIT") == kDbOk;
    }
    if (!stored) {
        if (began) {
            Execute("ROLLBACK");
        }
        Status(kIdsSaveFailed);
    }
    return true;
}
