// The 46 columns of the user grid, in the order the CSV wizards also use: header string, width,
// auto-size flag, header icon, shown flag and the kind of cell each shows.
#pragma once

#include <QString>

#include <array>

struct CustomFieldSettings;

// What a column's cells hold and how they sort.
enum class UserCellKind {
    Check,    // the check box
    Number,   // an unsigned 32-bit value, sorted numerically
    Text,     // text, sorted as text
    Date,     // a date (date only), sorted by date
    DateTime, // a date with its time unless midnight, sorted by date and time
    YesNo,    // "예" / "아니오"
};

struct UserColumnInfo {
    int stringId; // header text; 323 for the custom columns, headed by their field's label
    int width;
    bool autoSize;
    int icon; // -1 for none
    bool shown;
    UserCellKind kind;
};

constexpr int kUserColumnCount = 46;
constexpr int kFirstCustomColumn = 23;
constexpr int kCustomColumnCount = 20;
constexpr int kUserCheckColumn = 0;

extern const std::array<UserColumnInfo, kUserColumnCount> UserColumnTable;

inline bool IsCustomUserColumn(int column) {
    return column >= kFirstCustomColumn && column < kFirstCustomColumn + kCustomColumnCount;
}

// Whether the column exists in the grid: every fixed column does, a custom column only while its
// field is in use.
bool UserColumnExists(int column, const CustomFieldSettings& settings);
// The header of a column: the label of its custom field, or the text of its string id.
QString UserColumnHeader(int column, const CustomFieldSettings& settings);
