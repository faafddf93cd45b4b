/*
 * Turns user records into CSV cells and back, and writes the checked users of a list to a file. On
 * export each selected column passes from UserFieldText through CsvQuoted into a line, which is
 * converted to the Korean code page before it is written. On import SetUserFieldFromCsv takes one
 * cell, already split and unquoted, and stores it in the record. Both directions switch on the
 * same column numbers, so a change to one side usually needs its match on the other. Names of
 * codes and groups are resolved through the global maps, so the result depends on what those hold
 * at the time.
 */
#include "users/UserCsv.h"

#include "core/Cp949.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"
#include "users/UserData.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <QSaveFile>

namespace {

constexpr int kIdsMale = 30018;
constexpr int kIdsFemale = 30019;
constexpr int kIdsAdministrator = 20400;
constexpr int kIdsOrdinaryUser = 20401;
// Each access model has its own value for "no group". GroupName writes it as an empty cell, and
// the import stores it when a group name is not found.
constexpr int kNoClassicGroup = 255;
constexpr int kNoExtendedGroup = 0;

// A locale form with its two-digit year made four digits, so that a date read back lands in the
// century it was written in.
QString WithFourDigitYear(QString format) {
    // The replacement acts on each "yy" it finds, so a form that already has "yyyy" must be left
    // alone or its year would grow to eight letters. "yy. M. d." becomes "yyyy. M. d.".
    if (!format.contains(QLatin1String("yyyy"))) {
        format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
    }
    return format;
}

// A date-and-time form that also shows the seconds ("mm" followed by ":ss").
QString WithSeconds(QString format) {
    if (!format.contains(QLatin1String("ss"))) {
        // In Qt's forms "mm" is the minutes and "MM" the month, and the replacement respects case,
        // so the month is not touched.
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    }
    return format;
}

// The forms of the file: the program's Korean locale, whatever the machine's, so that a file reads
// the same on every machine. `readDates` and `readDateTimes` are the forms tried when reading, most
// specific first: the file's own, then the machine locale's (files an earlier version wrote).
struct CsvDateForms {
    QLocale locale{QLocale::Korean, QLocale::SouthKorea};
    QString date;
    QString dateTime;
    QString dateTimeWithSeconds;
    // The machine locale from which the two system lists were built; DateForms compares it with
    // the current one to notice a change.
    QLocale system = QLocale::c();
    QStringList readDates;
    QStringList readDateTimes;
    QStringList systemDates;
    QStringList systemDateTimes;
};

// Builds the forms on first use and keeps one set per thread, so no lock is needed. The reference
// points to the calling thread's own set and a later call may rebuild its system lists, so it
// should not be handed to another thread.
const CsvDateForms& DateForms() {
    static thread_local CsvDateForms forms;
    if (forms.date.isEmpty()) {
        const QLocale& korean = forms.locale;
        forms.date = WithFourDigitYear(korean.dateFormat(QLocale::ShortFormat));
        forms.dateTime = WithFourDigitYear(korean.dateTimeFormat(QLocale::ShortFormat));
        forms.dateTimeWithSeconds = WithSeconds(forms.dateTime);
        // The first form that fits wins. The unchanged short form is kept after the widened ones
        // so that text with a two-digit year can still be read; InNearestCentury then settles its
        // century.
        forms.readDateTimes = QStringList{forms.dateTimeWithSeconds, forms.dateTime,
                                          korean.dateTimeFormat(QLocale::ShortFormat),
                                          korean.dateTimeFormat(QLocale::LongFormat)};
        forms.readDates = QStringList{forms.date, korean.dateFormat(QLocale::ShortFormat),
                                      korean.dateFormat(QLocale::LongFormat)};
    }
    const QLocale system = QLocale::system();
    // The emptiness test matters on a machine whose own locale is C: the stored locale starts as C
    // too, so the comparison alone would leave the lists unfilled.
    if (forms.systemDates.isEmpty() || forms.system != system) {
        forms.system = system;
        const QString date = WithFourDigitYear(system.dateFormat(QLocale::ShortFormat));
        const QString dateTime = WithFourDigitYear(system.dateTimeFormat(QLocale::ShortFormat));
        forms.systemDateTimes =
            QStringList{WithSeconds(dateTime), dateTime, system.dateTimeFormat(QLocale::ShortFormat),
                        system.dateTimeFormat(QLocale::LongFormat)};
        forms.systemDates = QStringList{date, system.dateFormat(QLocale::ShortFormat),
                                        system.dateFormat(QLocale::LongFormat)};
    }
    return forms;
}

// A two-digit year read through a "yy" form lands in 1900-1999; the year nearest to now that ends
// in those digits (no more than 20 years ahead) is meant.
QDate InNearestCentury(const QDate& date, const QString& format) {
    // Only a date read through a two-digit form may be moved. A form with "yyyy" gave the year in
    // full, so a birthday in 1950 stays there.
    if (!date.isValid() || format.contains(QLatin1String("yyyy")) || date.year() < 1900 || date.year() > 1999) {
        return date;
    }
    const int now = CurrentDateTime().date().year();
    // With 2026 as the current year, "85" gives 2026 - 26 + 85 = 2085, which is past 2046 and so
    // becomes 1985, while "30" gives 2030 and stays.
    int year = now - now % 100 + date.year() % 100;
    if (year > now + 20) {
        year -= 100;
    }
    return QDate(year, date.month(), date.day());
}

// Year first, with "-", "/" or "." between the parts (spaces after them allowed, a final "." too),
// optionally followed by the time with or without seconds: 2026-03-01, 2026/3/1 07:05,
// 2026.03.01 07:05:09, 2026. 3. 1.
std::optional<QDateTime> ParseYearFirst(const QString& text) {
    // The back reference \2 demands the same separator twice, so 2026-3/1 does not match. The time
    // is optional as a whole, but an hour needs its minutes. The pattern is anchored at both ends,
    // so text with anything left over goes on to the locale forms.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{4})\s*([-/.])\s*(\d{1,2})\s*\2\s*(\d{1,2})\.?(?:(?:\s+|T)(\d{1,2}):(\d{2})(?::(\d{2}))?)?$)"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const QDate date(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(4).toInt());
    QTime time(0, 0);
    // Without a time the result is midnight, and without seconds they count as 0.
    if (match.hasCaptured(5) && !match.captured(5).isEmpty()) {
        time = QTime(match.captured(5).toInt(), match.captured(6).toInt(),
                     match.hasCaptured(7) && !match.captured(7).isEmpty() ? match.captured(7).toInt() : 0);
    }
    // The pattern checks only the number of digits; values such as month 13 or hour 25 are caught
    // here, since QDate and QTime report them as invalid.
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time);
}

// A text in one of the locale's date-and-time forms, else in one of its date forms (at midnight).
std::optional<QDateTime> ParseForms(const QLocale& locale, const QStringList& dateTimes,
                                    const QStringList& dates, const QString& text) {
    for (const QString& format : dateTimes) {
        QDateTime when = locale.toDateTime(text, format);
        if (when.isValid()) {
            // The century is corrected with the very form that matched, because only that tells
            // whether the year was read from two digits. The time of day is kept.
            when.setDate(InNearestCentury(when.date(), format));
            return when;
        }
    }
    for (const QString& format : dates) {
        const QDate date = InNearestCentury(locale.toDate(text, format), format);
        if (date.isValid()) {
            return QDateTime(date, QTime(0, 0));
        }
    }
    return std::nullopt;
}

// The file's Korean forms, then the machine locale's, then those of the C locale, whose month names
// are the same everywhere.
std::optional<QDateTime> ParseLocaleForms(const QString& text) {
    // The order decides how ambiguous text is read: a text that fits both a Korean form and one of
    // the machine's takes the Korean reading, so exported files do not depend on the machine.
    const CsvDateForms& forms = DateForms();
    if (auto when = ParseForms(forms.locale, forms.readDateTimes, forms.readDates, text)) {
        return when;
    }
    if (auto when = ParseForms(forms.system, forms.systemDateTimes, forms.systemDates, text)) {
        return when;
    }
    static const QLocale c = QLocale::c();
    static const QStringList cDateTimes{c.dateTimeFormat(QLocale::ShortFormat),
                                        c.dateTimeFormat(QLocale::LongFormat),
                                        WithSeconds(c.dateFormat(QLocale::ShortFormat) + QStringLiteral(" HH:mm"))};
    static const QStringList cDates{c.dateFormat(QLocale::ShortFormat), c.dateFormat(QLocale::LongFormat)};
    for (const QString& format : cDateTimes) {
        const QDateTime when = c.toDateTime(text, format);
        if (when.isValid()) {
            return when;
        }
    }
    for (const QString& format : cDates) {
        const QDate date = c.toDate(text, format);
        if (date.isValid()) {
            return QDateTime(date, QTime(0, 0));
        }
    }
    return std::nullopt;
}

QString YesNo(int value) {
    return value ? QStringLiteral("Y") : QStringLiteral("N");
}

bool ExtendedAccessModel() {
    // This choice selects both the group map and the matching "no group" value, and the two must
    // always be taken together: 0 belongs to the extended model, 255 to the classic one.
    return theApp.UseAccessGroupEx == 1;
}

QString GroupName(int group) {
    if (ExtendedAccessModel()) {
        return group == kNoExtendedGroup ? QString() : g_AccessGroupMapEx.LookupName(group);
    }
    return group == kNoClassicGroup ? QString() : g_AccessGroupMap.LookupName(group);
}

// Finds the code of a name and, when the name is unknown, asks the map to add it to the given
// table, so importing a cell can create a code. An empty name is answered first and therefore
// creates none. A negative result from the addition also ends as kNoCode.
int CodeByName(CIdMap<CCodeItem>& map, const char* table, const QString& name) {
    if (name.isEmpty()) {
        return kNoCode;
    }
    int code = map.FindIdByName(name);
    if (code < 0) {
        code = map.AddCode(QLatin1String(table), name);
    }
    return code >= 0 ? code : kNoCode;
}

// Digits of a number after optional white space and sign.
uint32_t ParseNumber(const QString& value, int base) {
    // Reads as far as the digits go and ignores the rest, so "12abc" gives 12 and text without
    // leading digits gives 0. There is no error result. A sign is accepted only in base 10.
    const QChar* c = value.constData();
    const QChar* end = c + value.size();
    while (c != end && c->isSpace()) {
        ++c;
    }
    bool negative = false;
    if (base == 10 && c != end && (*c == u'-' || *c == u'+')) {
        negative = *c == u'-';
        ++c;
    }
    uint32_t number = 0;
    for (; c != end; ++c) {
        const char16_t u = c->unicode();
        uint32_t digit = 0;
        if (u >= u'0' && u <= u'9') {
            digit = u - u'0';
        } else if (base == 16 && u >= u'a' && u <= u'f') {
            digit = u - u'a' + 10;
        } else if (base == 16 && u >= u'A' && u <= u'F') {
            digit = u - u'A' + 10;
        } else {
            break;
        }
        // The arithmetic is unsigned and wraps at 2^32 without notice: "4294967296" gives 0. In
        // base 16, "1F" gives 1 * 16 + 15 = 31.
        number = number * uint32_t(base) + digit;
    }
    // Negation wraps as well, so "-1" gives 4294967295, which the int fields turn back into -1
    // when they cast it.
    return negative ? 0u - number : number;
}

// False when the value holds something that is no date; the field then keeps its value. An empty
// value is no date and leaves the field as well, without counting as unreadable.
bool SetDate(QDateTime& field, const QString& value) {
    if (const std::optional<QDate> date = ParseCsvDate(value)) {
        // These fields hold whole days, so a time of day in the cell is dropped.
        field = QDateTime(*date, QTime(0, 0));
        return true;
    }
    return value.trimmed().isEmpty();
}

// Text of the code page: ASCII as it is, anything else through the converter.
bool ToCp949(const QString& text, QByteArray* out) {
    // ASCII characters have the same bytes in the code page, so plain lines skip the converter.
    // One character beyond ASCII sends the whole text through it, and its failure is passed on to
    // the caller.
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        *out = text.toLatin1();
        return true;
    }
    return UnicodeToCp949(text, out);
}

} // namespace

QString CsvDateText(const QDate& date) {
    const CsvDateForms& forms = DateForms();
    // An invalid date gives an empty text, which the import in turn treats as "leave the field
    // alone".
    return forms.locale.toString(date, forms.date);
}

QString CsvExpiryText(const QDateTime& when) {
    const CsvDateForms& forms = DateForms();
    // Midnight is written as a date only. Reading that text gives midnight again, so nothing is
    // lost.
    if (when.time() == QTime(0, 0)) {
        return forms.locale.toString(when.date(), forms.date);
    }
    // The seconds are written only when there are any, so that they survive a round trip.
    const QString& format = when.time().second() != 0 ? forms.dateTimeWithSeconds : forms.dateTime;
    return forms.locale.toString(when, format);
}

std::optional<QDate> ParseCsvDate(const QString& text) {
    if (const std::optional<QDateTime> when = ParseCsvDateTime(text)) {
        return when->date();
    }
    return std::nullopt;
}

std::optional<QDateTime> ParseCsvDateTime(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    // The year-first form is tried before the locale forms because it reads the same whatever the
    // locale. Empty text has already left with no value, so callers that must tell empty from
    // unreadable check the text themselves.
    if (std::optional<QDateTime> when = ParseYearFirst(trimmed)) {
        return when;
    }
    return ParseLocaleForms(trimmed);
}

// Gives the plain text of one cell; quoting is left to CsvQuoted. Names come from the global maps
// and the words for gender and administrator level from the string table, so those cells depend on
// the loaded tables and strings.
QString UserFieldText(const CUserData& u, int column) {
    switch (column) {
    case kFieldUserId:
        return QString::number(u.nUserID);
    case kFieldName:
        return u.strUserName;
    case kFieldCompany:
        return g_CompanyCodeMap.LookupName(u.nCompany);
    case kFieldDepartment:
        return g_DepartmentCodeMap.LookupName(u.nDepartment);
    case kFieldTitle:
        return g_TitleCodeMap.LookupName(u.nTitle);
    case kFieldGender:
        return LoadString(u.bGender ? kIdsFemale : kIdsMale);
    case kFieldEMail:
        return u.strEMail;
    case kFieldPhone:
        return u.strPhone;
    case kFieldMobile:
        return u.strMobile;
    case kFieldAccessGroup1:
    case kFieldAccessGroup1 + 1:
    case kFieldAccessGroup1 + 2:
    case kFieldAccessGroup1 + 3:
        // Group slots are counted from 1: column kFieldAccessGroup1 + 2 reads slot 3.
        return GroupName(u.AccessGroup(column - kFieldAccessGroup1 + 1));
    case kFieldBirthday:
        return CsvDateText(u.dtBirthday.date());
    case kFieldIssueDate:
        return CsvDateText(u.dtIssuingdate.date());
    case kFieldExpiry:
        return CsvExpiryText(u.dtExpiredate);
    case kFieldCardNo:
        return QString::number(u.nCardNo);
    case kFieldAuthLimit:
        // The value is written as unsigned, so -1 appears as 4294967295. The import reads that
        // number and casts it to int, which gives -1 again.
        return QString::number(uint32_t(u.nAuthLimit));
    case kFieldAuthMinTerm:
        return QString::number(uint32_t(u.nAuthMinTerm));
    case kFieldBypass:
        return YesNo(u.nBypassID);
    case kFieldAdminLevel:
        return LoadString(u.nAdminLevel == kAdminLevelAdministrator ? kIdsAdministrator : kIdsOrdinaryUser);
    case kFieldActive:
        return YesNo(u.bActive);
    default:
        break;
    }
    // Each custom range ends where the next begins, and the last ends at kFieldAdminLevel. The
    // column constants must therefore stay in this order, and each array needs as many entries as
    // its range has columns, or the index runs past its end.
    if (column >= kFieldCustomText1 && column < kFieldCustomNumber1) {
        const QString* texts[] = {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4,
                                  &u.strCustom5, &u.strCustom6, &u.strCustom7, &u.strCustom8};
        return *texts[column - kFieldCustomText1];
    }
    if (column >= kFieldCustomNumber1 && column < kFieldCustomDate1) {
        // Unlike the two authentication settings, these are written with their sign; CsvDecimal
        // accepts it, so -5 survives the round trip.
        const int numbers[] = {u.nCustom1, u.nCustom2, u.nCustom3, u.nCustom4};
        return QString::number(numbers[column - kFieldCustomNumber1]);
    }
    if (column >= kFieldCustomDate1 && column < kFieldCustomYesNo1) {
        const QDateTime* dates[] = {&u.dtCustom1, &u.dtCustom2, &u.dtCustom3, &u.dtCustom4};
        return CsvDateText(dates[column - kFieldCustomDate1]->date());
    }
    if (column >= kFieldCustomYesNo1 && column < kFieldAdminLevel) {
        const int flags[] = {u.bCustom1, u.bCustom2, u.bCustom3, u.bCustom4};
        return YesNo(flags[column - kFieldCustomYesNo1]);
    }
    // The check column, the template count, the RF ID and the rule group are written empty.
    return QString();
}

QString CsvQuoted(const QString& value) {
    bool quote = false;
    for (const QChar c : value) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n') {
            quote = true;
            break;
        }
    }
    if (!quote) {
        return value;
    }
    QString quoted = value;
    // Inner quotes are doubled before the outer pair is added, otherwise the outer pair would be
    // doubled too. The value a "b",c becomes "a ""b"",c".
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Builds one line from the columns whose flag is exactly 1; any other value leaves the column out.
// The flag array must have kUserFieldCount entries. The result is false when the line could not be
// converted to the code page.
bool UserCsvLine(const CUserData& user, const int* fieldFlags, QByteArray* line) {
    QString text;
    bool first = true;
    for (int column = 0; column < kUserFieldCount; ++column) {
        if (fieldFlags[column] != 1) {
            continue;
        }
        // A separate flag is needed because the first selected cell may be empty, so empty text
        // does not mean that no cell was written. Empty cells still get their comma, which keeps
        // the columns of all lines aligned.
        if (!first) {
            text += QLatin1Char(',');
        }
        first = false;
        text += CsvQuoted(UserFieldText(user, column));
    }
    text += QLatin1String("\r\n");
    return ToCp949(text, line);
}

bool IsCsvYesWord(const QString& value) {
    static const QString yes = QStringLiteral("Yes Y True T 1");
    // Empty text is excluded explicitly because Qt finds an empty string in every string. An empty
    // cell thus means "no".
    return !value.isEmpty() && yes.contains(value, Qt::CaseSensitive);
}

bool IsCsvFemaleWord(const QString& value) {
    // The string table's own word for female is added so that the text UserFieldText writes is
    // recognised again. Whatever is not recognised is stored as male by the import.
    const QString female = QStringLiteral("Woman F Female 1 ") + LoadString(kIdsFemale);
    return !value.isEmpty() && female.contains(value, Qt::CaseSensitive);
}

uint32_t CsvDecimal(const QString& value) {
    return ParseNumber(value, 10);
}

uint32_t CsvHexadecimal(const QString& value) {
    return ParseNumber(value, 16);
}

// Stores one cell in the record. False is returned only for a date column whose text is neither
// empty nor a date, and the field then keeps its value. The other columns accept what they get: a
// number without digits becomes 0 and an unknown group becomes "no group". A column that is not
// imported returns true and changes nothing.
bool SetUserFieldFromCsv(CUserData& u, int column, const QString& value) {
    switch (column) {
    case kFieldUserId:
        u.nUserID = CsvDecimal(value);
        return true;
    case kFieldName:
        u.strUserName = value;
        return true;
    case kFieldCompany:
        u.nCompany = CodeByName(g_CompanyCodeMap, "tb_companycode", value);
        return true;
    case kFieldDepartment:
        u.nDepartment = CodeByName(g_DepartmentCodeMap, "tb_departmentcode", value);
        return true;
    case kFieldTitle:
        u.nTitle = CodeByName(g_TitleCodeMap, "tb_titlecode", value);
        return true;
    case kFieldGender:
        u.bGender = IsCsvFemaleWord(value) ? 1 : 0;
        return true;
    case kFieldEMail:
        u.strEMail = value;
        return true;
    case kFieldPhone:
        u.strPhone = value;
        return true;
    case kFieldMobile:
        u.strMobile = value;
        return true;
    case kFieldAccessGroup1:
    case kFieldAccessGroup1 + 1:
    case kFieldAccessGroup1 + 2:
    case kFieldAccessGroup1 + 3: {
        // The model is read once so that the map searched and the fallback value belong together.
        // Unlike company, department and title names, an unknown group name is not added.
        const bool extended = ExtendedAccessModel();
        const int group =
            extended ? g_AccessGroupMapEx.FindIdByName(value) : g_AccessGroupMap.FindIdByName(value);
        u.SetAccessGroup(column - kFieldAccessGroup1 + 1,
                         group >= 0 ? group : (extended ? kNoExtendedGroup : kNoClassicGroup));
        return true;
    }
    case kFieldBirthday:
        return SetDate(u.dtBirthday, value);
    case kFieldIssueDate:
        return SetDate(u.dtIssuingdate, value);
    case kFieldExpiry:
        // The expiry keeps its time of day, so it is parsed here and not through SetDate, which
        // would reset it to midnight.
        if (const std::optional<QDateTime> when = ParseCsvDateTime(value)) {
            u.dtExpiredate = *when;
            return true;
        }
        return value.trimmed().isEmpty();
    case kFieldCardNo:
        u.nCardNo = CsvHexadecimal(value);
        return true;
    case kFieldAuthLimit:
        u.nAuthLimit = int(CsvDecimal(value));
        return true;
    case kFieldAuthMinTerm:
        u.nAuthMinTerm = int(CsvDecimal(value));
        return true;
    case kFieldBypass:
        u.nBypassID = IsCsvYesWord(value) ? 1 : 0;
        return true;
    case kFieldAdminLevel:
        // Only the exact administrator text of the current string table gives that level; any
        // other text, an empty one included, makes an ordinary user.
        u.nAdminLevel = value == LoadString(kIdsAdministrator) ? kAdminLevelAdministrator : kAdminLevelUser;
        return true;
    case kFieldActive:
        u.bActive = IsCsvYesWord(value) ? 1 : 0;
        return true;
    default:
        break;
    }
    // The ranges and arrays mirror those in UserFieldText and must change with them. Here the
    // pointers lead to the record's own fields, so the assignment writes straight into the user.
    if (column >= kFieldCustomText1 && column < kFieldCustomNumber1) {
        QString* texts[] = {&u.strCustom1, &u.strCustom2, &u.strCustom3, &u.strCustom4,
                            &u.strCustom5, &u.strCustom6, &u.strCustom7, &u.strCustom8};
        *texts[column - kFieldCustomText1] = value;
    } else if (column >= kFieldCustomNumber1 && column < kFieldCustomDate1) {
        int* numbers[] = {&u.nCustom1, &u.nCustom2, &u.nCustom3, &u.nCustom4};
        *numbers[column - kFieldCustomNumber1] = int(CsvDecimal(value));
    } else if (column >= kFieldCustomDate1 && column < kFieldCustomYesNo1) {
        QDateTime* dates[] = {&u.dtCustom1, &u.dtCustom2, &u.dtCustom3, &u.dtCustom4};
        return SetDate(*dates[column - kFieldCustomDate1], value);
    } else if (column >= kFieldCustomYesNo1 && column < kFieldAdminLevel) {
        int* flags[] = {&u.bCustom1, &u.bCustom2, &u.bCustom3, &u.bCustom4};
        *flags[column - kFieldCustomYesNo1] = IsCsvYesWord(value) ? 1 : 0;
    }
    // The check column, the template count, the RF ID and the rule group are not imported.
    return true;
}

// Writes a line for each checked user, without a header line. QSaveFile collects the output in a
// temporary file and replaces the target only on commit, so an existing file survives every
// failure. On success the result is returned as it was constructed.
UserCsvWriteResult WriteUserCsv(const QString& path, const int* fieldFlags, const CUserList& users,
                                const std::function<void(int percent)>& progress) {
    UserCsvWriteResult result;
    QSaveFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) {
        result.status = UserCsvWriteResult::kNotCreated;
        return result;
    }
    const size_t total = users.GetCount();
    size_t passed = 0;
    int shown = -1;
    QByteArray line;
    for (const CUserData* user : users) {
        // Unchecked users count as well, because the percentage measures progress through the
        // whole list and not the lines written.
        ++passed;
        if (user->bChecked) {
            if (!UserCsvLine(*user, fieldFlags, &line)) {
                // One line that cannot be converted ends the whole export. The user's ID is
                // returned so that the caller can name the record.
                file.cancelWriting();
                result.status = UserCsvWriteResult::kNotEncodable;
                result.userId = user->nUserID;
                return result;
            }
            if (file.write(line) != line.size()) {
                file.cancelWriting();
                result.status = UserCsvWriteResult::kWriteFailed;
                return result;
            }
        }
        // The division is reached only inside the loop, so an empty list never divides by 0. Three
        // users give 33, 66 and 100, and the comparison with the last value shown keeps a long
        // list from reporting the same percentage repeatedly.
        const int percent = int(passed * 100 / total);
        if (progress && percent != shown) {
            shown = percent;
            progress(percent);
        }
    }
    // Errors on the final flush or rename show up only here. Progress may already have reached 100
    // by then, so callers must judge success by the result and not by the progress.
    if (!file.commit()) {
        result.status = UserCsvWriteResult::kWriteFailed;
        return result;
    }
    // This matters for an empty list, where the loop reported nothing; otherwise the last user has
    // already brought the value to 100.
    if (progress && shown != 100) {
        progress(100);
    }
    return result;
}
