// The names of the 46 columns of the user grid as the CSV export and import offer them, one per
// column in the grid's column order.
#pragma once

#include <QStringList>

struct CustomFieldSettings;

constexpr int kUserFieldCount = 46;

// Column indexes the CSV file and the grid share.
enum UserField : int {
    kFieldCheck = 0,
    kFieldUserId = 1,
    kFieldName = 2,
    kFieldCompany = 3,
    kFieldDepartment = 4,
    kFieldTitle = 5,
    kFieldGender = 6,
    kFieldEMail = 7,
    kFieldPhone = 8,
    kFieldMobile = 9,
    kFieldAccessGroup1 = 10, // to 13
    kFieldBirthday = 14,
    kFieldIssueDate = 15,
    kFieldExpiry = 16,
    kFieldTemplateCount = 17,
    kFieldCardNo = 18,
    kFieldRfId = 19,
    kFieldAuthLimit = 20,
    kFieldAuthMinTerm = 21,
    kFieldBypass = 22,
    kFieldCustomText1 = 23,   // to 30
    kFieldCustomNumber1 = 31, // to 34
    kFieldCustomDate1 = 35,   // to 38
    kFieldCustomYesNo1 = 39,  // to 42
    kFieldAdminLevel = 43,
    kFieldActive = 44,
    kFieldRuleGroup = 45,
};

// Blank for the check column (0), the template count (17), the RF ID (19) and the custom columns
// (23-42) whose field is not in use; a custom column in use carries its field's label; every other
// column its header text.
QStringList UserFieldNames(const CustomFieldSettings& custom);
// The same for the custom-field settings the user list loaded.
QStringList UserFieldNames();
