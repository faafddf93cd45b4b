// Old log files (*.lst): the header rule and the import that replaces the stored logs.
#include "logs/loglist/OldLogFile.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbTransaction.h"
#include "logs/loglist/LogList.h"
#include "platform/Prompter.h"

#include <QFile>

#include <cstring>

namespace {

// Imports an old log file in place of the stored logs. The header is read first because its
// version decides where the parser looks for the mark and how wide the record count is. Parsing
// finishes before a transaction is opened, so a malformed file changes nothing. After the old logs
// are deleted, each record goes both into the in-memory list and into a batch for the database. A
// failed insert or commit rolls back and queries the list again.
bool StartsWithLD(const uint8_t* word) {
    return word[0] == 'L' && word[1] == 'D';
}

// Casting each byte before shifting keeps a high top byte out of a signed int's sign bit. Bytes 01
// 02 00 00 give 513.
uint32_t Word(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr int kImportBatch = 100;

} // namespace

LogFileHeader ReadLogFileHeader(const QString& path) {
    LogFileHeader header;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return header;
    }
    uint8_t words[8] = {};
    const qint64 got = file.read(reinterpret_cast<char*>(words), sizeof words);
    // The second word is tested first, so a file whose prefix also happens to begin with "LD" is
    // still read as prefixed.
    if (got >= 8 && StartsWithLD(words + 4)) {
        header.version = words[6];
        header.prefix = Word(words);
    } else if (got >= 4 && StartsWithLD(words)) {
        header.version = words[2];
        header.prefix = 0;
    }
    return header;
}

// With version 10 and 3 records, the mark is at 4, the count at 8 and the records start at 10, so
// at least 52 bytes are needed. Bytes after the last record are ignored, and a count of zero
// succeeds with an empty vector.
bool ParseOldLogFile(const QByteArray& bytes, int version, std::vector<CLog>* records) {
    size_t at = version >= 10 ? 4 : 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size < at + 4 || !StartsWithLD(data + at)) {
        return false;
    }
    at += 4;
    uint32_t count = 0;
    if (version <= 10) {
        if (size < at + 2) {
            return false;
        }
        count = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8;
        at += 2;
    } else {
        if (size < at + 4) {
            return false;
        }
        count = Word(data + at);
        at += 4;
    }
    // The records announced must all be there before anything is used.
    if (uint64_t(count) * sizeof(CLog) > size - at) {
        return false;
    }
    records->resize(count);
    if (count) {
        // A straight copy works because CLog is packed to the file's 14 bytes; the multi-byte
        // fields rely on a little-endian host.
        std::memcpy(records->data(), data + at, size_t(count) * sizeof(CLog));
    }
    return true;
}

int CLogListLogic::ImportOldLogFile() {
    if (!theApp.HasManageAuthority(8192)) {
        return 0;
    }
    if (AfxMessageBox(2165, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return 0;
    }
    QString path;
    if (!Prompter().ChooseOpenFile(QString(), QStringLiteral("*.lst"),
                                   QStringLiteral("Log data file(*.lst) (*.lst)"), path)) {
        return 0;
    }
    return ImportOldLogFileFrom(path);
}

int CLogListLogic::ImportOldLogFileFrom(const QString& path) {
    const LogFileHeader header = ReadLogFileHeader(path);
    if (header.version == 0) {
        ShowStatusMessageById(2164, 2000);
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowStatusMessageById(2163, 2000);
        return 0;
    }
    std::vector<CLog> records;
    if (!ParseOldLogFile(file.readAll(), header.version, &records)) {
        // No mark where the version says, or fewer records than the count: nothing is deleted.
        ShowStatusMessageById(2164, 2000);
        return 0;
    }
    file.close();

    // The old logs go and the file's come in one transaction: a failure keeps the stored logs.
    CDbTransaction transaction;
    if (!transaction.IsOpen()) {
        // Without the transaction the stored logs would go before the file's are written.
        ShowStatusMessageById(2163, 2000);
        return 0;
    }
    DeleteAllLogs();
    const int count = int(records.size());
    g_LogDataList.reserve(size_t(count));
    LogEntry entries[kImportBatch];
    int pending = 0;
    bool failed = false;
    const QString progress = LoadString(2161);
    for (int e = 0; e < count && !failed; ++e) {
        ShowStatusMessage(QString::asprintf(progress.toUtf8().constData(), e, count), 0);
        const CLog& r = records[size_t(e)];
        CLogData log;
        log.nYear = r.year;
        log.nMonth = r.month;
        log.nDay = r.day;
        log.nHour = r.hour;
        log.nMinute = r.minute;
        log.nSecond = r.second;
        log.nDeviceID = r.deviceId;
        log.nUserID = r.userId;
        log.nEvent = r.event;
        log.nSource = r.source;
        // Taken before the push, so it equals the index this entry gets in the list.
        log.nPosition = int32_t(g_LogDataList.size());
        log.nTNAEvent = 0;
        g_LogDataList.push_back(log);

        LogEntry& entry = entries[pending++];
        entry.nEvent = r.event;
        entry.nTNAEvent = 255;
        entry.nTime = int32_t(DeviceTimeOfFields(r.year, r.month, r.day, r.hour, r.minute, r.second));
        entry.nUserID = r.userId;
        entry.nSource = r.source;
        entry.nDeviceID = r.deviceId;
        // The second test flushes the last, partly filled batch: 250 records go out as 100, 100
        // and 50.
        if (pending == kImportBatch || e == count - 1) {
            failed = DbInsertReportRow(TABLE_REPORTSLIST, entries, pending, 0) != 0;
            pending = 0;
        }
    }
    // After a failed insert the short circuit skips Commit, so a partial import is never
    // committed.
    if (failed || !transaction.Commit()) {
        transaction.Rollback();
        ShowStatusMessageById(2163, 2000);
        // The stored logs are back: the list shows them for the current filter again.
        QueryLogs(1);
        return 0;
    }
    LoadPage();
    SetVirtualRows();
    ShowStatusMessageById(2162, 2000);
    return 1;
}
