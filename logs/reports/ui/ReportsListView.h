// The report view (view 9): the report conditions, the report kinds, the commands and the three
// report grids, of which one is shown at a time. It owns the time-and-attendance calculation and is
// the grids' side of it.
#pragma once

#include "frame/ui/FrameView.h"
#include "frame/ui/GroupGrid.h"
#include "logs/attendance/TnaCalculation.h"
#include "logs/reports/ReportRows.h"

#include <QLayout>
#include <QStringList>

#include <array>
#include <functional>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;

// The rows of one report grid as the sort-and-group grid asks for them.
class CReportGridSource : public IGroupGridSource {
  public:
    std::vector<ReportRow> rows;
    int GetRowCount() const override { return int(rows.size()); }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;
    GroupGridKey GetSortKey(int row, int item) const override;
    const ReportCell* Cell(int row, int item) const;
};

// The report form's resizing: each control keeps its place at the form's built size, and a size
// change moves its left and right edges by fractions of the width change (the grids' bottom edge by
// the height change).
class CReportAnchorLayout : public QLayout {
  public:
    explicit CReportAnchorLayout(QSize built);
    ~CReportAnchorLayout() override;
    void Add(QWidget* widget, const QRect& built, double left, double right, double bottom = 0);
    QSize BuiltSize() const { return m_built; }

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

  private:
    struct Entry {
        QLayoutItem* item;
        QRect built;
        double left, right, bottom;
    };
    QRect Place(const Entry& e, const QRect& area) const;
    std::vector<Entry> m_entries;
    QSize m_built;
};

class CReportsListView : public CFrameView, public ITnaReportSink {
    Q_OBJECT
  public:
    // Grid positions in m_grids.
    enum { kDay = 0, kDailySummary = 1, kSummary = 2 };

    explicit CReportsListView(QWidget* parent = nullptr);
    ~CReportsListView() override;

    TnaCalculation& Calculation() { return m_calc; }

    // --- ITnaReportSink ---
    void UpdateData(bool saveAndValidate) override;
    void FillDayGrid() override;
    void FillDailySummaryGrid() override;
    void FillSummaryGrid() override;
    void ClearGrids() override;
    void OnReportKind() override;

    // --- IFrameViewOps ---
    void UpdateCaptionText() override;
    void ReloadCodes(int table) override;
    void LoadUserEvents(int reload) override;
    bool OnViewCommand(int commandId) override;

    void FillCompanyCombo();
    void FillDepartmentCombo();
    void OnShowResultRows();
    // The header menu of a grid's column and its commands (see CGroupGrid::HeaderCommand).
    QMenu* BuildHeaderMenu(int grid, int column);
    void ExecuteHeaderCommand(int grid, int command, int column);
    bool RemoveColumnEnabled(int grid) const;
    // A result chosen in the result cell's list of a day row (0 withdraws an assigned result).
    void OnResultChosen(int record, int code);
    void AppendGroupNames();
    void OnGridDblClick(int record);
    void OnDownloadLogs();
    void OnExportCsv();
    // Button 1429: the preview rows, then the preview dialog.
    void OnPreview();
    void SetTopRow(int row);
    void SaveGridLayouts();
    void LoadGridLayouts();
    // The tab-separated visible cells of the selected rows of the kind's grid.
    QString CopyText() const;

    // What the kind's grid shows: visible captions in display order and the data rows' texts under
    // them, group rows left out.
    QStringList VisibleCaptions(int grid) const;
    std::vector<QStringList> VisibleRows(int grid) const;
    int GridOfKind() const;

    // Controls (public for the tests).
    QComboBox* m_resultList;
    QComboBox* m_departmentCombo;
    QComboBox* m_companyCombo;
    QDateEdit* m_periodStart;
    QDateEdit* m_periodEnd;
    QLineEdit* m_userNameEdit;
    QLineEdit* m_userIdEdit;
    QCheckBox* m_rebuildAllBox;
    std::array<QRadioButton*, 5> m_kindRadios{};
    QPushButton* m_showButton;
    QPushButton* m_downloadButton;
    QPushButton* m_refreshButton;
    QPushButton* m_previewButton;
    QPushButton* m_csvButton;
    std::array<CGroupGrid*, 3> m_grids{};
    std::array<CReportGridSource, 3> m_sources;
    int m_nResultIndex = -1;
    QStringList m_strCaptions;

    // Runs the T&A event data dialog of a day: (day, user name, day start, result text) → whether it
    // ended with OK after a change. Until the dialog exists nothing opens.
    std::function<bool(CTnaDayData&, const QString&, TnaTime, const QString&)> runEventDataDialog;
    // Runs the report preview dialog over the prepared rows (none until the dialog exists).
    std::function<void(CReportsListView&)> runPreviewDialog;
    // Downloads new logs of every device (the log view's download). Required: the program fills it;
    // "로그 가져오기" reports it when empty (platform/RequiredHooks.h).
    std::function<void()> downloadLogs;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void OnInitialUpdate();
    void CreateGrids();
    void ApplyKindLayout();
    void BuildLayout();
    // The day grid's rows for the current kind and result entry, without rebuilding the grid.
    void BuildDayGridRows();

    TnaCalculation m_calc;
    QButtonGroup* m_kindGroup;
    QGroupBox* m_conditionsBox;
    QGroupBox* m_kindBox;
    QGroupBox* m_periodBox;
    bool m_layoutsSaved = false;
};

// Puts the report view in as view 9.
void RegisterReportsListView();
