// What the administrator dialogs decide: registering the first administrator (dialog 360), adding
// one or changing his password and profile (dialog 287), and the account list (dialog 284).
// Message boxes go through the prompter, status pop-ups through the main window.
#pragma once

#include "core/app/AdminData.h"

#include <QString>

#include <vector>

// The fields of the registration and add dialogs, for the focus after a check.
enum class AdminField { None, Id, Password, Confirmation, Profile };

// The checks of the registration and add dialogs: 0 when the fields are complete, else the string
// id of the complaint (2192 empty ID, 2195 empty password, 2193 confirmation differs) and the field
// to focus.
int CheckNewAdminFields(const QString& userId, const QString& password, const QString& confirmation,
                        AdminField* focus);

// Registration of the first administrator.
class CRegisterAdminLogic {
  public:
    // OK: AdminField::None when the dialog ends with IDOK (the stored password is then set), else the
    // field to focus after the message box.
    AdminField Accept(const QString& userId, const QString& password, const QString& confirmation);

    QString m_strUserID;
    QString m_strPassword; // the stored form (core/app/PasswordHash.h)
};

// One administrator profile as the add dialog lists it.
struct AdminProfileEntry {
    int nIndex = 0;
    QString strAdminProfile;
    int nViewAuthority = 0;
    int nManageAuthority = 0;
    int bMaster = 0;
};

// Adding an administrator, or with a preset ID changing his password and profile.
class CAddAdminLogic {
  public:
    CAddAdminLogic(const QString& presetUserId = QString(), int presetProfile = 0);

    // Reads the profiles and, with a preset ID, that administrator's row. A failed query shows
    // the database's failure in the status bar. The ID stays editable unless the preset administrator was
    // found.
    void Load();

    const std::vector<AdminProfileEntry>& Profiles() const { return m_profiles; }
    // The position of the preset profile in Profiles(), or -1.
    int PresetPosition() const;
    // Whether the ID is the preset administrator's and cannot be edited.
    bool IdLocked() const { return m_idLocked; }

    // OK with the fields and the selected profile's position (-1 for none: the preset profile stays):
    // AdminField::None when the dialog ends with IDOK and the results are set. Without a selection
    // and without a preset profile among Profiles() the user is asked to choose one ("관리자 권한을
    // 선택하십시오").
    AdminField Accept(const QString& userId, const QString& password, const QString& confirmation,
                      int profilePosition);
    // The string id of what the last Accept refused (shown in the status pop-up too), 0 after one
    // that was taken.
    int Complaint() const { return m_complaint; }

    QString m_strUserID;
    QString m_strPassword; // the stored form
    int m_nAuthority = 0;  // nIndex of the chosen profile

  private:
    std::vector<AdminProfileEntry> m_profiles;
    bool m_idLocked = false;
    int m_complaint = 0;
};

// One entry of the account list.
struct AdminListEntry {
    int nIndex = 0;
    QString text; // "ID (profile)"
    bool checked = false;
};

// The account list.
class CAdminAccountsLogic {
  public:
    // Refills g_AdminMap and the entries from tb_admin; the database's failure in the status bar when the
    // query failed.
    void Reload();

    const std::vector<AdminListEntry>& Entries() const { return m_entries; }
    void SetChecked(int row, bool checked);
    // The administrator of an entry (from g_AdminMap), or null.
    const CAdminData* AdminAt(int row) const;

    // Adds an administrator with the add dialog's results; true when the list was reloaded. A profile
    // that does not exist is refused ("관리자 권한") and nothing is stored.
    bool Add(const QString& userId, const QString& storedPassword, int profile);
    // The administrator whose password and profile the change dialog edits: null (after status 2194)
    // without a selection.
    const CAdminData* BeginChange(int row) const;
    // Stores the change dialog's results for the entry; true when the list was reloaded.
    bool Change(int row, const QString& storedPassword, int profile);
    // Deletes the entry's administrator after question 2190; true when the list was reloaded.
    bool Delete(int row);
    // Stores the check marks as the active flags of all entries in one transaction; false (after
    // status 2196) when no checked entry is a master administrator, and the dialog stays open.
    bool Close();

  private:
    std::vector<AdminListEntry> m_entries;
};
