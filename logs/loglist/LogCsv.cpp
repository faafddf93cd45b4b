/*
 * Turns logs into lines of comma-separated CP949 text and keeps the choice of columns for them.
 * ExportLogsCsv calls LogCsvLine for each log, which takes each chosen column through FieldText
 * and Quoted and converts the joined line with ToCp949. The column numbers in FieldText, the
 * captions and the chosen flags share one order and must change together. The bytes go to the
 * file, or to the writer set by SetLogCsvWriter.
 */
#include "logs/loglist/LogCsv.h"

#include "core/Cp949.h"
#include "core/StringTable.h"
#include "frame/EventNames.h"
#include "users/UserData.h"

#include <QSaveFile>

namespace {

// Empty until SetLogCsvWriter is called, and an empty writer means the file's own write. A writer
// once set serves later exports too, until it is replaced.
LogCsvWriter& Writer() {
    static LogCsvWriter writer;
    return writer;
}

QByteArray ToCp949(const QString& text) {
    QByteArray out;
    if (UnicodeToCp949(text, &out)) {
        return out;
    }
    // Characters the code page cannot hold become "?".
    out.clear();
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is converted as one piece, so a character outside the code page gives
        // one "?" and not two.
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        QByteArray one;
        if (UnicodeToCp949(text.mid(i, len), &one)) {
            out += one;
        } else {
            out += '?';
        }
        i += len - 1;
    }
    return out;
}

QString Quoted(const QString& value) {
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\r') && !value.contains(u'\n')) {
        return value;
    }
    QString q = value;
    // Inner quotes are doubled before the outer ones are added, or those would be doubled too: a"b
    // becomes "a""b".
    q.replace(u'"', QStringLiteral("\"\""));
    return u'"' + q + u'"';
}

QString FieldText(const CLogData& log, int column) {
    switch (column) {
    case 0:
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", log.nYear + 2000, log.nMonth, log.nDay,
                                 log.nHour, log.nMinute, log.nSecond);
    case 1:
        return QString::number(uint32_t(log.nDeviceID));
    case 2:
        return GetEventName(log.nEvent);
    case 3:
        // Logs from other sources give an empty value, and their line keeps its comma for the
        // column.
        return log.nSource == kSourceTalonis ? GetUserEventName(log.nTNAEvent) : QString();
    case 4:
        return QString::number(log.nUserID);
    case 5: {
        const CUserData* user = g_UserList.FindUserByID(log.nUserID);
        return user ? user->strUserName : LoadString(30007);
    }
    case 6:
        return LogSourceText(log.nSource);
    default:
        return QString();
    }
}

} // namespace

CLogExportColumns::CLogExportColumns() {
    for (int i = 0; i < kLogCsvColumns; ++i) {
        names[size_t(i)] = LoadString(kLogColumnCaptions[size_t(i)]);
    }
}

std::vector<int> CLogExportColumns::Unchosen() const {
    std::vector<int> out;
    for (int i = 0; i < kLogCsvColumns; ++i) {
        if (!names[size_t(i)].isEmpty() && !chosen[size_t(i)]) {
            out.push_back(i);
        }
    }
    return out;
}

std::vector<int> CLogExportColumns::Chosen() const {
    std::vector<int> out;
    for (int i = 0; i < kLogCsvColumns; ++i) {
        if (!names[size_t(i)].isEmpty() && chosen[size_t(i)]) {
            out.push_back(i);
        }
    }
    return out;
}

// Numbers outside the columns, such as -1, are ignored. The name is not checked here.
void CLogExportColumns::Toggle(int column) {
    if (column >= 0 && column < kLogCsvColumns) {
        chosen[size_t(column)] = chosen[size_t(column)] ? 0 : 1;
    }
}

void CLogExportColumns::ChooseAll() {
    // Unchosen returns a list of its own, so changing the flags does not disturb the loop.
    for (int i : Unchosen()) {
        Toggle(i);
    }
}

void CLogExportColumns::UnchooseAll() {
    for (int i : Chosen()) {
        Toggle(i);
    }
}

QByteArray LogCsvLine(const CLogData& log, const std::array<int, kLogCsvColumns>& chosen) {
    QString line;
    // The first chosen column need not be column 0: with only 2 and 4 chosen, the line is their
    // two values and one comma.
    bool first = true;
    for (int i = 0; i < kLogCsvColumns; ++i) {
        if (!chosen[size_t(i)]) {
            continue;
        }
        if (!first) {
            line += u',';
        }
        first = false;
        line += Quoted(FieldText(log, i));
    }
    return ToCp949(line);
}

LogExportResult ExportLogsCsv(const QString& path, const std::vector<CLogData>& logs,
                              const std::array<int, kLogCsvColumns>& chosen,
                              const std::function<void(int)>& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return LogExportResult::OpenFailed;
    }
    // An empty list skips the loop, so total is never a divisor of 0; progress still gets 100 and
    // an empty file is committed.
    const size_t total = logs.size();
    for (size_t i = 0; i < total; ++i) {
        const QByteArray bytes = LogCsvLine(logs[i], chosen) + "\r\n";
        const qint64 written = Writer() ? Writer()(file, bytes) : file.write(bytes);
        // A short write counts as a failure like an error does. Cancelling keeps the incomplete
        // data from replacing a file already at the path.
        if (written != bytes.size()) {
            file.cancelWriting();
            return LogExportResult::WriteFailed;
        }
        if (progress) {
            progress(int((i + 1) * 100 / total));
        }
    }
    if (progress) {
        progress(100);
    }
    // The file appears under its path only with this commit, so its failure is reported as a
    // failed write.
    return file.commit() ? LogExportResult::Written : LogExportResult::WriteFailed;
}

void SetLogCsvWriter(LogCsvWriter writer) {
    Writer() = std::move(writer);
}
