// The statements behind the administrator dialogs and the login: account rows, profile checks and
// the login check itself. Every value reaches SQL as a bound parameter.
#pragma once

#include "core/app/AdminData.h"
#include "core/db/DbTypes.h"

#include <QString>

#include <cstdint>
#include <vector>

// Administrator IDs and passwords are at most this many characters.
constexpr int kMaxAdminTextLength = 200;

// Whether a character may appear in an administrator ID: a letter (of any script) or a digit.
bool IsAdminIdCharacter(char32_t c);
// The text without the characters an administrator ID may not hold.
QString FilterAdminIdText(const QString& text);

// Whether the text is the plain decimal form of an unsigned 32-bit number: ASCII digits only, no sign,
// no leading zero (except "0" itself). The value goes to *value.
bool IsPlainDecimal(const QString& text, uint32_t* value = nullptr);

// An account row of the join of tb_admin and tb_adminprofile, with the stored password.
struct AdminAccountRow {
    CAdminData data;
    QString strPassword;
};

// Reads the account rows in nIndex order; condition (may be empty) follows the join's condition,
// e.g. " and tb_admin.strUserID=?". False when the query failed.
bool ReadAdminAccounts(const char* condition, const DbParams& params, std::vector<AdminAccountRow>* rows);

// The number of active administrators with a master profile other than nIndex; -1 when the query
// failed.
int CountOtherActiveMasters(int nIndex);
// 1 when the profile has both masks -1, 0 when not, -1 when the query failed.
int IsMasterProfile(int profileIndex);

// The profile a first administrator gets: the lowest nIndex among profiles with both masks -1 and
// bMaster 1, else the lowest among profiles with both masks -1. 0 when there is no such profile,
// -1 when the query failed.
int FindMasterProfileIndex();

// The outcome of one login check.
enum class LoginCheck {
    QueryFailed,   // a query failed
    NoAccount,     // neither an administrator nor a user of level 240 has the ID
    Inactive,      // the account is not active
    WrongPassword, // the password does not match
    Granted,       // the password matches an active account
};

// Checks an ID and password against tb_admin and, for an ID in plain decimal form that no
// administrator has, against the users of level 240 in tb_userinfo. *account receives the account
// found (a user-table login: nIndex = the user ID, view 0x70000, manage 0). When an administrator
// whose stored password is a legacy MD5 digest is granted, the stored password is replaced with the
// current form in the same step.
LoginCheck CheckLogin(const QString& userId, const QString& password, CAdminData* account);
