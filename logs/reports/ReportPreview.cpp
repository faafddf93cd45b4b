/*
 * Turns the rows stored in tb_preparereport into a document for the report preview.
 * PrepareReportDocument drives it: the kind selects a template file and a sorted query, the
 * template is parsed, the parameter list is built, the rows are read and BuildReportDocument
 * groups them. The parameter list is positional, so its writer and its reader must agree on every
 * index. Installing the templates is a separate step that puts missing files where the preview
 * looks for them.
 */
#include "logs/reports/ReportPreview.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/AdoWrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kPreviewFailed = 8001;
constexpr int kTemplateMissing = 8003;
constexpr int kMaxFields = 14;
// Result captions of the result report, by the position chosen in the result list.
constexpr int kResultCaptions[11] = {30305, 9920, 9922, 9924, 9926, 9929, 9930, 9931, 9932, 9933, 9934};
constexpr const char* kTemplateFiles[5] = {"dailyreport.rpt", "Individualreport.rpt", "sumdailyreport.rpt",
                                           "summaryreport.rpt", "subreport.rpt"};

// A value such as @30301 is replaced by that string resource. If what follows the @ is not a
// number, the text is used as written.
QString TemplateText(const QString& value) {
    if (value.startsWith(QLatin1Char('@'))) {
        bool ok = false;
        const int id = value.mid(1).toInt(&ok);
        if (ok) {
            return LoadString(id);
        }
    }
    return value;
}

} // namespace

// The sort order has to suit the template's grouping, because BuildReportDocument compares
// neighbouring rows only. An unknown kind gives an empty file name, which PrepareReportDocument
// reports as a missing template.
ReportPreviewSource ReportPreviewSourceOf(int kind) {
    switch (kind) {
    case 0:
    case 4:
        return {QLatin1String(kTemplateFiles[kind]),
                QStringLiteral("SELECT * FROM tb_preparereport order by field_Date, field_UserID")};
    case 1:
        return {QLatin1String(kTemplateFiles[1]),
                QStringLiteral("SELECT * FROM tb_preparereport order by field_UserID, field_Date")};
    case 2:
        return {QLatin1String(kTemplateFiles[2]),
                QStringLiteral("SELECT * FROM tb_preparereport order by field_Date")};
    case 3:
        return {QLatin1String(kTemplateFiles[3]),
                QStringLiteral("SELECT * FROM tb_preparereport order by field_UserID")};
    default:
        return {};
    }
}

// Reads key=value lines and skips blank lines and those starting with #. An unknown key, a bad
// number or a missing title refuses the whole template. The result is collected in a local, so out
// is unchanged on failure; a repeated key keeps its last value.
bool ParseReportTemplate(const QByteArray& text, ReportTemplate& out) {
    ReportTemplate layout;
    for (const QByteArray& raw : text.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        // Splits at the first equals sign, so a value may contain more of them. A line without
        // one, or with nothing before it, is refused.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0) {
            return false;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        bool ok = true;
        if (key == QLatin1String("title")) {
            layout.title = TemplateText(value);
        } else if (key == QLatin1String("group")) {
            if (value == QLatin1String("none")) {
                layout.group = ReportTemplate::Group::None;
            } else if (value == QLatin1String("date")) {
                layout.group = ReportTemplate::Group::Date;
            } else if (value == QLatin1String("user")) {
                layout.group = ReportTemplate::Group::User;
            } else {
                return false;
            }
        } else if (key == QLatin1String("landscape_above")) {
            layout.landscapeAbove = value.toInt(&ok);
        } else if (key == QLatin1String("show_result")) {
            layout.showResult = value.toInt(&ok) != 0;
        } else if (key == QLatin1String("repeat_heads")) {
            layout.repeatHeads = value.toInt(&ok) != 0;
        } else {
            return false;
        }
        if (!ok) {
            return false;
        }
    }
    if (layout.title.isEmpty()) {
        return false;
    }
    out = layout;
    return true;
}

// Positions are fixed: 0 and 1 the period, 2 the number of captions, 3 to 5 the labels for ID,
// name and date, 6 to 19 the captions, 20 the result caption.
QStringList ReportPreviewParameters(int kind, const QDateTime& start, const QDateTime& end,
                                    const QStringList& captions, int resultIndex) {
    QStringList p;
    p << start.date().toString(QStringLiteral("yyyy-MM-dd"))
      << end.date().toString(QStringLiteral("yyyy-MM-dd")) << QString::number(captions.size())
      << LoadString(30301) << LoadString(30302) << LoadString(30300);
    // Always adds 14 entries, padding with empty ones, so that the result caption lands on index
    // 20 however many columns are shown.
    for (int i = 0; i < kMaxFields; ++i) {
        p << (i < captions.size() ? captions[i] : QString());
    }
    if (kind == 4) {
        p << (resultIndex >= 0 && resultIndex <= 10 ? LoadString(kResultCaptions[resultIndex]) : QString());
    }
    return p;
}

// Clears rows first. An empty table returns true with no rows; if moving to the next record fails,
// it returns false and the rows read so far remain.
bool ReadPreviewRows(CAdoWrapper& db, const QString& query, int fieldCount, std::vector<PreviewRow>& rows) {
    rows.clear();
    CAdoWrapper recordset;
    const QByteArray sql = query.toUtf8();
    if (!db.OpenRecordset(std::string_view(sql.constData(), size_t(sql.size())), recordset)) {
        return false;
    }
    // Keeps the index within the names array, which has room for 14.
    fieldCount = std::min(fieldCount, kMaxFields);
    QByteArray names[kMaxFields];
    for (int f = 0; f < fieldCount; ++f) {
        names[f] = "field" + QByteArray::number(f + 1);
    }
    while (!recordset.IsEOF()) {
        PreviewRow row;
        // Declared inside the loop and set to 0, so one row's ID cannot carry over to the next.
        int32_t id = 0;
        // A daily summary stores neither ID nor name: those read as nothing.
        recordset.GetFieldString("field_Date", row.date);
        recordset.GetFieldInt("field_UserID", id);
        recordset.GetFieldString("field_Name", row.name);
        row.userId = id;
        for (int f = 0; f < fieldCount; ++f) {
            QString value;
            recordset.GetFieldString(names[f].constData(), value);
            row.fields << value;
        }
        rows.push_back(std::move(row));
        if (recordset.MoveNext() != 0) {
            return false;
        }
    }
    recordset.Release();
    return true;
}

int ReportDocument::RowCount() const {
    int n = 0;
    for (const Group& g : groups) {
        n += int(g.rows.size());
    }
    return n;
}

ReportDocument BuildReportDocument(const ReportTemplate& layout, const QStringList& parameters,
                                   const std::vector<PreviewRow>& rows) {
    ReportDocument doc;
    doc.title = layout.title;
    doc.period = parameters.value(0) + QStringLiteral(" ~ ") + parameters.value(1);
    if (layout.showResult) {
        // For kinds other than 4 the list ends at index 19, and value() then returns an empty
        // string.
        doc.subtitle = parameters.value(20);
    }
    const int count = std::clamp(parameters.value(2).toInt(), 0, kMaxFields);
    for (int i = 0; i < count; ++i) {
        doc.heads << parameters.value(6 + i);
    }
    // Strictly more: with landscapeAbove at 7, seven columns stay upright and eight turn the page.
    doc.landscape = count > layout.landscapeAbove;
    doc.repeatHeads = layout.repeatHeads;
    QString current;
    for (const PreviewRow& row : rows) {
        QString heading;
        switch (layout.group) {
        case ReportTemplate::Group::Date:
            heading = parameters.value(5) + QStringLiteral(": ") + row.date;
            break;
        case ReportTemplate::Group::User:
            heading = parameters.value(3) + QStringLiteral(": ") + QString::number(row.userId) +
                      QStringLiteral("   ") + parameters.value(4) + QStringLiteral(": ") + row.name;
            break;
        case ReportTemplate::Group::None:
            break;
        }
        // A new group starts where the heading changes: dates A, A, B make two groups, while A, B,
        // A would make three. Without grouping all headings are empty, so the first row opens the
        // one group that takes all rows.
        if (doc.groups.empty() || heading != current) {
            doc.groups.push_back({heading, {}});
            current = heading;
        }
        QStringList values = row.fields.mid(0, count);
        // Pads a short row so that every row has as many cells as there are heads.
        while (values.size() < count) {
            values << QString();
        }
        doc.groups.back().rows.push_back(values);
    }
    return doc;
}

// Returns 0, or 8003 for a missing template and 8001 for any later failure, with the text in
// message. document is assigned only on success.
int PrepareReportDocument(const ReportPreviewInput& input, CAdoWrapper& db, ReportDocument& document,
                          QString& message) {
    const ReportPreviewSource source = ReportPreviewSourceOf(input.kind);
    const QString path = GetProgramFilePath(source.fileName);
    if (source.fileName.isEmpty() || !QFileInfo(path).isFile()) {
        message = QString(LoadString(kTemplateMissing))
                      .replace(QLatin1String("%s"), QDir::toNativeSeparators(path));
        return kTemplateMissing;
    }
    // Set in advance for the failure returns below and cleared at the end.
    message = LoadString(kPreviewFailed);
    QFile file(path);
    ReportTemplate layout;
    if (!file.open(QIODevice::ReadOnly) || !ParseReportTemplate(file.readAll(), layout)) {
        return kPreviewFailed;
    }
    const QStringList parameters =
        ReportPreviewParameters(input.kind, input.start, input.end, input.captions, input.resultIndex);
    std::vector<PreviewRow> rows;
    if (!ReadPreviewRows(db, source.query, int(input.captions.size()), rows)) {
        return kPreviewFailed;
    }
    document = BuildReportDocument(layout, parameters, rows);
    message.clear();
    return 0;
}

void InstallReportTemplates() {
    for (const char* name : kTemplateFiles) {
        const QString target = GetProgramFilePath(QLatin1String(name));
        const QString shipped = QStringLiteral(":/reports/") + QLatin1String(name);
        // An existing file is left alone, so a template changed on this machine survives the next
        // start.
        if (!QFileInfo::exists(target) && QFileInfo::exists(shipped)) {
            // Files copied out of Qt resources are read-only; the permissions set next let the
            // owner write to them.
            QFile::copy(shipped, target);
            // Everything in the data folder is its owner's alone.
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
}
