// What each cell of the user grid shows and how it sorts, from the user's record: code names from
// the three code maps, access-group names from the model's group map, dates in the locale's form.
#pragma once

#include <QString>

class CUserData;

// What the cells depend on besides the record.
struct UserCellContext {
    bool accessGroupEx = false; // names of access groups from the extended model's map
};

// The context of the running program (its access model).
UserCellContext CurrentUserCellContext();

// The text of a cell (empty for the check column, whose state is the record's check flag).
QString UserCellText(const CUserData& user, int column, const UserCellContext& context);

// How a cell sorts: numbers and dates by value, everything else by its text.
struct UserSortKey {
    bool numeric = false;
    double number = 0;
    QString text;
};
UserSortKey UserCellSortKey(const CUserData& user, int column, const UserCellContext& context);

// The pieces, also used by the CSV files and dialogs.
QString UserCardText(uint32_t cardNo);                // "12 ab 00 ff", high byte first
QString UserTemplateCountText(const CUserData& user); // "3 (2)" with duress flags, else "3"
QString UserDateText(const class QDateTime& value);   // the locale's date alone
QString UserExpiryText(const class QDateTime& value); // the date, and the time unless midnight
QString UserYesNoText(int value);                     // "예" / "아니오"
