/*
 * Shows the users of g_UserList as rows of a sort-and-group grid and turns clicks and pane
 * commands into calls on g_UserListLogic. The logic calls in through the sink methods to add,
 * refresh and remove rows; the grid calls in through the source methods to read cells, sort keys
 * and row keys. Both sides share m_rows, m_rowIds and m_rowOf, where a removed user leaves a null
 * hole until the next Repopulate closes it. Check marks live in the users themselves, so check
 * operations change bChecked first and bring the grid up to date afterwards.
 */
#include "users/ui/UserListView.h"
#include "users/ui/UserSendCommands.h"

#include "core/StringTable.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/Panes.h"
#include "platform/SettingsFile.h"
#include "users/UserColumns.h"
#include "users/UserData.h"
#include "users/UserEditor.h"
#include "users/UserListLogic.h"
#include "users/ui/UserBatchDlgs.h"
#include "users/ui/UserCheckDlg.h"

#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QVBoxLayout>

#include <optional>

namespace {

// Name in the settings file under which SaveLayout puts the grid's layout bytes and LoadLayout
// looks for them.
constexpr const char* kLayoutKey = "Portavia/UserList";

// Menu 166 (group rows) and 415 (data rows).
constexpr int kCollapseAllGroups = 32826;
constexpr int kExpandAllGroups = 32827;
// This and the next command reach the same logic calls as 267 and 268, but OnViewCommand asks
// kManageDevices for them instead of kManageUsers.
constexpr int kEditAccess = 32910;
constexpr int kEditTnaGroup = 32911;

// Stands for the user sheet until it exists: every run ends with Cancel.
class CCancelUserSheet : public IUserEditor {
  public:
    void SetUser(CUserData*) override {}
    void ClearPendingCardWords() override {}
    void SetCustomFieldSettings(const void*) override {}
    // With false and no store call, OnItemDblClick skips its store and reload steps, so a double
    // click leaves the user as it was.
    bool Run() override { return false; }
    bool AppliedToAll() const override { return false; }
};

// The function-local static is built on first use, so start-up code can set the factory without
// depending on the order in which global objects are initialised.
std::function<std::unique_ptr<IUserEditor>()>& SheetFactory() {
    static std::function<std::unique_ptr<IUserEditor>()> factory;
    return factory;
}

// Our picture of a ticked box (the check column's header icon), 16 x 16.
QIcon CheckedBoxIcon() {
    QPixmap picture(16, 16);
    // A new pixmap has undefined content until it is filled; the transparent fill lets the header
    // show around the box.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(64, 64, 64), 1));
    painter.setBrush(Qt::white);
    // The half-pixel edges put the one-pixel pen on whole pixels: the line at 2.5 covers pixel 2
    // and the one at 2.5 + 11 = 13.5 covers pixel 13, which leaves two free pixels on either side
    // of the 16.
    painter.drawRect(QRectF(2.5, 2.5, 11, 11));
    painter.setPen(QPen(QColor(0, 120, 0), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tick[] = {{4.5, 8.0}, {7.0, 10.5}, {11.5, 5.0}};
    painter.drawPolyline(tick, 3);
    return QIcon(picture);
}

bool HasManageRight(int mask) {
    return theApp.HasManageAuthority(mask) != 0;
}

} // namespace

// Takes effect for views made afterwards, since the view's constructor calls the factory once and
// keeps that sheet until it is destroyed.
void SetUserSheetFactory(std::function<std::unique_ptr<IUserEditor>()> factory) {
    SheetFactory() = std::move(factory);
}

CUserListView::CUserListView(QWidget* parent) : CFrameView(kUserListView, parent) {
    setObjectName(QStringLiteral("CUserListView"));
    // An unset factory and one that returns null both lead to the cancelling sheet, so m_sheet is
    // set until the destructor and OnItemDblClick can use it unchecked.
    m_sheet = SheetFactory() ? SheetFactory()() : nullptr;
    if (!m_sheet) {
        m_sheet = std::make_unique<CCancelUserSheet>();
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new CGroupGrid(this);
    m_grid->setObjectName(QStringLiteral("UserGrid"));
    layout->addWidget(m_grid);

    // The logic gets plain pointers to this view and its sheet; the destructor has to take both
    // back.
    g_UserListLogic.SetGridSink(this);
    g_UserListLogic.SetUserEditor(m_sheet.get());
    g_UserListLogic.LoadCodeTables();
    // Taken after the code tables are loaded, and taken again in Repopulate, so that the cells
    // follow the tables as they then stand.
    m_context = CurrentUserCellContext();

    const CustomFieldSettings& settings = g_UserListLogic.m_customFields;
    std::vector<GroupGridColumn> columns;
    columns.reserve(kUserColumnCount);
    for (int k = 0; k < kUserColumnCount; ++k) {
        const UserColumnInfo& info = UserColumnTable[size_t(k)];
        GroupGridColumn column;
        // The item is the column's index in UserColumnTable. GetSortKey and OnItemClick get it
        // back from the grid, and UpdateCustomColumns finds the column by it.
        column.item = k;
        column.header = UserColumnHeader(k, settings);
        column.width = info.width;
        column.autoSize = info.autoSize;
        if (info.icon == 2) {
            column.icon = CheckedBoxIcon();
        }
        column.visible = info.shown;
        column.sortable = true;
        column.alignment = 2;
        // A custom column that the settings do not use is still handed to the grid, marked as not
        // existing, so UpdateCustomColumns can switch it on later without building the column list
        // again.
        column.exists = UserColumnExists(k, settings);
        columns.push_back(column);
    }
    m_grid->SetSource(this);
    m_grid->SetColumns(std::move(columns));
    // Comes after SetColumns because the saved layout is laid over the default widths and
    // visibility set above.
    LoadLayout();

    m_grid->onRepopulated = [] { g_UserListLogic.ShowUserCount(); };
    m_grid->toggleFieldChooser = [this] { ToggleFieldChooser(); };
    connect(m_grid, &CGroupGrid::rowClicked, this, &CUserListView::OnItemClick);
    // The second argument is dropped, so a double click opens the sheet wherever in the row it
    // lands, the check column included.
    connect(m_grid, &CGroupGrid::rowDoubleClicked, this, [this](int record, int) { OnItemDblClick(record); });
    connect(m_grid, &CGroupGrid::rowRightClicked, this, &CUserListView::OnItemRClick);
}

CUserListView::~CUserListView() {
    // The grid is a child widget, deleted by the QWidget destructor after this body, so its layout
    // can still be read here.
    SaveLayout();
    // The logic must lose the pointer before the sheet is deleted below. The comparison leaves a
    // sheet that another view has registered since in place.
    if (g_UserListLogic.UserEditor() == m_sheet.get()) {
        g_UserListLogic.SetUserEditor(nullptr);
    }
    m_sheet.reset();
    // Destroying the view deletes every user.
    ClearUsers();
    // Has to follow ClearUsers, which still writes pRow through the row pointers.
    g_UserList.RemoveAll();
    if (g_UserListLogic.GridSink() == this) {
        g_UserListLogic.SetGridSink(nullptr);
    }
}

void CUserListView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    // The flag is set even if there is no main frame, so the chooser is tried at the first show
    // and not again.
    if (!m_initialised) {
        m_initialised = true;
        if (CMainFrame* frame = GetMainFrameWindow(); frame && !m_grid->FieldChooser()) {
            m_grid->AttachFieldChooser(frame->FieldChooserList());
        }
    }
    g_UserListLogic.ShowUserCount();
}

// --- Rows ---

void CUserListView::ClearUsers() {
    // Holes left by RemoveUserRow are null. The users stay in g_UserList; what is cut is their
    // link to this view.
    for (CUserData* user : m_rows) {
        if (user) {
            user->pRow = nullptr;
        }
    }
    m_rows.clear();
    m_rowIds.clear();
    m_rowOf.clear();
    m_removed = false;
    m_rowOfIdStale = true;
    m_grid->Repopulate();
}

// Appends to the three row structures, which must stay parallel: m_rows[n] and m_rowIds[n]
// describe the same row and m_rowOf leads from the user back to n. A null user or one already
// listed is ignored. The grid is not told here, so the caller repopulates when it has added its
// users.
void CUserListView::AddUserRow(CUserData* user) {
    if (!user || m_rowOf.count(user)) {
        return;
    }
    m_rowOf.emplace(user, int(m_rows.size()));
    m_rows.push_back(user);
    m_rowIds.push_back(user->nUserID);
    m_rowOfIdStale = true;
    user->pRow = this;
}

// Does nothing for a user without a row. The sheet can change a user's ID, so the copy in m_rowIds
// is compared and the ID lookup marked stale; otherwise RowOfKey would go on finding the row under
// the old ID.
void CUserListView::RefreshUserRow(CUserData* user) {
    auto it = m_rowOf.find(user);
    if (it != m_rowOf.end()) {
        user->pRow = this;
        if (m_rowIds[size_t(it->second)] != user->nUserID) {
            m_rowIds[size_t(it->second)] = user->nUserID;
            m_rowOfIdStale = true;
        }
        m_grid->Model()->RecordChanged(it->second);
    }
}

// Offers the whole list to AddUserRow, which skips users that already have a row, so it serves
// after a full load as well as after a few additions.
void CUserListView::RefreshAllRows() {
    m_rows.reserve(g_UserList.GetCount());
    m_rowIds.reserve(g_UserList.GetCount());
    m_rowOf.reserve(g_UserList.GetCount());
    for (CUserData* user : g_UserList) {
        AddUserRow(user);
    }
    g_UserListLogic.RepopulateGrid();
}

// Leaves a null instead of erasing the element, because the row numbers in m_rowOf and in the grid
// must stay valid until the next repopulation. Removing the middle one of A, B, C gives A, null,
// C, and C is still row 2. The ID stays in m_rowIds, so RecordKey can still name the removed row.
void CUserListView::RemoveUserRow(CUserData* user) {
    auto it = m_rowOf.find(user);
    if (it == m_rowOf.end()) {
        return;
    }
    m_rows[size_t(it->second)] = nullptr;
    m_rowOf.erase(it);
    user->pRow = nullptr;
    m_removed = true;
    m_rowOfIdStale = true;
}

// Closes the holes and keeps the order: A, null, C with the IDs 1, 2, 3 becomes A, C with 1, 3,
// and C moves from row 2 to row 1. Row numbers noted earlier are wrong afterwards, which is why
// Repopulate runs this inside the grid's own rebuild.
void CUserListView::CompactRows() {
    if (!m_removed) {
        return;
    }
    std::vector<CUserData*> kept;
    std::vector<uint32_t> keptIds;
    // m_rowOf holds just the users that remain, so its size is the final row count; it must be
    // read before the map is cleared.
    kept.reserve(m_rowOf.size());
    keptIds.reserve(m_rowOf.size());
    m_rowOf.clear();
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (CUserData* user = m_rows[row]) {
            m_rowOf.emplace(user, int(kept.size()));
            kept.push_back(user);
            keptIds.push_back(m_rowIds[row]);
        }
    }
    m_rows.swap(kept);
    m_rowIds.swap(keptIds);
    m_removed = false;
    m_rowOfIdStale = true;
}

void CUserListView::Repopulate() {
    // The grid notes its selection by user ID before the rows are compacted.
    m_grid->Repopulate([this] {
        CompactRows();
        m_context = CurrentUserCellContext();
    });
}

// Reads the stored ID and not the user, so it also answers for a removed row. A 32-bit ID cannot
// turn negative in qint64, which leaves -1 free for a row out of range.
qint64 CUserListView::RecordKey(int row) const {
    return row >= 0 && row < int(m_rowIds.size()) ? qint64(m_rowIds[size_t(row)]) : -1;
}

// Builds the map on the first lookup after the rows changed, so a long series of additions costs
// one rebuild. Holes are left out, so the key of a removed user gives -1. If two rows had the same
// ID, the later one would win, as the assignment overwrites.
int CUserListView::RowOfKey(qint64 key) const {
    if (key < 0) {
        return -1;
    }
    if (m_rowOfIdStale) {
        m_rowOfId.clear();
        m_rowOfId.reserve(m_rows.size());
        for (size_t row = 0; row < m_rows.size(); ++row) {
            if (m_rows[row]) {
                m_rowOfId[m_rowIds[row]] = int(row);
            }
        }
        m_rowOfIdStale = false;
    }
    const auto it = m_rowOfId.find(uint32_t(key));
    return it == m_rowOfId.end() ? -1 : it->second;
}

bool CUserListView::RowExists(int row) const {
    return row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)] != nullptr;
}

CUserData* CUserListView::UserOfRecord(int record) const {
    return RowExists(record) ? m_rows[size_t(record)] : nullptr;
}

// For a row without a user the metrics stay as the caller passed them. The check column gets its
// box and no text.
void CUserListView::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    const CUserData* user = UserOfRecord(args.row);
    if (!user) {
        return;
    }
    if (args.column == kUserCheckColumn) {
        metrics.checked = user->bChecked != 0;
        return;
    }
    metrics.text = UserCellText(*user, args.column, m_context);
}

// A row without a user yields a default-made key, so the grid can ask for a removed row before it
// is compacted.
GroupGridKey CUserListView::GetSortKey(int row, int item) const {
    GroupGridKey key;
    if (const CUserData* user = UserOfRecord(row)) {
        UserSortKey sortKey = UserCellSortKey(*user, item, m_context);
        key.numeric = sortKey.numeric;
        key.number = sortKey.number;
        key.text = std::move(sortKey.text);
    }
    return key;
}

// Brings the custom columns in line with the settings, which the caller must have loaded before. A
// newly used field gets its column, a used one gets its header renewed, one no longer used loses
// its column, and one neither used nor existing is left alone. The result goes into the saved
// layout at once.
void CUserListView::UpdateCustomColumns() {
    const int topRow = GetTopRow();
    const CustomFieldSettings& settings = g_UserListLogic.m_customFields;
    for (int k = kFirstCustomColumn; k < kFirstCustomColumn + kCustomColumnCount; ++k) {
        const int column = m_grid->Model()->ColumnOfItem(k);
        const bool use = UserColumnExists(k, settings);
        const bool exists = m_grid->Model()->Columns()[size_t(column)].exists;
        if (use && !exists) {
            // Created hidden, as the column table has it.
            m_grid->Model()->Column(column).visible = UserColumnTable[size_t(k)].shown;
            // Visibility and width are set back while the column does not exist yet, so nothing is
            // left over from an earlier use of the same field.
            m_grid->Model()->Column(column).width = UserColumnTable[size_t(k)].width;
            m_grid->SetColumnHeader(column, UserColumnHeader(k, settings));
            m_grid->SetColumnExists(column, true);
        } else if (use) {
            m_grid->SetColumnHeader(column, UserColumnHeader(k, settings));
        } else if (exists) {
            m_grid->SetColumnExists(column, false);
        }
    }
    g_UserListLogic.RepopulateGrid();
    SetTopRow(topRow);
    SaveLayout();
}

int CUserListView::GetTopRow() {
    return m_grid->TopRow();
}

void CUserListView::SetTopRow(int row) {
    m_grid->SetTopRow(row);
}

// With a main frame the current view decides, whether or not the window is visible; without one
// the widget's own visibility does.
bool CUserListView::IsUserViewShown() {
    if (CMainFrame* frame = GetMainFrameWindow()) {
        return frame->CurrentView() == kUserListView;
    }
    return isVisible();
}

void CUserListView::SetStatusText(const QString& text) {
    m_status = text;
    SetFrameStatusText(text);
}

// Qt stacks override cursors, so one restore must match one set. The depth count drops an "off"
// that had no "on" here, which would otherwise take away a cursor set by other code.
void CUserListView::SetWaitCursor(bool on) {
    if (on) {
        ++m_waitDepth;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (m_waitDepth > 0) {
        --m_waitDepth;
        QApplication::restoreOverrideCursor();
    }
}

// --- Frame operations ---

void CUserListView::ShowCount() {
    g_UserListLogic.ShowUserCount();
}

// The grid is rebuilt whichever table was reloaded, so the argument is not used.
void CUserListView::ReloadCodes(int) {
    // The code names of the rows follow the reloaded list.
    Repopulate();
}

// Works in two passes: the first switch finds the right a command needs, the second runs it. The
// result says whether the id belongs to this view and not whether anything was done; an unknown id
// gives false.
bool CUserListView::OnViewCommand(int commandId) {
    // Each command changes stored users or the devices' users: its manage right is checked here,
    // whichever task, menu or key sent it (the export only reads).
    int right = 0;
    switch (commandId) {
    case 239:
        right = kManageDeviceUsers;
        break;
    case kEditAccess:
    case kEditTnaGroup:
        right = kManageDevices; // the row menu's right
        break;
    case ID_IMPORT_USERS:
        right = kManageBackup;
        break;
    case 130:
    case ID_USER_ADD:
    case 132:
    case 133:
    case 267:
    case 268:
    case ID_CODE_TITLE:
    case ID_CUSTOM_FIELDS:
        right = kManageUsers;
        break;
    default:
        break;
    }
    if (right != 0 && !HasManageRight(right)) {
        // A refused command still counts as handled.
        return true;
    }
    switch (commandId) {
    case 130:
    case 176: // the smart-card pane's "카드 발급": a new user, whose sheet writes the card
    case ID_USER_ADD:
        g_UserListLogic.AddUser();
        return true;
    case 132:
        g_UserListLogic.DeleteCheckedUsers();
        return true;
    case 239:
        DeleteCheckedUsersFromDevices();
        return true;
    case 133:
        g_UserListLogic.ImportUsers();
        return true;
    case 134:
        g_UserListLogic.ExportUsers();
        return true;
    case 267:
    case kEditAccess:
        g_UserListLogic.EditAccessOfChecked();
        return true;
    case 268:
    case kEditTnaGroup:
        g_UserListLogic.EditTNAGroupOfChecked();
        return true;
    case ID_IMPORT_USERS:
        g_UserListLogic.LoadLegacyUserFile();
        return true;
    case ID_CODE_TITLE:
        g_UserListLogic.EditTitleCodes();
        Repopulate();
        return true;
    case ID_CUSTOM_FIELDS:
        g_UserListLogic.LoadCustomFields();
        UpdateCustomColumns();
        return true;
    default:
        return false;
    }
}

// --- Layout ---

void CUserListView::LoadLayout() {
    auto settings = OpenSettingsFile();
    const QByteArray stored = settings->value(QLatin1String(kLayoutKey)).toByteArray();
    // Without a stored layout the columns keep the defaults set in the constructor.
    if (!stored.isEmpty()) {
        m_grid->LoadLayout(stored);
    }
}

void CUserListView::SaveLayout() {
    auto settings = OpenSettingsFile();
    settings->setValue(QLatin1String(kLayoutKey), m_grid->SaveLayout());
    // Writes the file now and not whenever QSettings would next do it by itself.
    settings->sync();
}

void CUserListView::ToggleFieldChooser() {
    if (CMainFrame* frame = GetMainFrameWindow(); frame && frame->FieldChooser()) {
        QDockWidget* bar = frame->FieldChooser();
        bar->setVisible(!bar->isVisible());
    }
}

// --- Checks ---

void CUserListView::CheckAll() {
    g_UserListLogic.CheckAll();
}

void CUserListView::UncheckAll() {
    g_UserListLogic.UncheckAll();
}

void CUserListView::InvertChecks() {
    g_UserListLogic.InvertChecks();
}

// Changes the users' flags without rebuilding the grid, so SetSelectionChecks can run it for
// several groups and rebuild once at the end.
void CUserListView::SetChecksUnder(const QModelIndex& group, int checked) {
    std::vector<int> records;
    m_grid->Model()->CollectRecords(group, records);
    for (int record : records) {
        if (CUserData* user = UserOfRecord(record)) {
            user->bChecked = checked;
        }
    }
}

void CUserListView::CheckChildRows(const QModelIndex& group) {
    SetChecksUnder(group, 1);
}

void CUserListView::UncheckChildRows(const QModelIndex& group) {
    SetChecksUnder(group, 0);
}

// A user selected directly and also lying under a selected group is set twice to the same value,
// which does no harm. The selection is read in full before the grid is rebuilt.
void CUserListView::SetSelectionChecks(int checked) {
    const int topRow = GetTopRow();
    for (int record : m_grid->SelectedRecords()) {
        if (CUserData* user = UserOfRecord(record)) {
            user->bChecked = checked;
        }
    }
    for (const QModelIndex& group : m_grid->SelectedGroupRows()) {
        SetChecksUnder(group, checked);
    }
    g_UserListLogic.RepopulateGrid();
    SetTopRow(topRow);
}

void CUserListView::CheckSelected() {
    SetSelectionChecks(1);
}

void CUserListView::UncheckSelected() {
    SetSelectionChecks(0);
}

// --- Notifications ---

void CUserListView::OnItemClick(int record, int item) {
    if (item != kUserCheckColumn) {
        return;
    }
    CUserData* user = UserOfRecord(record);
    if (!user) {
        return;
    }
    // Any value other than 0 counts as checked and goes to 0.
    user->bChecked = user->bChecked ? 0 : 1;
    m_grid->Model()->RecordChanged(record);
    // The check column can be sorted on like the others, so a changed check may move the row and
    // not just its picture.
    g_UserListLogic.RepopulateGrid();
}

// Edits the record in place: the sheet writes into the user itself and the store then saves it.
// The steps after Run depend on whether the sheet was accepted, whether it stored by itself, and
// whether it applied values to other users.
void CUserListView::OnItemDblClick(int record) {
    if (!HasManageRight(2)) {
        return;
    }
    CUserData* user = UserOfRecord(record);
    if (!user) {
        return;
    }
    m_sheet->SetUser(user);
    m_sheet->ClearPendingCardWords();
    // Kept because the sheet may overwrite nUserID: if 5 is changed to 8, the store is called with
    // the record now holding 8 and with 5 as the previous ID.
    const uint32_t previousID = user->nUserID;
    // The sheet's OK stores the user (the store drops the template row of the ID the user had inside
    // the same transaction); a failure keeps the sheet open with what was typed.
    std::optional<bool> storedBySheet;
    // The callback refers to local variables, so it is withdrawn right after Run. storedBySheet
    // stays empty if the sheet asked for no store and otherwise holds the answer to its last
    // attempt.
    m_sheet->SetStore([&] {
        storedBySheet = g_UserListLogic.UpdateUser(user, previousID) != 0;
        return *storedBySheet;
    });
    const bool ok = m_sheet->Run();
    m_sheet->SetStore(nullptr);
    const int topRow = GetTopRow();
    if (!ok && storedBySheet && !*storedBySheet) {
        // Closed after a failed store: the record holds what was typed, the database the old values.
        g_UserListLogic.LoadUsers(1);
        RefreshAllRows();
        g_UserListLogic.RepopulateGrid();
        SetTopRow(topRow);
        return;
    }
    if (ok) {
        // A sheet that was accepted without calling the store callback is stored here; one that
        // has already stored is not stored twice.
        if (!storedBySheet && !g_UserListLogic.UpdateUser(user, previousID)) {
            return;
        }
        g_UserListLogic.LoadCustomFields();
        UpdateCustomColumns();
        g_UserListLogic.RepopulateGrid();
    }
    // Asked after Cancel too, since values applied to all users concern the other rows whatever
    // became of this sheet.
    if (m_sheet->AppliedToAll()) {
        for (CUserData* listed : g_UserList) {
            if (listed->pRow) {
                RefreshUserRow(listed);
            }
        }
        g_UserListLogic.RepopulateGrid();
    }
    SetTopRow(topRow);
}

QMenu* CUserListView::RowMenu(bool groupRow, QWidget* parent) {
    // The command id is also the string number of the caption, and as the action's data it comes
    // back in OnItemRClick.
    auto add = [](QMenu* menu, int id) { menu->addAction(LoadString(id))->setData(id); };
    if (groupRow) {
        auto* menu = new QMenu(parent);
        add(menu, kCollapseAllGroups);
        add(menu, kExpandAllGroups);
        return menu;
    }
    if (!HasManageRight(64)) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    add(menu, kEditAccess);
    add(menu, kEditTnaGroup);
    return menu;
}

void CUserListView::OnItemRClick(bool groupRow, const QPoint& globalPos) {
    QMenu* menu = RowMenu(groupRow, this);
    if (!menu) {
        return;
    }
    QAction* chosen = menu->exec(globalPos);
    // Zero stands for a menu closed without a choice. The id is read before the delete because the
    // actions belong to the menu.
    const int command = chosen ? chosen->data().toInt() : 0;
    delete menu;
    if (command) {
        RunRowMenuCommand(command);
    }
}

// No record is passed in, so the row under the mouse has no influence on what a command works on.
void CUserListView::RunRowMenuCommand(int commandId) {
    switch (commandId) {
    case kCollapseAllGroups:
        m_grid->CollapseAllGroups();
        break;
    case kExpandAllGroups:
        m_grid->ExpandAllGroups();
        break;
    case kEditAccess:
        g_UserListLogic.EditAccessOfChecked();
        break;
    case kEditTnaGroup:
        g_UserListLogic.EditTNAGroupOfChecked();
        break;
    default:
        break;
    }
}

// Hands factories to the frame. InstallUserSheet has to run before the view is made, or the view
// keeps the cancelling sheet.
void RegisterUserListView() {
    RegisterFrameView(kUserListView,
                      [](QWidget* parent) -> CFrameView* { return new CUserListView(parent); });
    SetUserCheckToolFactory([](QWidget* parent) -> QWidget* { return new CUserCheckDlg(parent); });
    InstallUserBatchDialogs();
}
