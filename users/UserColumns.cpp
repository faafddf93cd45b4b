/*
 * Holds the fixed layout of the user grid's columns and answers two questions about a column:
 * whether it exists at present and what its header says. The table is constant and is indexed by
 * column number. What varies comes from the custom-field settings each function is given, where a
 * custom column's field is its column number minus kFirstCustomColumn.
 */
#include "users/UserColumns.h"

#include "core/StringTable.h"
#include "users/UserCodesAndPhotos.h"

namespace {

constexpr UserColumnInfo Fixed(int id, int width, bool autoSize, bool shown, UserCellKind kind) {
    return UserColumnInfo{id, width, autoSize, -1, shown, kind};
}

constexpr UserColumnInfo Custom(UserCellKind kind) {
    return UserColumnInfo{323, 100, true, -1, false, kind};
}

using K = UserCellKind;

} // namespace

// A row's position is its column number, so the first custom row must stay at index 23 and the
// custom rows must keep the order of the settings: columns 23-30 text, 31-34 number, 35-38 date,
// 39-42 yes/no. Column 31, for example, takes field 31 - 23 = 8.
const std::array<UserColumnInfo, kUserColumnCount> UserColumnTable = {{
    {300, 20, false, 2, true, K::Check},
    Fixed(301, 100, true, true, K::Number),
    Fixed(302, 100, true, true, K::Text),
    Fixed(303, 100, true, true, K::Text),
    Fixed(304, 80, true, true, K::Text),
    Fixed(305, 120, true, true, K::Text),
    Fixed(306, 80, true, false, K::Text),
    Fixed(307, 120, true, false, K::Text),
    Fixed(308, 80, true, false, K::Text),
    Fixed(309, 80, true, false, K::Text),
    Fixed(310, 80, true, false, K::Text),
    Fixed(311, 80, true, false, K::Text),
    Fixed(312, 80, true, false, K::Text),
    Fixed(313, 80, true, false, K::Text),
    Fixed(314, 80, true, false, K::Date),
    Fixed(315, 80, true, false, K::Date),
    Fixed(316, 80, true, false, K::DateTime),
    Fixed(317, 80, true, true, K::Text),
    Fixed(318, 80, true, false, K::Text),
    Fixed(319, 80, true, false, K::Number),
    Fixed(320, 80, true, false, K::Number),
    Fixed(321, 80, true, false, K::Number),
    Fixed(322, 80, true, false, K::YesNo),
    Custom(K::Text), Custom(K::Text), Custom(K::Text), Custom(K::Text),
    Custom(K::Text), Custom(K::Text), Custom(K::Text), Custom(K::Text),
    Custom(K::Number), Custom(K::Number), Custom(K::Number), Custom(K::Number),
    Custom(K::Date), Custom(K::Date), Custom(K::Date), Custom(K::Date),
    Custom(K::YesNo), Custom(K::YesNo), Custom(K::YesNo), Custom(K::YesNo),
    Fixed(338, 100, true, false, K::Text),
    Fixed(339, 40, false, true, K::YesNo),
    Fixed(344, 100, true, false, K::Text),
}};

bool UserColumnExists(int column, const CustomFieldSettings& settings) {
    // Rejecting numbers outside the table first keeps the index into the fields in range.
    if (column < 0 || column >= kUserColumnCount) {
        return false;
    }
    if (!IsCustomUserColumn(column)) {
        return true;
    }
    return settings.fields[size_t(column - kFirstCustomColumn)].bUse != 0;
}

QString UserColumnHeader(int column, const CustomFieldSettings& settings) {
    if (column < 0 || column >= kUserColumnCount) {
        return QString();
    }
    if (IsCustomUserColumn(column)) {
        // The label is returned whether or not the field is in use; UserColumnExists answers that
        // separately.
        return settings.fields[size_t(column - kFirstCustomColumn)].label;
    }
    return LoadString(UserColumnTable[size_t(column)].stringId);
}
