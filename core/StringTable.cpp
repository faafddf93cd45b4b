/*
 * Serves texts by numeric id from a table parsed once out of embedded data, with run-time
 * replacements laid over it. LoadString asks the replacements first, under a mutex, and falls back
 * to the parsed table, which does not change once built and so is read without a lock. HasString
 * and StringTableProblems look at the parsed table alone.
 */
#include "core/StringTable.h"

#include "platform/EmbeddedStrings.h"

#include <QHash>
#include <QList>

#include <atomic>
#include <mutex>

namespace {

struct Table {
    QHash<int, QString> texts;
    QStringList problems;
};

// An unknown escape, or a lone backslash at the end, stays as written: \q remains two characters.
QString Unescape(QByteArrayView raw) {
    QByteArray out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\\' && i + 1 < raw.size()) {
            char n = raw[i + 1];
            char mapped = n == 'n' ? '\n' : n == 'r' ? '\r' : n == 't' ? '\t' : n == '\\' ? '\\' : 0;
            if (mapped != 0) {
                out.append(mapped);
                ++i;
                continue;
            }
        }
        out.append(c);
    }
    return QString::fromUtf8(out);
}

const Table& TheTable() {
    // The static is initialised once, on first use, even when several threads arrive together.
    static const Table table = [] {
        Table t;
        std::size_t size = 0;
        const char* data = PortaviaEmbeddedStrings(&size);
        ParseStringTable(QByteArray::fromRawData(data, static_cast<qsizetype>(size)),
                         QStringLiteral("resources/strings"), t.texts, t.problems);
        return t;
    }();
    return table;
}

// The prompter's own texts (its refusals of a pick) come from this table, from the start.
[[maybe_unused]] const bool g_prompterTexts = (SetPrompterStringSource(&LoadString), true);

// Texts put in the place of the table's at run time (ReplaceStringText).
std::mutex g_replacedMutex;
QHash<int, QString> g_replaced;
std::atomic<bool> g_anyReplaced{false};

} // namespace

void ParseStringTable(const QByteArray& text, const QString& source, QHash<int, QString>& table,
                      QStringList& problems) {
    const QList<QByteArray> lines = text.split('\n');
    QString file = source;
    int lineNo = 0;
    for (QByteArrayView line : lines) {
        ++lineNo;
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        if (line.startsWith("#@file ")) {
            file = QString::fromUtf8(line.sliced(7));
            lineNo = 0;
            continue;
        }
        if (line.isEmpty() || line.startsWith('#')) {
            continue;
        }
        const qsizetype tab = line.indexOf('\t');
        bool ok = false;
        // A line without a tab, or with nothing before it, leaves ok false and is reported below.
        const int id = tab > 0 ? line.first(tab).toInt(&ok) : 0;
        if (!ok) {
            problems << QStringLiteral("%1: line %2 is not 'id<TAB>text'").arg(file).arg(lineNo);
            continue;
        }
        // The first entry of an id wins; later ones are only reported.
        if (table.contains(id)) {
            problems << QStringLiteral("%1: id %2 appears twice").arg(file).arg(id);
            continue;
        }
        table.insert(id, Unescape(line.sliced(tab + 1)));
    }
}

QString LoadString(int id) {
    // The flag spares readers the lock as long as nothing is replaced.
    if (g_anyReplaced.load(std::memory_order_acquire)) {
        std::lock_guard lock(g_replacedMutex);
        if (const auto it = g_replaced.constFind(id); it != g_replaced.constEnd()) {
            return *it;
        }
    }
    return TheTable().texts.value(id);
}

void ReplaceStringText(int id, const QString& text) {
    std::lock_guard lock(g_replacedMutex);
    if (text.isEmpty()) {
        g_replaced.remove(id);
    } else {
        g_replaced.insert(id, text);
    }
    // Set while the mutex is still held, so that flag and map change in step.
    g_anyReplaced.store(!g_replaced.isEmpty(), std::memory_order_release);
}

bool HasString(int id) {
    return TheTable().texts.contains(id);
}

QStringList StringTableProblems() {
    return TheTable().problems;
}

int AfxMessageBox(int stringId, unsigned style) {
    return AfxMessageBox(LoadString(stringId), style);
}
