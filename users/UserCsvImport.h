// Reading a CSV user file: the preview of its first records, and the import that makes a user of
// each record, asks before it replaces a user of the same ID and stores the users in groups of
// records per transaction.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class CUserListLogic;

// The first records of a file as the import's first page shows them.
struct UserCsvPreview {
    static constexpr int kMaxRecords = 5;
    int columnCount = 0;
    QStringList columnNames;       // "%d번째 열" for 1, 2, ...
    std::vector<QStringList> rows; // at most kMaxRecords, each held to the column count
    QStringList sampleValues;      // the first record's values (empty ones when there is none)

    enum Status {
        kRead,
        kNotOpened,    // no path, or the file cannot be read (60142)
        kNotSupported, // the bytes are no CP949 text, or a record cannot be read (60148)
    };
};

// Reads the preview of a file. The column count is 1 + the number of commas of the first record that
// is not blank (to its line feed outside quotes, line breaks dropped, at most kMaxRecordCharacters
// characters). Records that cannot be read are not shown.
UserCsvPreview::Status ReadUserCsvPreview(const QString& path, UserCsvPreview* preview);
int UserCsvColumnCount(const QByteArray& bytes);

// The records of a file's bytes, one after the other, with the line each starts on. A record ends at
// a line feed outside double quotes. Blank lines (spaces, tabs, Ctrl-Z) are passed over. A record is
// unreadable when a quote is never closed before the end of the file, when it is longer than
// kMaxRecordCharacters (line breaks not counted: a guard against a runaway quote, far above any real
// record), or when it holds more fields than the file has columns; the
// first two cases leave out only the record's first line, and the reading goes on with the next one.
class CUserCsvRecords {
  public:
    static constexpr int kMaxRecordCharacters = 64 * 1024;
    CUserCsvRecords(const QByteArray& bytes, int columnCount);

    enum Kind {
        kRecord,     // Values() holds the record's fields, one per column (missing ones empty)
        kEmpty,      // a record of empty fields only
        kUnreadable, // see above
        kEnd,
    };
    Kind Next();
    const QStringList& Values() const { return m_values; }
    // Bytes read so far.
    qint64 Position() const;
    // The line (from 1) on which the record last returned starts.
    int line = 0;

  private:
    const QByteArray& m_bytes;
    int m_columns;
    std::vector<QByteArray> m_fields;
    QStringList m_values;
    qsizetype m_pos = 0;
    int m_line = 1;
};

// One run of the import wizard. `overwriteAnswer` lives as long as the wizard: once it is 99 (yes
// to all) or -1 (no to all) no later duplicate is asked about.
class CUserCsvImport {
  public:
    explicit CUserCsvImport(CUserListLogic& users) : m_users(users) {}

    // Asks whether the user of an ID already listed is replaced: the text of question 2085; answers 1
    // yes, 99 yes to all, 7 no, -1 no to all, 2 cancel. Unset: every duplicate is kept (7).
    std::function<int(const QString& question)> askDuplicate;
    // The share of the file read so far (0-100).
    std::function<void(int percent)> progress;
    int overwriteAnswer = 0;

    // Records stored per transaction; the pending ones are committed before every question and
    // every replacement, and when the import ends or is cancelled.
    int batchSize = 200;

    enum Result {
        kFinished,
        kCancelled,    // "취소" at a duplicate: the users stored before it stay
        kNotOpened,    // 60142
        kNotSupported, // 60148: the bytes are no CP949 text
        kStoreFailed,  // a group of records could not be committed (2204); the list was reloaded
    };
    // Imports every record of the file; `columnMapping` gives per file column the user column it
    // fills, or -1.
    Result Import(const QString& path, const std::vector<int>& columnMapping);

    // The last run: users stored under a new ID, users replaced, and the records left out
    // (unreadable records, records of empty fields, duplicates kept, failed inserts) with their
    // line numbers; and the records stored with a value that could not be read (a date), which
    // kept the default, with theirs.
    int storedCount = 0;
    int replacedCount = 0;
    int skippedCount = 0;
    std::vector<int> skippedLines;
    int valueSkippedCount = 0;
    std::vector<int> valueSkippedLines;
    // After kStoreFailed: the counts above are what the database holds; every record up to this line
    // was dealt with, none after it was stored. failureReason is the database's word.
    int storedUpToLine = 0;
    QString failureReason;
    // The failure's text: 2204 with the database's word, and how many users were stored up to which line.
    QString StoreFailureText() const;
    // How many line numbers the summary shows.
    static constexpr int kLinesShown = 5;

  private:
    void NoteSkipped(int line);

    CUserListLogic& m_users;
};

// The counts of the last run for the completion page: stored, replaced and skipped, the first
// skipped line numbers, and the records with a value kept at its default.
QString UserCsvImportSummary(const CUserCsvImport& run);
