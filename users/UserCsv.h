// The CSV user file: text in the Korean code page (CP949) without a byte-order mark, one user per
// line, every line ending in "\r\n", no header line. A line holds the chosen user columns in the
// grid's column order, separated by ","; a value that holds a comma, a double quote or a line break
// is enclosed in double quotes with its quotes doubled (RFC 4180). Which column a file column holds
// is told by whoever imports it.
#pragma once

#include "users/UserColumns.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CUserData;
class CUserList;

constexpr int kUserFieldCount = kUserColumnCount;

// The user columns as the file's values are written and read, by their index in the grid.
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

// Dates as the file holds them: the program's Korean locale's short date form whatever the
// machine's locale, its year always written with four digits ("2026. 12. 17."); the expiry with its
// time in that locale's short date-and-time form unless it is midnight (with the seconds added when
// there are any).
QString CsvDateText(const QDate& date);
QString CsvExpiryText(const QDateTime& when);
// Reading them back, whatever the locale: year-first dates with "-", "/" or "." (2026-03-01,
// 2026/3/1, 2026.03.01) with or without a time, with or without its seconds; then the Korean
// locale's short and long forms, then the system locale's (files written by earlier versions; a
// two-digit year taken as the nearest one that is at most 20 years ahead), then the C locale's
// forms. Nothing when the text is none of these. A date read with a time gives its date.
std::optional<QDate> ParseCsvDate(const QString& text);
std::optional<QDateTime> ParseCsvDateTime(const QString& text);

// The text of one user column as the export writes it (before quoting and the code page).
QString UserFieldText(const CUserData& user, int column);

// A value as one field of a line: enclosed in quotes, its quotes doubled, when it holds a comma, a
// quote, a carriage return or a line feed; else unchanged.
QString CsvQuoted(const QString& value);

// The line of a user with the columns whose flag is 1, in column order, ending in "\r\n", in CP949.
// False when a value has a character that CP949 cannot hold.
bool UserCsvLine(const CUserData& user, const int* fieldFlags, QByteArray* line);

// Value tests of the import: yes when the value occurs (case-sensitively) in "Yes Y True T 1";
// female when it occurs in "Woman F Female 1 " followed by the word for women. An empty value is
// no and male.
bool IsCsvYesWord(const QString& value);
bool IsCsvFemaleWord(const QString& value);
// Numbers: optional white space and sign, then digits accumulated modulo 2^32; the first other
// character ends the number; no digits give 0. The card serial is read in hexadecimal digits.
uint32_t CsvDecimal(const QString& value);
uint32_t CsvHexadecimal(const QString& value);

// Sets the field of a user column from a file value: codes by name (unknown company, department
// and title names are added to their tables), access groups by name in the access model in use
// (unknown names leave none), dates that cannot be read leave the record's value. The user ID
// column sets nUserID (0 asks for a new ID); columns that are not imported are ignored. False when
// the value could not be read (a date column holding something that is no date); an empty value
// reads as none.
bool SetUserFieldFromCsv(CUserData& user, int column, const QString& value);

// Writing the checked users of a list to a file.
struct UserCsvWriteResult {
    enum Status {
        kWritten,
        kNotCreated,   // the file could not be opened for writing
        kWriteFailed,  // a write or the final replacement of the file failed
        kNotEncodable, // a value of `userId` has a character without a CP949 form
    };
    Status status = kWritten;
    uint32_t userId = 0;
};
// Writes every checked user of the list, in list order, with the columns whose flag is 1. The file
// is replaced only when every line was written; until then an existing file stays as it was.
// `progress` gets the share of the list passed so far (0-100).
UserCsvWriteResult WriteUserCsv(const QString& path, const int* fieldFlags, const CUserList& users,
                                const std::function<void(int percent)>& progress = {});
