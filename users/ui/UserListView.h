// The main window's view of all users (view 1): a sort-and-group grid with one row per user of
// g_UserList and the user columns, the check box of each row mirroring the user's check flag. It is
// the user list's grid sink, owns the user sheet and forwards the user pane's commands.
#pragma once

#include "frame/ui/FrameView.h"
#include "frame/ui/GroupGrid.h"
#include "users/UserCells.h"
#include "users/UserGridSink.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CUserData;
class IUserEditor;
class QMenu;

// Makes the user sheet the view runs for editing; until the property sheet exists a stand-in that
// ends every run with Cancel.
void SetUserSheetFactory(std::function<std::unique_ptr<IUserEditor>()> factory);

class CUserListView : public CFrameView, public IUserGridSink, public IGroupGridSource {
    Q_OBJECT
  public:
    explicit CUserListView(QWidget* parent = nullptr);
    ~CUserListView() override;

    CGroupGrid* Grid() const { return m_grid; }
    IUserEditor* Sheet() const { return m_sheet.get(); }

    // IUserGridSink
    void ClearUsers() override;
    void AddUserRow(CUserData* user) override;
    void RefreshUserRow(CUserData* user) override;
    void RefreshAllRows() override;
    void RemoveUserRow(CUserData* user) override;
    void Repopulate() override;
    void UpdateCustomColumns() override;
    int GetTopRow() override;
    void SetTopRow(int row) override;
    bool IsUserViewShown() override;
    void SetStatusText(const QString& text) override;
    void SetWaitCursor(bool on) override;

    // IGroupGridSource
    int GetRowCount() const override { return int(m_rows.size()); }
    bool RowExists(int row) const override;
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override;
    GroupGridKey GetSortKey(int row, int item) const override;
    // Rows are named by their user's ID, so that the selection and the current row stay on the same
    // users when removed rows are compacted away (or a user's row is replaced by a new one).
    qint64 RecordKey(int row) const override;
    int RowOfKey(qint64 key) const override;

    // IFrameViewOps: the start-up loads, the count and the forwarded tasks and commands.
    void ShowCount() override;
    void ReloadCodes(int table) override;
    bool OnViewCommand(int commandId) override;

    // The grid's layout under the profile value "UserList".
    void LoadLayout();
    void SaveLayout();
    void ToggleFieldChooser();

    // The check tool's commands.
    void CheckAll();
    void UncheckAll();
    void InvertChecks();
    void CheckSelected();
    void UncheckSelected();
    // Sets the check of every user under a group row, nested groups included.
    void CheckChildRows(const QModelIndex& group);
    void UncheckChildRows(const QModelIndex& group);

    // Grid notifications (also called by tests).
    void OnItemClick(int record, int item);
    void OnItemDblClick(int record);
    // The menu a right click on a row shows: 166 on a group row, 415 on a data row with manage right
    // 64, else none (null). The caller owns the menu.
    QMenu* RowMenu(bool groupRow, QWidget* parent);
    void OnItemRClick(bool groupRow, const QPoint& globalPos);
    void RunRowMenuCommand(int commandId);

    // The user of a grid row (null for a group row or a removed user).
    CUserData* UserOfRecord(int record) const;
    QString LastStatusText() const { return m_status; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void SetSelectionChecks(int checked);
    void SetChecksUnder(const QModelIndex& group, int checked);
    void CompactRows();

    std::unique_ptr<IUserEditor> m_sheet;
    CGroupGrid* m_grid = nullptr;
    std::vector<CUserData*> m_rows; // null where a row was removed
    std::vector<uint32_t> m_rowIds; // the user ID of each row, kept for removed rows too
    std::unordered_map<const CUserData*, int> m_rowOf;
    bool m_removed = false;
    // The row of each user ID, made again when RowOfKey needs it after the rows changed.
    mutable std::unordered_map<uint32_t, int> m_rowOfId;
    mutable bool m_rowOfIdStale = true;
    bool m_initialised = false;
    int m_waitDepth = 0;
    UserCellContext m_context;
    QString m_status;
};

// Puts the user list view into view 1 of the main window, the check tool under the user pane's
// tasks, and the bulk-edit dialogs behind the user list's commands.
void RegisterUserListView();
