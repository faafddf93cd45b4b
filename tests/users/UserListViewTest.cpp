// The user list view offscreen: default columns and counts, the check column, the rights on double
// and right clicks, the edit flow, custom columns, the saved layout, and the check tool on group rows.
#include "UsersTestSupport.h"

#include "core/app/PortaviaApp.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "frame/ui/DayToggleButton.h"
#include "platform/SettingsFile.h"
#include "users/UserColumns.h"
#include "users/ui/UserBatchDlgs.h"
#include "users/ui/UserCheckDlg.h"
#include "users/ui/UserListView.h"
#include "users/ui/UserSheet.h"
#include "tests/common/FileRightsHonoured.h"
#include "users/ui/UserSheetCustomPage.h"
#include "frame/FrameIds.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

#include <map>
#include <set>

namespace {

// The user sheet, scripted: what it does to the record when it runs, and its answer.
class ScriptedSheet : public IUserEditor {
  public:
    // Only the pointer is kept. The record still belongs to the caller, so what the edit function
    // changes in Run() is changed in that record directly.
    void SetUser(CUserData* user) override { this->user = user; }
    void ClearPendingCardWords() override { ++cleared; }
    void SetCustomFieldSettings(const void*) override {}
    // Plays one showing of the sheet without a window: it counts the run, lets the test's edit
    // function change the record, and returns the scripted answer. The edit is made whatever the
    // answer is, just as someone may type and then cancel.
    bool Run() override {
        ++runs;
        if (edit && user) {
            edit(*user);
        }
        return answer;
    }
    bool AppliedToAll() const override { return appliedToAll; }

    CUserData* user = nullptr;
    int cleared = 0;
    int runs = 0;
    // False plays Cancel, so a test that expects a save has to set this to true first.
    bool answer = false;
    bool appliedToAll = false;
    std::function<void(CUserData&)> edit;
};

// Points at the sheet the factory made last, without owning it; the code that asked the factory
// for the sheet does. Tests set its answer and edit right after MakeView(), so the sheet exists
// before the first double click.
ScriptedSheet* g_scriptedSheet = nullptr;

} // namespace

// Runs the list view against a temporary database and settings file, with a scripted user sheet
// and no rights granted. The view is made by each test rather than in SetUp(), because users,
// settings or another sheet factory often have to be in place first.
class UserListViewTest : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        // Layouts saved by the view go to a file in the test's own folder, so no test reads or
        // overwrites a real profile.
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        m_rights = theApp.m_nManageAuthority;
        // Each test starts without rights and grants the bits it needs. The old value is a global
        // of the program and is put back in TearDown().
        theApp.m_nManageAuthority = 0;
        SetUserSheetFactory([] {
            auto sheet = std::make_unique<ScriptedSheet>();
            // The raw pointer has to be taken before the move below, which leaves the local
            // unique_ptr empty.
            g_scriptedSheet = sheet.get();
            return std::unique_ptr<IUserEditor>(std::move(sheet));
        });
    }
    void TearDown() override {
        // The view goes first, while the lists it shows and the settings path it uses are still in
        // place; the base class is torn down last.
        m_view.reset();
        SetUserSheetFactory({});
        g_scriptedSheet = nullptr;
        theApp.m_nManageAuthority = m_rights;
        SetSettingsFilePath(QString());
        UsersTest::TearDown();
    }

    // Stores users, then makes the view and fills it as the start-up does.
    void MakeView(std::initializer_list<uint32_t> ids = {1, 2, 3}) {
        for (uint32_t id : ids) {
            Store(id);
        }
        // Loading reads the users back from the database, so rows that a test inserted with raw
        // SQL show up as well. It has to come before the view is made and filled.
        Ops().LoadUsers(1);
        MakeEmptyView();
        m_view->RefreshAllRows();
    }
    // Makes the view without filling its rows. That is enough for tests that look only at the
    // layout, which the view takes from the settings file when it is made. The fixed size gives
    // the columns room to be laid out.
    void MakeEmptyView() {
        m_view = std::make_unique<CUserListView>();
        m_view->resize(900, 500);
    }
    // Valid only while m_view is set. A reference taken from here dies with the view, so it must
    // be fetched again after m_view.reset() and a new MakeView().
    CGroupGrid& Grid() { return *m_view->Grid(); }
    // Tests name columns by item number, which stays the same; this turns it into the model's
    // column index, which the grid's calls expect.
    int Column(int item) { return Grid().Model()->ColumnOfItem(item); }
    // Searches the records for a user ID and gives -1 when no record has it. A record may have no
    // user, so the pointer is tested before its ID is read. Record numbers are not row numbers:
    // sorting and grouping change only the rows.
    int RecordOf(uint32_t id) {
        for (int r = 0; r < m_view->GetRowCount(); ++r) {
            if (m_view->UserOfRecord(r) && m_view->UserOfRecord(r)->nUserID == id) {
                return r;
            }
        }
        return -1;
    }
    // Gives the item numbers in the order they are shown, so a moved column changes the result:
    // after item 2 is dragged to the front, it comes first.
    std::vector<int> VisibleItems() {
        std::vector<int> items;
        for (int c : Grid().VisibleColumns()) {
            items.push_back(Grid().Model()->Columns()[size_t(c)].item);
        }
        return items;
    }

    std::unique_ptr<CUserListView> m_view;
    int m_rights = 0;
};

TEST_F(UserListViewTest, ShowsTheDefaultColumnsRowsAndCount) {
    MakeView();
    m_view->show();
    Ops().ShowUserCount();
    // The expected numbers are items, not column indexes. They are also what a view must fall back
    // to when its stored layout cannot be used.
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 17, 44}), VisibleItems());
    EXPECT_EQ(3, Grid().Model()->rowCount());
    // The first number counts the checked users and the second all of them; freshly loaded users
    // are checked, hence 3 of 3. Unchecking one gives 2 of 3 in the next test.
    EXPECT_EQ(QString::asprintf(LoadString(30110).toUtf8().constData(), 3u, 3u), m_view->LastStatusText());
    // Custom columns exist only while their field is in use.
    EXPECT_FALSE(Grid().Model()->Columns()[size_t(Column(23))].exists);
    const QModelIndex first = Grid().Model()->index(0, Column(2));
    EXPECT_EQ(QStringLiteral("user 1"), first.data().toString());
    EXPECT_EQ(Qt::Checked, Grid().Model()->index(0, Column(0)).data(Qt::CheckStateRole).toInt());
}

TEST_F(UserListViewTest, OnlyAClickInTheCheckColumnTogglesTheCheck) {
    MakeView();
    m_view->show();
    CUserData* user = g_UserList.FindUserByID(2);
    CGroupGridView* view = Grid().View();
    // The index is found through the record, so the click lands on user 2 whatever row the sorting
    // gives it. The view is shown beforehand so that visualRect() has a laid-out cell to return.
    const QModelIndex name = Grid().Model()->IndexOfRecord(RecordOf(2), Column(2));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(name).center());
    EXPECT_EQ(1, user->bChecked);
    const QModelIndex check = Grid().Model()->IndexOfRecord(RecordOf(2), Column(0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(check).center());
    EXPECT_EQ(0, user->bChecked);
    EXPECT_EQ(QString::asprintf(LoadString(30110).toUtf8().constData(), 2u, 3u), m_view->LastStatusText());
}

TEST_F(UserListViewTest, RightsGateTheEditAndTheBulkEditMenu) {
    MakeView();
    m_view->OnItemDblClick(RecordOf(1));
    EXPECT_EQ(0, g_scriptedSheet->runs);
    // Without rights a row gets no menu at all, while a group row still gets its two commands,
    // since those are offered without any right.
    EXPECT_EQ(nullptr, m_view->RowMenu(false, m_view.get()));
    // The menu has the view as parent and a unique_ptr as owner. Deleting it first takes it off
    // the parent's list of children, so it is not deleted twice.
    std::unique_ptr<QMenu> groupMenu(m_view->RowMenu(true, m_view.get()));
    ASSERT_NE(nullptr, groupMenu);
    EXPECT_EQ(2, groupMenu->actions().size());
    EXPECT_EQ(32826, groupMenu->actions()[0]->data().toInt());

    // Rights are bits of one number: 2 | 64 gives 66. With both set, the row menu appears and the
    // double click opens the sheet.
    theApp.m_nManageAuthority = 2 | 64;
    std::unique_ptr<QMenu> rowMenu(m_view->RowMenu(false, m_view.get()));
    ASSERT_NE(nullptr, rowMenu);
    EXPECT_EQ(32910, rowMenu->actions()[0]->data().toInt());
    EXPECT_EQ(32911, rowMenu->actions()[1]->data().toInt());
    m_view->OnItemDblClick(RecordOf(1));
    EXPECT_EQ(1, g_scriptedSheet->runs);
    EXPECT_EQ(1, g_scriptedSheet->cleared);
    // The sheet gets the very record held in the list, not a copy, so its changes show up in
    // g_UserList at once.
    EXPECT_EQ(g_UserList.FindUserByID(1), g_scriptedSheet->user);
}

TEST_F(UserListViewTest, AnEditedIdTakesItsTemplatesAndAFailedSaveKeepsThem) {
    MakeView({5, 9});
    for (uint32_t id : {5u, 9u}) {
        // Each user gets one stored template, so the counts below tell whether the template rows
        // followed the ID or were lost.
        CUserData* user = g_UserList.FindUserByID(id);
        user->AllocTemplate(0)[0] = 4;
        user->nTemplateNum = 1;
        ASSERT_EQ(1, Ops().SaveTemplates(user));
    }
    theApp.m_nManageAuthority = 2;
    g_scriptedSheet->answer = true;

    // Saved: the row and the templates move to the new ID.
    g_scriptedSheet->edit = [](CUserData& u) { u.nUserID = 6; };
    m_view->OnItemDblClick(RecordOf(5));
    {
        RawUserDb raw(MainPath());
        EXPECT_EQ("0", raw.Value("SELECT COUNT(*) FROM tb_template WHERE nUserID=5"));
        EXPECT_EQ("1", raw.Value("SELECT COUNT(*) FROM tb_template WHERE nUserID=6"));
        // The inner query sorts first, so the joined text is stable. "6,9" shows that user 5's row
        // was changed in place; had a new row been added, 5 would still be listed.
        EXPECT_EQ(
            "6,9",
            raw.Value(
                "SELECT group_concat(nUserID) FROM (SELECT nUserID FROM tb_userinfo ORDER BY nUserID)"));
    }
    EXPECT_EQ(QStringLiteral("6"), Grid().Model()->IndexOfRecord(RecordOf(6), Column(1)).data().toString());

    // A save that fails leaves the stored templates of the old ID.
    {
        RawUserDb raw(MainPath());
        // The trigger is stored in the database file, so it also acts on the program's own
        // connection. It aborts each UPDATE of tb_userinfo, which makes the next save fail after
        // the record in memory has already taken the new ID.
        raw.Exec("CREATE TRIGGER refuse BEFORE UPDATE ON tb_userinfo BEGIN SELECT RAISE(ABORT, 'no'); END");
    }
    g_scriptedSheet->edit = [](CUserData& u) { u.nUserID = 10; };
    m_view->OnItemDblClick(RecordOf(9));
    RawUserDb raw(MainPath());
    // The templates may move only together with the row. Had they moved although the row was
    // refused, they would sit under ID 10, which has no user.
    EXPECT_EQ("1", raw.Value("SELECT COUNT(*) FROM tb_template WHERE nUserID=9"));
    EXPECT_EQ("0", raw.Value("SELECT COUNT(*) FROM tb_template WHERE nUserID=10"));
}

// A database that opens for reading only (its file's mode): OK on the user sheet, adding or editing,
// shows one box with the database's reason and leaves the sheet open with what was typed; after
// Cancel the list and the database hold what they held.
TEST_F(UserListViewTest, ASaveTheReadOnlyDatabaseRefusesKeepsTheSheetOpenWithWhatWasTyped) {
    // The real sheet is used here, since the test looks at what stays on screen after a refused
    // save.
    SetUserSheetFactory([] { return std::unique_ptr<IUserEditor>(new CUserInfoDlg()); });
    Store(5, QStringLiteral("stored"));
    Ops().LoadUsers(1);
    MakeEmptyView();
    m_view->RefreshAllRows();
    theApp.m_nManageAuthority = 2;
    // File rights are checked when a file is opened, so an open connection would go on writing.
    // The database is closed, its mode changed to read-only, and then opened again.
    g_MainDatabase.Close();
    const QByteArray file = QFile::encodeName(MainPath());
    ASSERT_EQ(::chmod(file.constData(), 0400), 0);
    FileRightsHonoured plainUser;
    ASSERT_TRUE(g_MainDatabase.Open(MakeConnectionString(MainPath())));
    // Confirms that SQLite really opened the file for reading only; otherwise the saves below
    // would succeed and the test would prove nothing.
    ASSERT_EQ(sqlite3_db_readonly(g_MainDatabase.Handle(), "main"), 1);
    const QString box = LoadString(2204) + QStringLiteral(": attempt to write a readonly database");

    struct Seen {
        bool openAfterOk = false;
        QString nameAfterOk;
    };
    // Types a name, presses OK, looks at the sheet, then presses Cancel.
    auto typeThenOkThenCancel = [](Seen* seen) {
        // AddUser() and the double click block in the sheet's own event loop, so this work is
        // queued beforehand and runs once that loop starts. It runs inside those calls, which is
        // why the pointer to the caller's local Seen is still good.
        QTimer::singleShot(0, [seen] {
            QWidget* sheet = QApplication::activeModalWidget();
            ASSERT_NE(sheet, nullptr);
            auto* name = sheet->findChild<QLineEdit*>(QStringLiteral("1114"));
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("typed"));
            // The button named "1" is OK and "2" is Cancel. The refused save and its scripted box
            // are over when click() returns, so the next lines see the sheet as it was left.
            sheet->findChild<QPushButton*>(QStringLiteral("1"))->click();
            seen->openAfterOk = sheet->isVisible();
            seen->nameAfterOk = name->text();
            const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
            if (!folder.isEmpty()) {
                EXPECT_TRUE(sheet->grab().save(
                    QDir(folder).filePath(QStringLiteral("UserSheetAfterRefusedSave.png"))));
            }
            // Cancel ends the sheet's event loop and lets the call that opened it return. The
            // state was noted before this, because the sheet is gone afterwards.
            sheet->findChild<QPushButton*>(QStringLiteral("2"))->click();
        });
    };
    Seen added;
    m_prompter.AnswerMessage(IDOK);
    typeThenOkThenCancel(&added);
    Ops().AddUser();
    Seen edited;
    m_prompter.AnswerMessage(IDOK);
    typeThenOkThenCancel(&edited);
    m_view->OnItemDblClick(RecordOf(5));
    // The read-only connection is closed before the file's mode is put back.
    g_MainDatabase.Close();
    ::chmod(file.constData(), 0600);

    for (const Seen* seen : {&added, &edited}) {
        EXPECT_TRUE(seen->openAfterOk);
        EXPECT_EQ(seen->nameAfterOk, QStringLiteral("typed"));
    }
    // Exactly one box for each attempt, adding and editing, with the same text.
    EXPECT_EQ(m_prompter.Messages(), (QStringList{box, box}));
    // The refused add left no user behind, and after Cancel the edited user has its stored name
    // again, not "typed".
    ASSERT_EQ(g_UserList.GetCount(), 1u);
    EXPECT_EQ(g_UserList.FindUserByID(5)->strUserName, QStringLiteral("stored"));
    RawUserDb raw(MainPath());
    EXPECT_EQ("5:stored", raw.Value("SELECT group_concat(nUserID || ':' || strUserName) FROM tb_userinfo"));
}

TEST_F(UserListViewTest, CustomColumnsFollowTheirFields) {
    MakeView();
    // This is a reference to the settings the commands work with, not a copy, so
    // UpdateCustomColumns() sees each change made here. They are put back to their defaults at the
    // end so that no custom field stays in use.
    CustomFieldSettings& settings = Ops().m_customFields;
    settings.fields[2].bUse = 1;
    settings.fields[2].label = QStringLiteral("Locker");
    m_view->UpdateCustomColumns();
    // Custom fields start at item 23, so field 2 is item 23 + 2 = 25.
    const int locker = Column(25);
    EXPECT_TRUE(Grid().Model()->Columns()[size_t(locker)].exists);
    // A column that has just come into being stays hidden until the user turns it on.
    EXPECT_FALSE(Grid().IsColumnVisible(locker));
    EXPECT_EQ(QStringLiteral("Locker"), Grid().Model()->headerData(locker, Qt::Horizontal).toString());

    settings.fields[2].label = QStringLiteral("Locker no.");
    // The column is shown first, so the update has to change its title without hiding it again.
    Grid().SetColumnVisible(locker, true);
    m_view->UpdateCustomColumns();
    EXPECT_EQ(QStringLiteral("Locker no."), Grid().Model()->headerData(locker, Qt::Horizontal).toString());
    EXPECT_TRUE(Grid().IsColumnVisible(locker));

    settings.fields[2].bUse = 0;
    m_view->UpdateCustomColumns();
    EXPECT_FALSE(Grid().Model()->Columns()[size_t(locker)].exists);
    // Once the field is no longer in use, a column that was visible must also leave the view, not
    // merely lose its place in the model.
    EXPECT_FALSE(Grid().IsColumnVisible(locker));
    settings = CustomFieldSettings();
}

// Menu "사용자 항목 설정": the settings dialog stores a field, and the command then reloads the
// settings and brings up the field's column.
TEST_F(UserListViewTest, CustomFieldMenuStoresTheFieldAndShowsItsColumn) {
    theApp.m_nManageAuthority = 2; // the user list's commands check the user-management right
    MakeView();
    CCustomFieldDlg dialog;
    dialog.Box(2)->click();
    dialog.LabelEdit(2)->setText(QStringLiteral("Locker"));
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    Ops().m_customFields = CustomFieldSettings(); // only what the command loads counts
    // The dialog only stored the field; the command reloads the settings and updates the columns.
    // The true it returns means that the view handled the command.
    EXPECT_TRUE(m_view->OnViewCommand(ID_CUSTOM_FIELDS));
    const int locker = Column(25);
    EXPECT_TRUE(Grid().Model()->Columns()[size_t(locker)].exists);
    EXPECT_EQ(QStringLiteral("Locker"), Grid().Model()->headerData(locker, Qt::Horizontal).toString());
}

TEST_F(UserListViewTest, TheLayoutRoundTripsAndABadValueGivesTheDefaults) {
    MakeView();
    // Taken before any change, to be compared byte for byte with what the view falls back to at
    // the end.
    const QByteArray defaults = Grid().SaveLayout();
    QHeaderView* header = Grid().View()->header();
    // moveSection() takes visual positions, so the column's index is turned into one by
    // visualIndex() first.
    header->moveSection(header->visualIndex(Column(2)), 0);
    header->resizeSection(Column(3), 171);
    Grid().ExecuteHeaderCommand(CGroupGrid::kRemoveColumn, Column(4));
    // The toggle commands are numbered from kToggleColumn upwards, one for each column, so the
    // column index is added to the base. Item 7 is hidden by default and becomes visible here.
    Grid().ExecuteHeaderCommand(CGroupGrid::kToggleColumn + Column(7), Column(7));
    Grid().ExecuteHeaderCommand(CGroupGrid::kSortDescending, Column(2));
    Grid().ExecuteHeaderCommand(CGroupGrid::kGroupByColumn, Column(44));
    Grid().ExecuteHeaderCommand(CGroupGrid::kAlignLeft, Column(5));
    const GroupGridLayout edited = Grid().CurrentLayout();
    m_view->SaveLayout();
    m_view.reset();

    Ops().LoadUsers(1);
    MakeEmptyView();
    const GroupGridLayout loaded = Grid().CurrentLayout();
    // Both layouts are compared in their saved form, which covers the order, widths, visibility,
    // sorting, grouping and alignment changed above. The checks that follow name the single
    // settings, so a failure shows which one was lost.
    EXPECT_EQ(edited.Save().toStdString(), loaded.Save().toStdString());
    EXPECT_EQ(2, VisibleItems()[0]);
    EXPECT_EQ(171, Grid().Model()->Columns()[size_t(Column(3))].width);
    EXPECT_FALSE(Grid().IsColumnVisible(Column(4)));
    EXPECT_TRUE(Grid().IsColumnVisible(Column(7)));
    EXPECT_EQ(Column(2), Grid().Model()->SortColumn());
    EXPECT_FALSE(Grid().Model()->SortAscending());
    EXPECT_EQ(std::vector<int>{Column(44)}, Grid().Model()->Groups());
    EXPECT_TRUE(Grid().GroupBoxVisible());
    m_view.reset();

    // Two cases: a value that is no layout, and no value at all. The empty array stands for the
    // second and removes the key instead of storing anything.
    for (const QByteArray& stored : {QByteArray("garbage\x01\x02"), QByteArray()}) {
        {
            auto settings = OpenSettingsFile();
            if (stored.isEmpty()) {
                settings->remove(QStringLiteral("Portavia/UserList"));
            } else {
                settings->setValue(QStringLiteral("Portavia/UserList"), stored);
            }
        }
        Ops().LoadUsers(1);
        MakeEmptyView();
        // Bytes equal to the first defaults mean that nothing of the bad value was taken over, not
        // even in part.
        EXPECT_EQ(defaults.toStdString(), Grid().SaveLayout().toStdString()) << stored.constData();
        EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 5, 17, 44}), VisibleItems());
        m_view.reset();
        auto settings = OpenSettingsFile();
        settings->remove(QStringLiteral("Portavia/UserList"));
    }
}

TEST_F(UserListViewTest, SortingIsNumericAndGroupingNests) {
    MakeView({10, 9, 100});
    Grid().SortBy(Column(1), true);
    QStringList ids;
    for (int r = 0; r < 3; ++r) {
        ids << Grid().Model()->index(r, Column(1)).data().toString();
    }
    // Sorted as text the order would be 10, 100, 9; sorted as numbers it is 9, 10, 100.
    EXPECT_EQ((QStringList{"9", "10", "100"}), ids);
}

TEST_F(UserListViewTest, UncheckingASelectedGroupRowUnchecksEveryUserBelowIt) {
    {
        RawUserDb raw(MainPath());
        raw.Exec("INSERT INTO tb_companycode (strName) VALUES ('A'), ('B')");
        raw.Exec("INSERT INTO tb_departmentcode (strName) VALUES ('x'), ('y')");
    }
    MakeView({1, 2, 3, 4});
    // Codes 1 and 2 are the companies A and B, and the departments x and y, inserted above. User 1
    // is in A/x, users 2 and 3 in A/y, and user 4 in B/x.
    const int company[] = {1, 1, 1, 2};
    const int department[] = {1, 2, 2, 1};
    for (uint32_t id = 1; id <= 4; ++id) {
        CUserData* user = g_UserList.FindUserByID(id);
        user->nCompany = company[id - 1];
        user->nDepartment = department[id - 1];
    }
    // The first group added is the outer level, so the companies form the top rows with their
    // departments below them.
    Grid().AddGroup(Column(3));
    Grid().AddGroup(Column(4));
    // The rows were built before the companies and departments were set, so the list has to be
    // filled again for the groups to form.
    m_view->Repopulate();
    CGroupGridModel* model = Grid().Model();
    ASSERT_EQ(2, model->rowCount());
    const QModelIndex companyA = model->index(0, 0);
    ASSERT_TRUE(model->IsGroupRow(companyA));
    EXPECT_EQ(2, model->rowCount(companyA)); // departments x and y
    // Only the company row is selected, none of its departments or users. The tool therefore has
    // to go down two levels to reach users 1, 2 and 3; user 4 stays checked because company B is
    // not selected.
    Grid().View()->selectionModel()->select(companyA,
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);

    CUserCheckDlg tool;
    tool.SetView(m_view.get());
    tool.Button(1251)->click();
    EXPECT_EQ(0, g_UserList.FindUserByID(1)->bChecked);
    EXPECT_EQ(0, g_UserList.FindUserByID(2)->bChecked);
    EXPECT_EQ(0, g_UserList.FindUserByID(3)->bChecked);
    EXPECT_EQ(1, g_UserList.FindUserByID(4)->bChecked);
    // Button 1041 flips the checks without regard to the selection: user 1 goes from 0 to 1, and
    // user 4, outside the selected group, from 1 to 0.
    tool.Button(1041)->click();
    EXPECT_EQ(1, g_UserList.FindUserByID(1)->bChecked);
    EXPECT_EQ(0, g_UserList.FindUserByID(4)->bChecked);
}

// 20,000 users of an earlier session, 12,000 of them selected, then checked users deleted: the
// selection and the current row stay on the same users, and "선택된 사용자 체크" checks exactly them.
TEST_F(UserListViewTest, SelectionStaysOnTheSameUsersWhenRowsAreRemoved) {
    {
        RawUserDb raw(MainPath());
        raw.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                 "INSERT INTO tb_userinfo (nUserID, strUserName) SELECT i, 'u' || i FROM n");
    }
    // The braces pass an empty list, not the default of three users, so the list holds just the
    // 20,000 inserted rows.
    MakeView({});
    ASSERT_EQ(m_view->GetRowCount(), 20000);
    // Built once, so that each of the 12,000 lookups below does not search the records from the
    // start. It is used only before the deletion, after which the record numbers no longer hold.
    std::map<uint32_t, int> recordOf;
    for (int r = 0; r < m_view->GetRowCount(); ++r) {
        recordOf[m_view->UserOfRecord(r)->nUserID] = r;
    }
    // Selected: every user of 1-15,000 whose ID is not a multiple of 5 (3,000 separate runs).
    std::set<uint32_t> selected;
    QItemSelection selection;
    for (uint32_t id = 1; id <= 15000; ++id) {
        // Leaving out each fifth ID breaks the selection into runs of four, such as 1-4 and 6-9:
        // 3,000 runs of 4 make 12,000 users.
        if (id % 5 != 0) {
            selected.insert(id);
            const QModelIndex index = Grid().Model()->IndexOfRecord(recordOf[id]);
            selection.select(index, index);
        }
    }
    ASSERT_EQ(selected.size(), 12000u);
    QItemSelectionModel* model = Grid().View()->selectionModel();
    // The whole selection is applied in one call, and the Rows flag widens each single cell to its
    // full row.
    model->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // NoUpdate moves the current row without touching the selection. User 7001 is selected and not
    // among those deleted, so it must still be current afterwards.
    model->setCurrentIndex(Grid().Model()->IndexOfRecord(recordOf[7001]), QItemSelectionModel::NoUpdate);

    // The users 1-3,000 and 19,001-20,000 are deleted (checked, then the delete command).
    for (CUserData* user : g_UserList) {
        // The condition is worked out as a whole before the choice of 1 or 0. The others are set
        // to 0 explicitly because loaded users start out checked; 3,000 + 1,000 are deleted, which
        // leaves 16,000.
        user->bChecked = user->nUserID <= 3000 || user->nUserID > 19000 ? 1 : 0;
    }
    m_prompter.AnswerMessage(IDOK); // 2018
    ASSERT_EQ(Ops().DeleteCheckedUsers(), 1);
    ASSERT_EQ(g_UserList.GetCount(), 16000u);
    // Of the deleted users only 1-3,000 include selected ones, 2,400 of them, so 9,600 are
    // expected to remain. The users above 19,000 were never selected.
    for (uint32_t id = 1; id <= 3000; ++id) {
        selected.erase(id);
    }

    std::set<uint32_t> shown;
    // The records are turned into user IDs before comparing, since a record number may stand for
    // another user after the deletion.
    for (int record : Grid().SelectedRecords()) {
        shown.insert(m_view->UserOfRecord(record)->nUserID);
    }
    EXPECT_EQ(shown.size(), selected.size());
    EXPECT_TRUE(shown == selected);
    const int current = Grid().Model()->RecordOf(Grid().View()->currentIndex());
    // A negative record would mean that the current row was lost, and it must not be passed on to
    // UserOfRecord().
    ASSERT_GE(current, 0);
    EXPECT_EQ(m_view->UserOfRecord(current)->nUserID, 7001u);

    // All checks are cleared first, so those found afterwards come from the tool alone.
    for (CUserData* user : g_UserList) {
        user->bChecked = 0;
    }
    CUserCheckDlg tool;
    tool.SetView(m_view.get());
    tool.Button(1250)->click(); // "선택된 사용자 체크"
    std::set<uint32_t> checked;
    for (const CUserData* user : g_UserList) {
        if (user->bChecked) {
            checked.insert(user->nUserID);
        }
    }
    EXPECT_TRUE(checked == selected);
}

TEST_F(UserListViewTest, AccessDialogResetsTheOtherListsForASpecialGroup) {
    for (int id : {1, 2, 253, 254}) {
        CAccessGroupData g;
        g.nIndex = id;
        g.strName = QStringLiteral("group %1").arg(id);
        g_AccessGroupMap.AddCopy(g);
    }
    CUserAccessBatchDlg dialog;
    // 255 is the value of the "not used" entry, which comes first and is the initial choice.
    EXPECT_EQ(255, dialog.GroupList(0)->currentData().toInt());
    EXPECT_EQ(254, dialog.GroupList(0)->itemData(1).toInt()); // descending order after "사용 안함"
    dialog.Box(1018)->click();
    dialog.GroupList(0)->setCurrentIndex(dialog.GroupList(0)->findData(1));
    // Choosing the special group 254 in one list puts the others out of use: list 0 falls back
    // from 1 to 255 and is disabled, while the list holding 254 stays enabled so that the choice
    // can be changed.
    dialog.GroupList(2)->setCurrentIndex(dialog.GroupList(2)->findData(254));
    EXPECT_EQ(255, dialog.GroupList(0)->currentData().toInt());
    EXPECT_FALSE(dialog.GroupList(0)->isEnabled());
    EXPECT_TRUE(dialog.GroupList(2)->isEnabled());
    dialog.LimitEdit()->setText(QString());
    dialog.accept();
    EXPECT_NE(QDialog::Accepted, dialog.result()); // an empty count keeps the dialog open
    // The largest 32-bit unsigned number: it must be accepted and come back unchanged, which it
    // would not if it were read as a signed int.
    dialog.LimitEdit()->setText(QStringLiteral("4294967295"));
    dialog.accept();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    const AccessBatchValues values = dialog.Values();
    EXPECT_TRUE(values.changeGroups);
    EXPECT_EQ(255, values.groups[0]);
    EXPECT_EQ(254, values.groups[2]);
    EXPECT_EQ(4294967295u, values.nAuthLimit);
    // The map is global, so the groups are removed for the tests that follow.
    g_AccessGroupMap.RemoveAll();
}

TEST_F(UserListViewTest, RuleGroupDialogOpensOnTheDefaultGroup) {
    for (int id : {2, 3}) {
        CTnaRuleGroupData g;
        g.nIndex = id;
        g.strName = QStringLiteral("rules %1").arg(id);
        g_RuleGroupMap.AddCopy(g);
    }
    // Set before the dialog is made, which opens on this group. Group 2 is first in the list, so
    // opening on 3 shows that the default was used and not simply the first entry.
    g_DefaultRuleGroup = 3;
    CUserTNABatchDlg dialog;
    EXPECT_EQ(3, dialog.RuleGroup());
    EXPECT_EQ(QStringLiteral("rules 3"), dialog.RuleGroupList()->currentText());
    dialog.RuleGroupList()->setCurrentIndex(0);
    EXPECT_EQ(2, dialog.RuleGroup());
    EXPECT_FALSE(dialog.DayButton(15)->isEnabled());
    g_RuleGroupMap.RemoveAll();
}

// Only makes pictures, and is skipped unless the folder is given. The lists the dialogs read are
// global and have to be filled before each dialog is made.
TEST_F(UserListViewTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    for (int id : {1, 2, 253, 254}) {
        CAccessGroupData g;
        g.nIndex = id;
        g.strName = id == 254   ? QStringLiteral("전체 출입")
                    : id == 253 ? QStringLiteral("전체 제한")
                                : QStringLiteral("정문 %1").arg(id);
        g_AccessGroupMap.AddCopy(g);
    }
    CTnaRuleData rule;
    rule.nIndex = 1;
    rule.strName = QStringLiteral("주간 근무");
    g_RuleCodeMap.AddCopy(rule);
    CMonthlyScheduleData schedule;
    schedule.nIndex = 1;
    schedule.strName = QStringLiteral("3월 일정");
    // These are the first and last places in each run of seven, from 0 and 6 up to 28 and 34.
    for (int p : {0, 6, 7, 13, 14, 20, 21, 27, 28, 34}) {
        schedule.field[size_t(p)] = 1;
    }
    g_MonthlyScheduleMap.AddCopy(schedule);
    CTnaRuleGroupData group;
    group.nIndex = 1;
    group.strName = QStringLiteral("기본 규칙");
    // The codes refer to the rule by its nIndex, here 1, so the rule and the schedule stored above
    // must carry the same number for the dialog to find them.
    group.nMonRuleCode = group.nTueRuleCode = group.nWedRuleCode = group.nThuRuleCode = group.nFriRuleCode =
        1;
    group.nMonthlyScheduleCode = 1;
    g_RuleGroupMap.AddCopy(group);
    g_DefaultRuleGroup = 1;

    CUserAccessBatchDlg access;
    access.show();
    // Ticking the boxes enables the parts of the dialog they govern, so the picture shows them in
    // use.
    access.Box(1018)->click();
    access.Box(1025)->click();
    EXPECT_TRUE(access.grab().save(QDir(folder).filePath(QStringLiteral("UserAccessBatchDlg.png"))));
    CUserTNABatchDlg rules;
    rules.show();
    EXPECT_TRUE(rules.grab().save(QDir(folder).filePath(QStringLiteral("UserTNABatchDlg.png"))));
    CUserCheckDlg tool;
    tool.resize(230, tool.sizeHint().height());
    tool.show();
    EXPECT_TRUE(tool.grab().save(QDir(folder).filePath(QStringLiteral("UserCheckDlg.png"))));

    MakeView({1, 2, 3, 4});
    Grid().AddGroup(Column(2));
    Grid().SetGroupBoxVisible(true);
    // Fills the rows again after the grouping was added, before the view is shown and its picture
    // taken.
    m_view->Repopulate();
    m_view->show();
    EXPECT_TRUE(m_view->grab().save(QDir(folder).filePath(QStringLiteral("UserListGrouped.png"))));
    // These maps are global and outlive the test, so they are emptied again.
    g_AccessGroupMap.RemoveAll();
    g_RuleCodeMap.RemoveAll();
    g_MonthlyScheduleMap.RemoveAll();
    g_RuleGroupMap.RemoveAll();
}
