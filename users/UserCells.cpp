/*
 * Turns a user record and a column number into the text a grid cell shows and the key it sorts by.
 * Both entry points sort out the column in the same order: NumberValue first, then DateValue, and
 * then the columns that are plain text. The column numbers are fixed here as case labels, and a
 * run of custom columns becomes a zero-based index by subtracting the first column of its run.
 * Names are looked up in the global maps at each call, so a text follows what those maps hold at
 * that moment.
 */
#include "users/UserCells.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "users/TnaTables.h"
#include "users/UserColumns.h"
#include "users/UserData.h"

#include <QLocale>

namespace {

// Shows as an empty cell and is not looked up; the card page's group slots start out with the same
// value, 0xFF.
constexpr int kNoGroup = 255;

QString CodeName(const CIdMap<CCodeItem>& map, int code) {
    return code == kNoCode ? QString() : map.LookupName(code);
}

QString AccessGroupName(int group, bool extended) {
    if (group == kNoGroup) {
        return QString();
    }
    return extended ? g_AccessGroupMapEx.LookupName(group) : g_AccessGroupMap.LookupName(group);
}

// The locale's long time form without the zone name.
QString TimeText(const QLocale& locale, const QTime& time) {
    // A QTime has no zone, so the format's zone letter has to go; the space it leaves behind is
    // trimmed.
    QString format = locale.timeFormat(QLocale::LongFormat);
    format.remove(QLatin1Char('t'));
    return locale.toString(time, format.trimmed());
}

// Seconds since the start of the Julian day count: dates sort before and after each other by value;
// an unset date sorts first.
double DateKey(const QDateTime& value) {
    if (!value.isValid()) {
        // Lies below the key of every date QDate can hold, whose size stays under 1e17.
        return -1e18;
    }
    // Noon on 1 January 2000, day 2451545, gives 2451545 * 86400 + 43200 = 211813531200. The
    // value's own date and time are used, without conversion to UTC.
    return double(value.date().toJulianDay()) * 86400.0 +
           double(value.time().msecsSinceStartOfDay()) / 1000.0;
}

const QDateTime& CustomDate(const CUserData& u, int k) {
    switch (k) {
    case 0:
        return u.dtCustom1;
    case 1:
        return u.dtCustom2;
    case 2:
        return u.dtCustom3;
    default:
        return u.dtCustom4;
    }
}

// k must be 0 to 7, which columns 23 to 30 give. The reference points into the record and lives as
// long as it does.
const QString& CustomText(const CUserData& u, int k) {
    const QString* texts[] = {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4,
                              &u.strCustom5, &u.strCustom6, &u.strCustom7, &u.strCustom8};
    return *texts[k];
}

int CustomNumber(const CUserData& u, int k) {
    const int numbers[] = {u.nCustom1, u.nCustom2, u.nCustom3, u.nCustom4};
    return numbers[k];
}

int CustomFlag(const CUserData& u, int k) {
    const int flags[] = {u.bCustom1, u.bCustom2, u.bCustom3, u.bCustom4};
    return flags[k];
}

// The value of a number cell as the unsigned 32-bit number it shows.
bool NumberValue(const CUserData& u, int column, uint32_t& value) {
    switch (column) {
    case 1:
        value = u.nUserID;
        return true;
    case 19:
        // The cast makes a negative field show as a large number: -1 becomes 4294967295, in the
        // text and in the sort key alike.
        value = uint32_t(u.nRFID);
        return true;
    case 20:
        value = uint32_t(u.nAuthLimit);
        return true;
    case 21:
        value = uint32_t(u.nAuthMinTerm);
        return true;
    case 31:
    case 32:
    case 33:
    case 34:
        value = uint32_t(CustomNumber(u, column - 31));
        return true;
    default:
        return false;
    }
}

// The date of a date cell.
const QDateTime* DateValue(const CUserData& u, int column) {
    switch (column) {
    case 14:
        return &u.dtBirthday;
    case 15:
        return &u.dtIssuingdate;
    case 16:
        return &u.dtExpiredate;
    case 35:
    case 36:
    case 37:
    case 38:
        // Column 36 gives index 1, which is dtCustom2.
        return &CustomDate(u, column - 35);
    default:
        return nullptr;
    }
}

} // namespace

UserCellContext CurrentUserCellContext() {
    UserCellContext context;
    context.accessGroupEx = theApp.UseAccessGroupEx == 1;
    return context;
}

QString UserCardText(uint32_t cardNo) {
    return QString::asprintf("%02x %02x %02x %02x", (cardNo >> 24) & 0xFFu, (cardNo >> 16) & 0xFFu,
                             (cardNo >> 8) & 0xFFu, cardNo & 0xFFu);
}

QString UserTemplateCountText(const CUserData& user) {
    int duress = 0;
    for (int flag : user.bDuress) {
        duress += flag ? 1 : 0;
    }
    return duress > 0 ? QString::asprintf("%d (%d)", user.nTemplateNum, duress)
                      : QString::number(user.nTemplateNum);
}

QString UserDateText(const QDateTime& value) {
    if (!value.isValid()) {
        return QString();
    }
    return QLocale().toString(value.date(), QLocale::ShortFormat);
}

QString UserExpiryText(const QDateTime& value) {
    if (!value.isValid()) {
        return QString();
    }
    const QLocale locale;
    const QString date = locale.toString(value.date(), QLocale::ShortFormat);
    // Midnight stands for an expiry without a time, so an expiry set to exactly 00:00 shows its
    // date alone.
    if (value.time() == QTime(0, 0)) {
        return date;
    }
    return date + QLatin1Char(' ') + TimeText(locale, value.time());
}

QString UserYesNoText(int value) {
    return LoadString(value ? 30000 : 30001);
}

QString UserCellText(const CUserData& u, int column, const UserCellContext& context) {
    uint32_t number = 0;
    // Numbers and dates are settled before the switch, which therefore has no cases for their
    // columns. An unset date also ends here, as an empty text.
    if (NumberValue(u, column, number)) {
        return QString::number(number);
    }
    if (const QDateTime* date = DateValue(u, column)) {
        return column == 16 ? UserExpiryText(*date) : UserDateText(*date);
    }
    switch (column) {
    case 2:
        return u.strUserName;
    case 3:
        return CodeName(g_CompanyCodeMap, u.nCompany);
    case 4:
        return CodeName(g_DepartmentCodeMap, u.nDepartment);
    case 5:
        return CodeName(g_TitleCodeMap, u.nTitle);
    case 6:
        return LoadString(u.bGender ? 30019 : 30018);
    case 7:
        return u.strEMail;
    case 8:
        return u.strPhone;
    case 9:
        return u.strMobile;
    case 10:
    case 11:
    case 12:
    case 13:
        // AccessGroup counts from 1: columns 10 to 13 ask for groups 1 to 4.
        return AccessGroupName(u.AccessGroup(column - 9), context.accessGroupEx);
    case 17:
        return UserTemplateCountText(u);
    case 18:
        return UserCardText(u.nCardNo);
    case 22:
        return UserYesNoText(u.nBypassID);
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30:
        return CustomText(u, column - 23);
    case 39:
    case 40:
    case 41:
    case 42:
        return UserYesNoText(CustomFlag(u, column - 39));
    case 43:
        return LoadString(u.nAdminLevel == kAdminLevelAdministrator ? 20400 : 20401);
    case 44:
        return UserYesNoText(u.bActive);
    case 45:
        return GetRuleGroupName(u.nTNAGroup);
    default:
        return QString();
    }
}

UserSortKey UserCellSortKey(const CUserData& u, int column, const UserCellContext& context) {
    UserSortKey key;
    uint32_t number = 0;
    // Needs its own branch because the cell text of this column is empty.
    if (column == kUserCheckColumn) {
        key.numeric = true;
        key.number = u.bChecked ? 1 : 0;
    } else if (NumberValue(u, column, number)) {
        key.numeric = true;
        key.number = double(number);
    } else if (const QDateTime* date = DateValue(u, column)) {
        // Dates sort by value and not by their locale text, where the day or month may come first.
        // An unset date stays numeric, so it compares with the others.
        key.numeric = true;
        key.number = DateKey(*date);
    } else if (column == 2) {
        key.text = u.strUserName;
    } else {
        key.text = UserCellText(u, column, context);
    }
    return key;
}
