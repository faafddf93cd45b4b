// The report preview's content: the layout file of a report kind, the parameters it is given (the
// period, the column captions, the chosen result), and the prepared rows of tb_preparereport read
// back and grouped into the document that the report painter lays out on pages.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class CAdoWrapper;

// The layout file and the query of a report kind; both empty for another kind.
struct ReportPreviewSource {
    QString fileName;
    QString query;
};
ReportPreviewSource ReportPreviewSourceOf(int kind);

// The layout file (a small "key=value" text of ours). A value "@<id>" is that string of the table.
struct ReportTemplate {
    enum class Group { None, Date, User };
    QString title;
    Group group = Group::None;
    int landscapeAbove = 7;  // more fields than this print across the page
    bool showResult = false; // the chosen result (parameter 21) follows the title
    bool repeatHeads = true; // the column heads on every page
};
// False when the text holds no title or an unknown key value.
bool ParseReportTemplate(const QByteArray& text, ReportTemplate& out);

// Parameters 1 .. 20 (21 for kind 4) in position order: period start and end ("yyyy-MM-dd"), the
// number of captions, "ID", "이름", "날짜", the captions padded with empty texts to 14, and for kind 4
// the caption of the chosen result (empty for a position outside 0 .. 10).
QStringList ReportPreviewParameters(int kind, const QDateTime& start, const QDateTime& end,
                                    const QStringList& captions, int resultIndex);

// A prepared row as the preview reads it back.
struct PreviewRow {
    QString date;
    int userId = 0;
    QString name;
    QStringList fields; // field1 .. field<n>
};
// Reads the rows of the query from the per-PC database; false when the query failed.
bool ReadPreviewRows(CAdoWrapper& db, const QString& query, int fieldCount, std::vector<PreviewRow>& rows);

// What the painter lays out.
struct ReportDocument {
    struct Group {
        QString heading; // empty: rows without a heading
        std::vector<QStringList> rows;
    };
    QString title;
    QString subtitle; // the chosen result of the result report
    QString period;   // "start ~ end"
    QStringList heads;
    std::vector<Group> groups;
    bool landscape = false;
    bool repeatHeads = true;
    int RowCount() const;
};
ReportDocument BuildReportDocument(const ReportTemplate& layout, const QStringList& parameters,
                                   const std::vector<PreviewRow>& rows);

// Everything the preview dialog does before it shows a page: the layout file of the kind from the data
// folder, the parameters and the prepared rows. 0 with the document; 8003 (message text in `message`,
// with the file's full path) for a missing layout file; 8001 when the file or the rows cannot be read.
struct ReportPreviewInput {
    int kind = 0;
    QDateTime start;
    QDateTime end;
    QStringList captions;
    int resultIndex = -1;
};
int PrepareReportDocument(const ReportPreviewInput& input, CAdoWrapper& db, ReportDocument& document,
                          QString& message);

// Copies the shipped layout files that the data folder lacks (from the ":/reports/" resources).
void InstallReportTemplates();
