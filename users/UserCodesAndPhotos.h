// Code tables, custom-field settings, user photos, the old user file and the T&A tables.
#pragma once

#include "users/TnaTables.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

#include "portavia_sdk.h"

class CTnaRuleData;
class CTnaRuleGroupData;
class CMonthlyScheduleData;
class CUserData;

// The settings of one custom user field: its switch column and its label column.
struct CustomFieldEntry {
    int32_t bUse = 0;
    QString label; // at most 256 characters
};

// The settings of the 20 custom user fields (text 1-8, number 1-4, date 1-4, yes/no 1-4) and the
// tb_customfield column of each entry's label and switch.
struct CustomFieldSettings {
    static constexpr int kFields = 20;
    static constexpr int kLabelLength = 256;
    int32_t nIndex = 0; // of the row read; 0 while no row was read
    std::array<QString, kFields> labelColumns;
    std::array<QString, kFields> switchColumns;
    std::array<CustomFieldEntry, kFields> fields;
};

// The folder of the user photos' temporary files: the provider's folder when one is set (the main
// window sets its private temporary folder), else a private folder (mode 0700) made for this run.
QString UserImageTempFolder();
void SetUserImageTempFolderProvider(std::function<QString()> provider);

// Fills the private-information record of a user as it is sent to terminals: ID, message (the leading
// whole characters that fit in 64 UTF-8 bytes), photo flag, the message duration or else the count per
// day, photo checksum; every other byte 0.
void FillPrivateInfo(const CUserData& user, TQPrivateInfo* record);

class CUserCodesAndPhotos {
  public:
    // Code tables. LoadCodeTables: the three code lists (cleared first) and the custom-field settings;
    // 1 when all four loads succeeded.
    int LoadCodeTables();
    int LoadCompanyCodes(int clear);
    int LoadDepartmentCodes(int clear);
    int LoadTitleCodes(int clear);
    // Run the code list dialog on a table, then reload its list with clearing.
    void EditCompanyCodes();
    void EditDepartmentCodes();
    void EditTitleCodes();
    // The code list dialog (the widgets register it) and the report view's refill of its company (2) or
    // department (3) filter list after an edit; empty = none.
    std::function<void(const QString& tableName, const QString& caption)> runCodeListDialog;
    std::function<void(int tableId)> refillReportCodeFilter;

    // Custom fields: reads tb_customfield into CustomFieldSettings (kept when the query fails) and
    // hands the fields to the user sheet. 1 / 0.
    int LoadCustomFields();
    CustomFieldSettings m_customFields;
    // Receives a copy of the fields after every load (the user sheet's seam).
    std::function<void(const std::array<CustomFieldEntry, CustomFieldSettings::kFields>&)>
        customFieldsChanged;

    // Photos. SaveUserImage stores a file as the user's photo: 1 / 0.
    int SaveUserImage(uint32_t userId, const QString& path);
    // The user's photo: 0 with the bytes, -306 without a photo (bUseImage 0, no row or size 0), or the
    // database layer's code.
    int ReadUserImage(uint32_t userId, QByteArray& image);
    // Writes the user's photo to "<temporary folder>/%010u_temp.png" and names it in strImageTempPath.
    // A failed read is retried three times silently, then asks 2592 (Abort/Retry/Ignore). Abort gives 0;
    // Ignore leaves strImageTempPath empty and marks the record to keep its stored photo. 1 / 0.
    int WriteUserImageToTemp(CUserData* user);
    // Sends the user's private information (and photo) to the current terminal; the SDK's code, 0 when
    // the user sends none. A photo that cannot be read shows 2204 and gives its code; the box is shown
    // through `showBox` when given (a caller holding a device session lets it go around the box).
    int SendPrivateInfo(CUserData* user,
                        const std::function<int(const std::function<int()>& box)>& showBox = {});

    // T&A tables. The loaders empty their map first when clear is non-zero and return 1, or 0 when the
    // query failed; the inserts return 1 when the row was stored. The caller reloads the table after an
    // insert to learn the new row's nIndex.
    int LoadTNARuleCodes(int clear);
    int LoadMonthlySchedules(int clear);
    // Also sets g_DefaultRuleGroup to the lowest marked nIndex (kept when no row is marked).
    int LoadTNARuleGroups(int clear);
    int InsertTNARuleCode(const CTnaRuleData* rule);
    int InsertMonthlySchedule(const CMonthlyScheduleData* schedule);
    // A new default group clears the other groups' marks in the same transaction as its insert; memory
    // and g_DefaultRuleGroup change only once both are stored.
    int InsertTNARuleGroup(const CTnaRuleGroupData* group);
};
