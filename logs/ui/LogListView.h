// View 6 of the main window, "로그 확인": the loaded logs in a grid, with the download, the schedule,
// the deletions, the old-file import and the export that the log pane and the menu start.
#pragma once

#include "frame/MessageRecord.h"
#include "frame/TimerSource.h"
#include "frame/ui/FrameView.h"
#include "logs/loglist/LogList.h"

#include <memory>

class CReportGrid;
class QLabel;
class QMenu;

class CLogListView : public CFrameView, public ILogListHost, public IReportRowProvider {
    Q_OBJECT
  public:
    // timers: null uses the event loop's timers (tests give a fake).
    explicit CLogListView(QWidget* parent = nullptr, ITimerSource* timers = nullptr);
    ~CLogListView() override;

    CLogListLogic& Logic() { return *m_logic; }
    CReportGrid* Grid() const { return m_grid; }
    int ExportLogs();
    // While a download runs the window takes input, but what changes the loaded list waits: true,
    // and the user told to try again later, when a download runs now.
    bool RefuseWhileDownloading();

    // IFrameViewOps
    bool HasGrid() const override { return true; }
    void CancelScheduledDownload() override { m_logic->CancelScheduledDownload(); }
    void ApplyRowCount() override { m_logic->RefreshList(); }
    bool IsDownloadScheduled() const override { return m_logic->IsScheduled() != 0; }
    void SetDownloadedFlag() override { m_logic->SetDownloadedFlag(); }
    void UpdateCaptionText() override { m_logic->UpdateCaptionText(); }
    bool OnViewCommand(int commandId) override;

    // ILogListHost
    bool IsLogViewCurrent() const override;
    void ShowScheduleState(int scheduled) override;
    int SelectDevices(bool withPeriodRow, int& period) override;
    void RowsChanged() override;
    int TopRow() const override;
    std::vector<int> SelectedRows() const override;
    void SetStatusText(const QString& text) override;
    void ShowDownloadResult(const QString& line, const QStringList& parts, bool scheduled) override;
    void SetBusyCursor(bool busy) override;

    // IReportRowProvider
    int GetRowCount() const override;
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;

    // The popup menu of a right click on a row (null when the row has none); the caller owns it.
    QMenu* RowMenu(bool groupRow, QWidget* parent);

    // Test seam: the device choice in place of the dialog.
    std::function<int(bool withPeriodRow, int& period)> selectDevices;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void OnRowRightClick(const QPoint& pos);

    std::unique_ptr<ITimerSource> m_ownTimers;
    ITimerSource* m_timers;
    CReportGrid* m_grid;
    // The view's own line under the grid: how the last download ended (hidden before the first).
    QLabel* m_resultLine;
    std::unique_ptr<CLogListLogic> m_logic;
    int m_busy = 0;
};

// Puts the log view in as view 6 and the filter panes into the log pane.
void InstallLogViews();
