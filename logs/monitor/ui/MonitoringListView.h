// View 5 of the main window, "실시간 감시": a tab control with the live event page and the door page,
// and the event selection dialog.
#pragma once

#include "frame/MessageRecord.h"
#include "frame/ui/FrameView.h"
#include "logs/monitor/EventShowFlags.h"
#include "logs/monitor/MonitorEngine.h"

#include <QDialog>
#include <QEvent>

#include <functional>

class CReportGrid;
class QCheckBox;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

// The refresh the worker posts to a monitoring page (the list has new events).
constexpr QEvent::Type kMonitorRefreshEvent = QEvent::Type(QEvent::User + 132);

// Set while either page rebuilds its rows.
extern int g_bMonitorRefreshing;

// The event page: g_MonitorEventList as virtual rows.
class CMonitoringView : public QWidget, public IReportRowProvider {
    Q_OBJECT
  public:
    explicit CMonitoringView(QWidget* parent = nullptr);
    ~CMonitoringView() override;

    // Runs the event selection dialog.
    void SelectEvents();
    // Commands 32768 to 32868 that reach the page are posted on to the main window unchanged; false
    // for any other command.
    bool ForwardCommand(int commandId);
    // Rebuilds the rows from the list (what the posted refresh does).
    void RefreshRows();
    CReportGrid* Grid() const { return m_grid; }

    int GetRowCount() const override { return m_rows; }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;

    // Test seam: runs in place of the dialog's exec.
    std::function<int(class CMonitorEventSelectDlg&)> runDialog;
    // Called after each rebuild of the rows.
    std::function<void()> onRowsChanged;

  protected:
    bool event(QEvent* event) override;

  private:
    CReportGrid* m_grid;
    int m_rows = 0;
    CMonitorViewSink m_sink;
};

// The door grid's template row: six cells (check box, door name, device ID, state, last event,
// alarm) that stand for every row and are answered from g_DoorList under the event-list lock; a
// row at or past the counted rows is empty.
class CDoorMonitoringRecord : public CMessageRecord, public IReportRowProvider {
  public:
    CDoorMonitoringRecord();
    void SetRowCount(int rows) { m_rows = rows; }
    int GetRowCount() const override { return m_rows; }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;

  private:
    int m_rows = 0;
};

// The door page (form 405): the doors with their state, last access and alarm, and the commands.
class CMonitoringDoor : public QWidget {
    Q_OBJECT
  public:
    explicit CMonitoringDoor(QWidget* parent = nullptr);
    ~CMonitoringDoor() override;

    void RefreshRows();
    // Posts a refresh to this page.
    void PostRefresh();
    CReportGrid* Grid() const { return m_grid; }
    QPushButton* OpenButton() const { return m_open; }
    QPushButton* CloseButton() const { return m_close; }
    QPushButton* ReleaseButton() const { return m_release; }
    QCheckBox* SelectAllBox() const { return m_selectAll; }
    // A click on a cell of the grid.
    void OnGridClick(int row, int column);
    int GetRowCount() const { return m_record.GetRowCount(); }
    // Called after each rebuild of the rows.
    std::function<void()> onRowsChanged;

  protected:
    bool event(QEvent* event) override;

  private:
    CDoorMonitoringRecord m_record;
    CReportGrid* m_grid;
    QPushButton* m_open;
    QPushButton* m_close;
    QPushButton* m_release;
    QCheckBox* m_selectAll;
    CMonitorViewSink m_sink;
};

class CMonitoringListView : public CFrameView {
    Q_OBJECT
  public:
    explicit CMonitoringListView(QWidget* parent = nullptr);
    ~CMonitoringListView() override;

    CMonitoringView* EventPage() const { return m_events; }
    CMonitoringDoor* DoorPage() const { return m_doors; }
    QTabWidget* Tabs() const { return m_tabs; }
    // 1 the event page, 2 the door page, 0 neither.
    int CurrentPage() const { return m_nCurrentPage; }
    void OnTabChange(int index);

    // IFrameViewOps
    void RebuildDoorList(bool askDevices = true) override;
    void UpdateCaptionText() override;
    unsigned EventCount() const override;
    // The status bar's count of the shown page's rows, when the view is the frame's current view.
    void ShowRowCount();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QTabWidget* m_tabs;
    CMonitoringView* m_events;
    CMonitoringDoor* m_doors;
    int m_nCurrentPage = 1;
};

// Dialog 254 "실시간 감시 이벤트": which of the 42 named event kinds live monitoring shows.
class CMonitorEventSelectDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CMonitorEventSelectDlg(QWidget* parent = nullptr);

    QTableView* List() const { return m_list; }
    // A double click on a cell of the list.
    void OnDoubleClick(int row, int column);
    // OK: the choice is written back and stored.
    void accept() override;

  private:
    CMonitorEventSelection m_selection;
    QTableView* m_list;
    QStandardItemModel* m_model;
};

// Puts the monitoring view in as view 5 and the monitoring work behind the application object.
void InstallMonitorViews();
