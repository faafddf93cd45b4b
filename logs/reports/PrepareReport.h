// The preview rows: what the shown report grid holds, copied into tb_preparereport of the per-PC
// database for the report preview.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CAdoWrapper;

struct PrepareColumn {
    int item = 0; // the cell the column shows
    QString caption;
};

// Replaces the rows of tb_preparereport with the grid's rows, in one transaction. `kind` is the
// ReportKind; `visible` the grid's visible columns in display order; `text(row, item)` the text a
// cell shows, for rows 0 .. rowCount - 1 in display order (group rows left out). The captions of
// the columns that become fields go to `captions`. Returns 0, or the status to show: 8002 when there
// is nothing to preview, 8001 when the rows could not be stored (nothing is changed then).
int FillPrepareReport(CAdoWrapper& db, int kind, const std::vector<PrepareColumn>& visible, int rowCount,
                      const std::function<QString(int row, int item)>& text, QStringList* captions);
