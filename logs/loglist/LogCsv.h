// The log CSV export: the column choice of the export wizard and the writing of the file.
#pragma once

#include "logs/LogData.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QIODevice;

constexpr int kLogCsvColumns = 7;
// Caption strings of the grid's columns, in table order.
constexpr std::array<int, kLogCsvColumns> kLogColumnCaptions = {430, 431, 432, 433, 434, 435, 436};

// The column choice of the wizard's first page: names, chosen flags, and the rules of its lists and
// buttons.
class CLogExportColumns {
  public:
    CLogExportColumns();
    std::array<QString, kLogCsvColumns> names;
    std::array<int, kLogCsvColumns> chosen{};

    // Column indexes of the two lists, in column order (empty names are never offered).
    std::vector<int> Unchosen() const;
    std::vector<int> Chosen() const;
    // Toggles a column's flag (">" / "<" and the double clicks); "<<" and ">>" toggle a whole list.
    void Toggle(int column);
    void ChooseAll();
    void UnchooseAll();
    bool CanGoNext() const { return !Chosen().empty(); }
};

// One line of the file for a log (without its line end), in CP949: the chosen columns in table
// order, separated by ","; a value holding a comma, a quote or a line break is quoted.
QByteArray LogCsvLine(const CLogData& log, const std::array<int, kLogCsvColumns>& chosen);

enum class LogExportResult { Written, OpenFailed, WriteFailed };

// Writes every log of the list to the file (beside it first, moved over it when complete).
// progress gets the percentage after each line.
LogExportResult ExportLogsCsv(const QString& path, const std::vector<CLogData>& logs,
                              const std::array<int, kLogCsvColumns>& chosen,
                              const std::function<void(int)>& progress = {});

// Test seam: the writer of each line (default: the device's write).
using LogCsvWriter = std::function<qint64(QIODevice& device, const QByteArray& bytes)>;
void SetLogCsvWriter(LogCsvWriter writer);
