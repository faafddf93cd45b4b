// The names of the 46 user columns that the CSV export and import offer, one per column of the user
// grid in column order; an empty name marks a column that is neither exported nor imported.
#pragma once

#include <QStringList>

struct CustomFieldSettings;

// Empty for the check column (0), the template count (17), the RF ID (19) and the custom fields not in
// use; the label of a custom field in use; else the column's header text.
QStringList UserFieldNames(const CustomFieldSettings& settings);
// The same for the user list's current custom-field settings.
QStringList UserFieldNames();
