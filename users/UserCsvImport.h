// Reading a CSV user file: the preview of its first records, and the import that makes a user of
// each record, asks before it replaces a user of the same ID and stores the users in groups of
// records per transaction.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class CUserListLogic;

// The first records of a file as the import's first page shows them.
struct UserCsvPreview {
    static constexpr int kMaxRecords = 5;
    static constexpr int kMaxFirstLine = 1023;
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

// Reads the preview of a file. The column count is 1 + the number of commas of the first line (up to
// its first line feed, carriage returns dropped, at most 1023 characters).
UserCsvPreview::Status ReadUserCsvPreview(const QString& path, UserCsvPreview* preview);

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

    // Users stored and records left out (duplicates kept, failed inserts) in the last run.
    int storedCount = 0;
    int skippedCount = 0;

  private:
    CUserListLogic& m_users;
};
