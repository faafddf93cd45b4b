/*
 * Lays a prepared report out on pages and shows, prints or saves the result. One painter,
 * PaintReport, serves all three outputs: the preview widget calls it when it needs pages, PrintTo
 * calls it with a page filter, and WriteReportPdf calls it on a PDF printer, so paging depends on
 * the document and the printer's paint area alone. OnInitDialog has to succeed before the dialog
 * runs, because it fills the document and builds the widgets that the other methods use; DoModal
 * keeps that order. The preview's own printer holds the page size that later prints start from.
 */
#include "logs/reports/ui/ReportPreviewDlg.h"

#include "core/StringTable.h"
#include "core/db/AdoWrapper.h"
#include "frame/ui/FrameIcons.h"
#include "platform/Prompter.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The monospaced face of the Korean font: its digits keep their text in the PDF (the proportional
// face's contextual digit forms come out of text extraction empty), and columns line up.
QFont ReportFont(double points, bool bold = false) {
    QFont font(QStringLiteral("Noto Sans Mono CJK KR"));
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

// "보고서를 인쇄하지 못했습니다"
constexpr int kIdsPrintFailed = 62192;
constexpr int kIdsClose = 63114; // "닫기"
constexpr int kIdsSaved = 71501; // "저장했습니다: %1"

// A line as wide as the dialog: a text longer than that shows its start and end around "…", and
// the whole text in its tip.
class COutcomeLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    // The text is shortened at paint time, so it follows each resize, while text() keeps the whole
    // string.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
    }
};

// One line of the report body: a group heading or a row of values.
struct ReportLine {
    // One of the two pointers is set and the other is null. Both point into the document, which
    // must stay unchanged while the lines are in use.
    const QString* heading = nullptr;
    const QStringList* values = nullptr;
};

} // namespace

// Works in two passes: the first flattens the groups into lines and fixes where each page starts,
// the second paints the pages wanted. Page starts are worked out for the whole report even when
// few pages are wanted, so a page keeps its number and content whatever the filter picks.
int PaintReport(const ReportDocument& doc, QPrinter& printer, const std::function<bool(int page)>& wanted) {
    // Set before the painter begins, because the first page takes its layout at that moment.
    printer.setPageOrientation(doc.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer)) {
        return 0;
    }
    // Just the size of the paint rectangle is used: the painter's origin is already the corner of
    // the printable area.
    const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const QFont bodyFont = ReportFont(9);
    const QFont boldFont = ReportFont(9, true);
    const QFont titleFont = ReportFont(16, true);
    // Measured against the printer, so that heights and widths come out in its own pixels; screen
    // metrics would be far too small at high resolution.
    const QFontMetricsF body(bodyFont, &printer);
    const QFontMetricsF title(titleFont, &printer);
    const double lineH = body.height() * 1.5;
    // The title, then the subtitle (if there is one) and the period on a line each, then half a
    // line of space. With a title height of 30 and lineH 20 this is 42 + 40 + 10 = 92, or 72
    // without a subtitle.
    const double titleH = title.height() * 1.4 + lineH * (doc.subtitle.isEmpty() ? 1 : 2) + lineH * 0.5;
    const double footerH = lineH * 1.5;
    // The foot keeps one and a half lines: the page number takes the last line and the half above
    // it is space.
    const double bottom = area.height() - footerH;

    std::vector<ReportLine> lines;
    lines.reserve(size_t(doc.RowCount()) + doc.groups.size());
    for (const ReportDocument::Group& group : doc.groups) {
        if (!group.heading.isEmpty()) {
            lines.push_back({&group.heading, nullptr});
        }
        for (const QStringList& row : group.rows) {
            lines.push_back({nullptr, &row});
        }
    }
    // Page breaks: a heading never ends a page.
    std::vector<size_t> pageStarts{0};
    {
        // The first page's lines begin below the title block and the row of column heads.
        double y = titleH + lineH;
        for (size_t i = 0; i < lines.size(); ++i) {
            // A heading asks for room for itself and the line after it. With lineH 20, bottom 700
            // and y 670, a row still fits (690) but a heading does not (710) and opens the next
            // page.
            const double need = lines[i].heading && i + 1 < lines.size() ? 2 * lineH : lineH;
            // The second test keeps at least one line on each page, so a paint area too low for a
            // single line does not produce a break before its first line.
            if (y + need > bottom && i > pageStarts.back()) {
                pageStarts.push_back(i);
                // Later pages have no title block, so their lines begin below the repeated heads
                // or at the very top.
                y = doc.repeatHeads ? lineH : 0;
            }
            y += lineH;
        }
    }
    const int pages = int(pageStarts.size());
    // At least one column, so that a document without heads does not divide by zero below.
    const int columns = std::max<int>(1, int(doc.heads.size()));
    const double colW = area.width() / columns;
    // Texts beyond the last head are dropped and long ones end in an ellipsis. The caller must
    // have set the painter's font to the one that the metrics describe, or the shortening will not
    // match what is drawn.
    auto drawCells = [&](double y, const QStringList& texts, const QFontMetricsF& metrics) {
        for (int c = 0; c < texts.size() && c < columns; ++c) {
            const QRectF cell(c * colW + 3, y, colW - 6, lineH);
            const QString shown = metrics.horizontalAdvance(texts[c]) > cell.width()
                                      ? metrics.elidedText(texts[c], Qt::ElideRight, cell.width())
                                      : texts[c];
            painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter, shown);
        }
    };
    const QFontMetricsF bold(boldFont, &printer);
    int painted = 0;
    for (int p = 0; p < pages; ++p) {
        if (wanted && !wanted(p + 1)) {
            continue;
        }
        // The painter has opened the first page itself, so a new page is asked for from the second
        // painted page on. Counting painted pages instead of p leaves no blank sheets for the
        // pages skipped.
        if (painted++ > 0 && !printer.newPage()) {
            break;
        }
        double y = 0;
        if (p == 0) {
            painter.setFont(titleFont);
            painter.drawText(QRectF(0, 0, area.width(), title.height() * 1.4), Qt::AlignCenter, doc.title);
            y = title.height() * 1.4;
            painter.setFont(bodyFont);
            if (!doc.subtitle.isEmpty()) {
                painter.drawText(QRectF(0, y, area.width(), lineH), Qt::AlignCenter, doc.subtitle);
                y += lineH;
            }
            painter.drawText(QRectF(0, y, area.width() - 3, lineH), Qt::AlignRight | Qt::AlignVCenter,
                             doc.period);
            // The same height that the first pass started from. Both passes must add up the same
            // heights, or lines would run into the foot.
            y = titleH;
        }
        if (p == 0 || doc.repeatHeads) {
            painter.fillRect(QRectF(0, y, area.width(), lineH), QColor(220, 220, 220));
            painter.setFont(boldFont);
            drawCells(y, doc.heads, bold);
            painter.drawLine(QPointF(0, y + lineH), QPointF(area.width(), y + lineH));
            y += lineH;
        }
        const size_t end = p + 1 < pages ? pageStarts[size_t(p) + 1] : lines.size();
        for (size_t i = pageStarts[size_t(p)]; i < end; ++i) {
            if (lines[i].heading) {
                painter.fillRect(QRectF(0, y, area.width(), lineH), QColor(240, 240, 240));
                painter.setFont(boldFont);
                painter.drawText(QRectF(3, y, area.width() - 6, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                                 *lines[i].heading);
            } else {
                painter.setFont(bodyFont);
                drawCells(y, *lines[i].values, body);
            }
            y += lineH;
        }
        painter.setFont(bodyFont);
        // The number and the total are those of the whole report: page 3 of 5 printed alone still
        // says 3 and 5.
        painter.drawText(QRectF(0, area.height() - lineH, area.width(), lineH), Qt::AlignCenter,
                         LoadString(69479).arg(p + 1).arg(pages));
    }
    // Ended before the state is read, because finishing the job can itself fail; such an error
    // turns the count into 0.
    painter.end();
    return printer.printerState() == QPrinter::Error ? 0 : painted;
}

// The PDF is laid out on A4 whatever size the preview has taken over from a print. A painted page
// count is not enough for success: the file must also have bytes in it, and a missing file has
// size 0.
bool WriteReportPdf(const ReportDocument& document, const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    return PaintReport(document, printer) > 0 && QFileInfo(path).size() > 0;
}

CReportPreviewDlg::CReportPreviewDlg(const ReportPreviewInput& input, QWidget* parent)
    : QDialog(parent), m_input(input) {
    setWindowTitle(LoadString(69406));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setWindowIcon(ResourceIcon(128));
    setSizeGripEnabled(true);
}

CReportPreviewDlg::~CReportPreviewDlg() = default;

// The document is prepared before any widget is made, so on failure the widget pointers stay null
// and the caller must not run the dialog.
bool CReportPreviewDlg::OnInitDialog() {
    QString message;
    if (PrepareReportDocument(m_input, g_LocalDatabase, m_document, message) != 0) {
        AfxMessageBox(message, MB_OK);
        return false;
    }
    // The preview widget borrows this printer and the dialog owns it. Its page size is the one
    // that PreparePrinter hands on.
    m_printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    m_printer->setPageSize(QPageSize(QPageSize::A4));
    m_preview = new QPrintPreviewWidget(m_printer.get(), this);
    // The widget asks for painting each time the preview is generated, so a changed page size
    // shows after updatePreview.
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* printer) { PaintReport(m_document, *printer); });
    connect(m_preview, &QPrintPreviewWidget::previewChanged, this, &CReportPreviewDlg::UpdatePageLabel);

    auto button = [this](int textId) {
        auto* b = new QPushButton(LoadString(textId), this);
        // Push buttons in a dialog are auto-default otherwise, and Enter would press one of them.
        b->setAutoDefault(false);
        // As wide as its text asks: the bar fits the dialog's width with every button.
        b->setMinimumWidth(b->fontMetrics().horizontalAdvance(b->text()) +
                           2 * b->fontMetrics().averageCharWidth() + 8);
        return b;
    };
    auto* first = button(69472);
    auto* previous = button(69473);
    auto* next = button(69474);
    auto* last = button(69475);
    auto* zoomIn = button(69476);
    auto* zoomOut = button(69477);
    auto* fit = button(69478);
    auto* print = button(69470);
    auto* pdf = button(69471);
    auto* close = button(kIdsClose);
    close->setObjectName(QStringLiteral("2"));
    m_pageLabel = new QLabel(this);
    // What the last save came to, on a line of its own below the buttons: the bar has no room left
    // for it at the dialog's size.
    m_outcome = new COutcomeLabel(this);
    m_outcome->setObjectName(QStringLiteral("outcome"));
    // The width of the text is ignored, so a long path cannot widen the dialog; the label shortens
    // it instead.
    m_outcome->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_outcome->setContentsMargins(8, 0, 8, 0);
    m_outcome->hide();
    auto* bar = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{first, previous, m_pageLabel, next, last}) {
        bar->addWidget(w);
    }
    bar->addSpacing(16);
    for (QWidget* w : std::initializer_list<QWidget*>{zoomIn, zoomOut, fit}) {
        bar->addWidget(w);
    }
    bar->addStretch(1);
    bar->addWidget(print);
    bar->addWidget(pdf);
    bar->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(m_outcome);
    // The preview always fills the dialog below its bar.
    layout->addWidget(m_preview, 1);

    connect(first, &QPushButton::clicked, this, [this] { m_preview->setCurrentPage(1); });
    connect(previous, &QPushButton::clicked, this,
            [this] { m_preview->setCurrentPage(std::max(1, m_preview->currentPage() - 1)); });
    connect(next, &QPushButton::clicked, this,
            [this] { m_preview->setCurrentPage(std::min(PageCount(), m_preview->currentPage() + 1)); });
    connect(last, &QPushButton::clicked, this, [this] { m_preview->setCurrentPage(PageCount()); });
    connect(zoomIn, &QPushButton::clicked, this, [this] { m_preview->zoomIn(); });
    connect(zoomOut, &QPushButton::clicked, this, [this] { m_preview->zoomOut(); });
    connect(fit, &QPushButton::clicked, this, [this] { m_preview->fitInView(); });
    connect(print, &QPushButton::clicked, this, &CReportPreviewDlg::OnPrint);
    connect(pdf, &QPushButton::clicked, this, &CReportPreviewDlg::OnSavePdf);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(900, 640);
    return true;
}

// The -1 is distinct from the 0 and 1 that exec returns for a rejected and an accepted dialog.
int CReportPreviewDlg::DoModal() {
    if (!OnInitDialog()) {
        return -1;
    }
    return exec();
}

// Gives 0 while there is no preview, so callers that need a valid range raise it to 1.
int CReportPreviewDlg::PageCount() const {
    return m_preview ? m_preview->pageCount() : 0;
}

// OnInitDialog connects this to the preview before it creates the label, so a signal that comes in
// between finds no label and does nothing.
void CReportPreviewDlg::UpdatePageLabel() {
    if (m_pageLabel) {
        m_pageLabel->setText(LoadString(69479).arg(m_preview->currentPage()).arg(PageCount()));
    }
}

void CReportPreviewDlg::PreparePrinter(QPrinter& printer) const {
    printer.setPageSize(m_printer ? m_printer->pageLayout().pageSize() : QPageSize(QPageSize::A4));
    printer.setPageOrientation(m_document.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    // With no pages counted the range becomes 1 to 1 instead of ending below its start.
    printer.setFromTo(1, std::max(1, PageCount()));
}

// The dialog writes the user's choice of pages, size and copies into the printer, and PrintTo
// reads it back from there.
void CReportPreviewDlg::OnPrint() {
    QPrinter printer(QPrinter::HighResolution);
    PreparePrinter(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    dialog.setMinMax(1, std::max(1, PageCount()));
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    PrintTo(printer);
}

bool CReportPreviewDlg::PrintTo(QPrinter& printer) {
    // The page shown and the chosen range are taken before the preview may be laid out again, so
    // that the current page means the one shown when the print was asked for.
    const int current = m_preview ? m_preview->currentPage() : 1;
    const QPrinter::PrintRange range = printer.printRange();
    const QPageRanges pages = printer.pageRanges();
    const int from = printer.fromPage();
    const int to = printer.toPage();
    // A page size chosen in the dialog: the preview is laid out again on it, so that what was
    // shown is what comes out.
    if (m_printer && !printer.pageLayout().pageSize().isEquivalentTo(m_printer->pageLayout().pageSize())) {
        // The new size stays with the preview's printer, so the next print is offered on it too.
        m_printer->setPageSize(printer.pageLayout().pageSize());
        if (m_preview) {
            m_preview->updatePreview();
        }
    }
    const int painted = PaintReport(m_document, printer, [&](int page) {
        switch (range) {
        case QPrinter::PageRange:
            // An explicit list of ranges wins over the from and to pair, and a to of 0 means no
            // upper end. From 2 to 4 prints pages 2, 3 and 4; from 2 with to 0 prints page 2 and
            // all after it.
            return pages.isEmpty() ? page >= from && (to == 0 || page <= to) : pages.contains(page);
        case QPrinter::CurrentPage:
            return page == current;
        default:
            return true;
        }
    });
    // Also reached when the range names no page of the report, such as 8 to 9 of 5 pages.
    if (painted <= 0) {
        AfxMessageBox(kIdsPrintFailed, MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

void CReportPreviewDlg::OnSavePdf() {
    QString path;
    const QString filter = LoadString(69480);
    // A cancelled choice leaves the line about the last save as it was.
    if (!Prompter().ChooseSaveFile(QString(), QStringLiteral("*.pdf"), filter, path) || path.isEmpty()) {
        return;
    }
    if (!WriteReportPdf(m_document, path)) {
        // The line of an earlier save is taken away first, so it does not stand beside the failure
        // message.
        m_outcome->clear();
        m_outcome->setToolTip(QString());
        m_outcome->hide();
        AfxMessageBox(2577, MB_OK);
        return;
    }
    m_outcome->setText(LoadString(kIdsSaved).arg(QDir::toNativeSeparators(path)));
    m_outcome->setToolTip(m_outcome->text());
    m_outcome->show();
}
