// Dialog 324 "미리보기": the prepared report laid out on pages by the report painter, shown in a
// print preview that pages and zooms, prints and saves as PDF.
#pragma once

#include "logs/reports/ReportPreview.h"

#include <QDialog>

#include <functional>

#include <memory>

class QPagedPaintDevice;
class QPrinter;
class QPrintPreviewWidget;
class QLabel;

// Lays a report out on the pages of a printer (or PDF writer): the title and period on the first
// page, the column heads on every page, group headings, rows, and "n / N" at the foot. Paints the
// pages that `wanted` accepts (numbered from 1; all of them without it). Returns the number of pages
// painted, 0 when the printer could not be painted on.
int PaintReport(const ReportDocument& document, QPrinter& printer,
                const std::function<bool(int page)>& wanted = {});
// Writes the report as a PDF file; false when the file cannot be written.
bool WriteReportPdf(const ReportDocument& document, const QString& path);

class CReportPreviewDlg : public QDialog {
    Q_OBJECT
  public:
    CReportPreviewDlg(const ReportPreviewInput& input, QWidget* parent = nullptr);
    ~CReportPreviewDlg() override;

    // Opening: false after the message (8003, 8001) when there is nothing to show.
    bool OnInitDialog();
    // Opens and runs the dialog; -1 when it could not open.
    int DoModal();

    // The print dialog over a printer made ready by PreparePrinter; then PrintTo.
    void OnPrint();
    // The preview's page size (A4 unless a print changed it) and orientation, every page offered.
    void PreparePrinter(QPrinter& printer) const;
    // Prints the pages the printer's range names (all, a range, or the page shown) on the printer's
    // page size; a size other than the preview's lays the report out again, in the preview too. A
    // failure is reported in a message box; false then.
    bool PrintTo(QPrinter& printer);
    void OnSavePdf();

    const ReportDocument& Document() const { return m_document; }
    QPrintPreviewWidget* Preview() const { return m_preview; }
    int PageCount() const;

  private:
    void UpdatePageLabel();

    ReportPreviewInput m_input;
    ReportDocument m_document;
    std::unique_ptr<QPrinter> m_printer;
    QPrintPreviewWidget* m_preview = nullptr;
    QLabel* m_pageLabel = nullptr;
    QLabel* m_outcome = nullptr;
};
