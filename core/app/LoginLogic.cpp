/*
 * Turns a typed ID and password into a dialog result, telling the user of each refusal in a
 * message box. Login turns away empty fields first, then spends an attempt, then lets the outcome
 * of CheckLogin pick message and result. The count lives in the object, so one object has to serve
 * a dialog for as long as it is open.
 */
#include "core/app/LoginLogic.h"

#include "core/StringTable.h"
#include "core/app/AdminAccounts.h"
#include "core/app/AdminQueries.h"
#include "core/db/DbFailureText.h"
#include "platform/Prompter.h"

namespace {

constexpr int kIdsEnterAdminId = 2020;
constexpr int kIdsWrongPassword = 2022;
constexpr int kIdsAccessDeniedRetry = 2023;
constexpr int kIdsAccessDenied = 2030;
constexpr int kIdsEnterAdminPassword = 2233;

} // namespace

CLoginLogic::CLoginLogic(CAppAdmin& admin) : m_admin(admin) {}

bool CLoginLogic::EnterInIdField(const QString& userId) {
    if (userId.isEmpty()) {
        AfxMessageBox(kIdsEnterAdminId, MB_OK | MB_ICONWARNING);
        return false;
    }
    return true;
}

int CLoginLogic::AskRetry(int stringId) {
    return AfxMessageBox(stringId, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY ? kStaysOpen : IDCANCEL;
}

int CLoginLogic::Login(const QString& userId, const QString& password) {
    if (userId.isEmpty()) {
        AfxMessageBox(kIdsEnterAdminId, MB_OK | MB_ICONWARNING);
        return kStaysOpen;
    }
    if (password.isEmpty()) {
        AfxMessageBox(kIdsEnterAdminPassword, MB_OK | MB_ICONWARNING);
        return kStaysOpen;
    }
    // Spent before the check, so failed queries and unknown IDs lower the count too and it can
    // fall below zero; hence the tests for < 1. Three wrong passwords leave 2, 1 and 0, and the
    // third is denied.
    --m_attempts;

    CAdminData account;
    switch (CheckLogin(userId, password, &account)) {
    case LoginCheck::QueryFailed:
        AfxMessageBox(DbReadFailureText(), MB_OK | MB_ICONERROR);
        return kStaysOpen;
    case LoginCheck::NoAccount:
        // An unknown ID never uses up the dialog.
        return AskRetry(kIdsAccessDeniedRetry);
    case LoginCheck::Inactive:
        if (m_attempts < 1) {
            AfxMessageBox(kIdsAccessDenied, MB_OK | MB_ICONERROR);
            return 0;
        }
        return AskRetry(kIdsAccessDeniedRetry);
    case LoginCheck::WrongPassword:
        if (m_attempts < 1) {
            AfxMessageBox(kIdsAccessDenied, MB_OK | MB_ICONERROR);
            return 0;
        }
        return AskRetry(kIdsWrongPassword);
    case LoginCheck::Granted:
        m_admin.SetLoggedInAdmin(account);
        return IDOK;
    }
    // Reached only by a value outside the cases above, each of which returns.
    return kStaysOpen;
}
