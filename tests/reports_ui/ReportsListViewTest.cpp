/*
 * Drives the report list view without a database or a terminal. FillDays puts day records straight
 * into the view's calculation, and a click on a kind button turns them into grid rows, which the
 * tests read from the view's sources, grid models and widgets. Rights, user ID and saved layouts
 * are set before a view is constructed, because it takes them up while it is built. Dialogs are
 * replaced by hooks and messages answered by the scripted prompter. The rights and the user ID
 * live in the global application object, so the fixture saves them and puts them back.
 */
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "logs/reports/ui/ReportsListView.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "users/UserData.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <iostream>

namespace {

// Each test starts with all rights and with an empty settings file in its own folder, so column
// layouts saved by one view never reach another test.
class ReportsViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        qputenv("PORTAVIA_HOME", m_home.path().toUtf8() + "/");
        SetSettingsFilePath(m_home.filePath(QStringLiteral("Portavia.ini")));
        m_view = theApp.m_nViewAuthority;
        m_manage = theApp.m_nManageAuthority;
        m_user = theApp.m_AdminData.strUserID;
        // All bits set: tests that are about rights replace these values before they make their
        // view.
        theApp.m_nViewAuthority = -1;
        theApp.m_nManageAuthority = -1;
        m_prompter.onUnexpected = [](const QString& q) { ADD_FAILURE() << q.toStdString(); };
    }
    void TearDown() override {
        SetSettingsFilePath(QString());
        theApp.m_nViewAuthority = m_view;
        theApp.m_nManageAuthority = m_manage;
        theApp.m_AdminData.strUserID = m_user;
    }

    // Two users on two days: user 7 late on the 2nd, user 8 absent on both.
    static void FillDays(CReportsListView& view) {
        auto& days = view.Calculation().DayRecordMap;
        auto add = [&days](uint32_t user, int day, int in, int out) {
            auto d = std::make_unique<CTnaDayData>();
            d->nUserID = user;
            d->dtDayStart = MakeTnaTime(2026, 3, day, 6);
            // The key is the date followed by the user ID filled with zeros to ten digits, as in
            // "20260302-0000000007". It has to differ for each user and day, or one record would
            // replace another in the map.
            d->strKey = TnaDateKey(d->dtDayStart) + QString::asprintf("-%010u", user);
            d->nInCode = in;
            d->nOutCode = out;
            // Code 200 stands for absence in these records, so such a day has no working time; the
            // others get 800.
            d->nWorkTime = in == 200 ? 0 : 800;
            // A copy of the key, since the record is moved into the map by the very call that
            // takes the key.
            const QString key = d->strKey;
            days.SetAt(key, std::move(d));
        };
        add(7, 2, 1, 0);
        add(7, 3, 0, 0);
        add(8, 2, 200, 200);
        add(8, 3, 200, 200);
    }

    QTemporaryDir m_home;
    CScriptedPrompter m_prompter;
    CScopedPrompter m_scope{&m_prompter};
    int m_view = 0;
    int m_manage = 0;
    QString m_user;
};

} // namespace

TEST_F(ReportsViewTest, RightsDecideKindFiltersPreviewAndRebuildBox) {
    struct Case {
        int view, manage;
        int kind;
        bool filters, preview, rebuild;
    };
    // Read against each other, the rows show which right does what. View right 1024 opens the
    // filters and makes kind 0 the first choice; adding 4096 enables the preview, which the last
    // row lacks; manage right 1024 enables the rebuild box.
    const Case cases[] = {
        {0x20000, 0, 1, false, false, false}, // own records only
        {0x20000 | 1024 | 4096, 1024, 0, true, true, true},
        {1024, 0, 0, true, false, false},
    };
    for (const Case& c : cases) {
        theApp.m_nViewAuthority = c.view;
        theApp.m_nManageAuthority = c.manage;
        // Must be set before the view is made. Without the filter right the ID field is locked to
        // this user, 42; with it the field starts at "0".
        theApp.m_AdminData.strUserID = QStringLiteral("42");
        CReportsListView view;
        EXPECT_EQ(view.Calculation().m_nReportKind, c.kind) << c.view;
        EXPECT_TRUE(view.m_kindRadios[size_t(c.kind)]->isChecked());
        // The download button follows the same right as the filter fields: whoever is limited to
        // his own records cannot fetch logs either.
        for (QWidget* w :
             std::initializer_list<QWidget*>{view.m_companyCombo, view.m_departmentCombo, view.m_userIdEdit,
                                             view.m_userNameEdit, view.m_downloadButton}) {
            EXPECT_EQ(w->isEnabled(), c.filters) << c.view;
        }
        EXPECT_EQ(view.m_userIdEdit->text(), c.filters ? QStringLiteral("0") : QStringLiteral("42"));
        EXPECT_EQ(view.m_previewButton->isEnabled(), c.preview) << c.view;
        EXPECT_EQ(view.m_rebuildAllBox->isEnabled(), c.rebuild) << c.view;
        // Rights limit whose records are seen, not the kind of report, so the kind buttons stay
        // enabled in all three cases.
        for (auto* radio : view.m_kindRadios) {
            EXPECT_TRUE(radio->isEnabled());
        }
    }
}

TEST_F(ReportsViewTest, OtherKindWaitsForShowAndOtherKindsRefillAtOnce) {
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportSummary]->click();
    // The summary kind fills the day rows too, all four of them, although the day grid is hidden.
    EXPECT_EQ(view.m_sources[CReportsListView::kDay].rows.size(), 4u);
    // The view is never shown here, so isVisible() would be false for every child. isVisibleTo
    // asks whether the grid would appear if the view did.
    EXPECT_FALSE(view.m_grids[CReportsListView::kDay]->isVisibleTo(&view));
    EXPECT_TRUE(view.m_grids[CReportsListView::kSummary]->isVisibleTo(&view));
    EXPECT_FALSE(view.m_showButton->isEnabled());

    view.m_kindRadios[kReportOther]->click();
    EXPECT_TRUE(view.m_showButton->isEnabled());
    view.m_resultList->setCurrentIndex(4);                             // "결근"
    EXPECT_EQ(view.m_sources[CReportsListView::kDay].rows.size(), 4u); // waits for "표시"
    view.m_showButton->click();
    // Only the days of user 8 are absences, the 2nd and the 3rd; both days of user 7 drop out.
    ASSERT_EQ(view.m_sources[CReportsListView::kDay].rows.size(), 2u);
    for (const auto& row : view.m_sources[CReportsListView::kDay].rows) {
        EXPECT_EQ(row.day->nUserID, 8u);
    }
}

TEST_F(ReportsViewTest, PerPersonGroupCaptionsEndWithTheName) {
    CUserData* user = g_UserList.FindUserByID(7);
    std::unique_ptr<CUserData> owned;
    // The test relies on user 7 being unknown, since the captions are expected to have an empty
    // name.
    ASSERT_EQ(user, nullptr);
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportPerPerson]->click();
    CGroupGridModel* model = view.m_grids[CReportsListView::kDay]->Model();
    // Four records make two groups, one for user 7 and one for user 8.
    ASSERT_EQ(model->rowCount(), 2);
    for (int r = 0; r < 2; ++r) {
        const QString caption = model->data(model->index(r, 0)).toString();
        EXPECT_TRUE(caption.endsWith(QLatin1Char(' '))) << caption.toStdString(); // unknown user: empty name
    }
    view.m_kindRadios[kReportDaily]->click();
    // The same model serves both kinds. After the switch its first group is a date, so the caption
    // no longer ends with the blank before an empty name.
    const QString daily = model->data(model->index(0, 0)).toString();
    EXPECT_FALSE(daily.endsWith(QLatin1Char(' ')));
    EXPECT_TRUE(daily.contains(QStringLiteral("2026-03-02"))) << daily.toStdString();
}

TEST_F(ReportsViewTest, CsvOfTheShownGridWithoutGroupRows) {
    CReportsListView view;
    // Nothing to export.
    view.m_kindRadios[kReportDaily]->click();
    view.OnExportCsv();
    // With no rows the export stops before it asks for a file name. No answer is queued at this
    // point, so a chooser would also fail the test.
    EXPECT_TRUE(m_prompter.asked.empty());
    FillDays(view);
    // Daily is chosen already, but the click on the checked button still gives its signal, and
    // that fills the grid with the records added since.
    view.m_kindRadios[kReportDaily]->click();
    // The name is given without an ending; the view has to add ".csv" itself.
    const QString path = m_home.filePath(QStringLiteral("out"));
    m_prompter.AnswerChooser(path);
    view.OnExportCsv();
    QFile file(path + QStringLiteral(".csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes.count("\r\n"), 4); // header and four data rows, no group rows, no final line end
    EXPECT_FALSE(bytes.endsWith("\r\n"));
    // A data row begins with the date and the plain ID, without the zeros that fill it up in the
    // record's key.
    EXPECT_TRUE(bytes.contains("\r\n2026-03-02,7,"));
}

TEST_F(ReportsViewTest, ResultCellEditableWithManage512AndAFailedStoreChangesNothing) {
    theApp.m_nManageAuthority = 0;
    {
        CReportsListView view;
        FillDays(view);
        view.m_kindRadios[kReportPerPerson]->click();
        CGroupGridModel* model = view.m_grids[CReportsListView::kDay]->Model();
        // Index 0, 0 at the top is a group row; the index below it is the first record. Only
        // record rows have a result cell to edit.
        const QModelIndex first = model->index(0, 0, model->index(0, 0));
        EXPECT_FALSE(model->flags(first.siblingAtColumn(model->ColumnOfItem(kDayItemResult))) &
                     Qt::ItemIsEditable);
    }
    // The first view is gone at the end of its block; the right is raised before the second one is
    // made.
    theApp.m_nManageAuthority = kManageReports;
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportPerPerson]->click();
    CGroupGridModel* model = view.m_grids[CReportsListView::kDay]->Model();
    const QModelIndex first = model->index(0, 0, model->index(0, 0));
    ASSERT_TRUE(first.isValid());
    EXPECT_TRUE(model->flags(first.siblingAtColumn(model->ColumnOfItem(kDayItemResult))) &
                Qt::ItemIsEditable);
    // The right opens the result column alone; the name stays read-only.
    EXPECT_FALSE(model->flags(first.siblingAtColumn(model->ColumnOfItem(kDayItemName))) & Qt::ItemIsEditable);

    // No database: nothing is stored, 2204 is shown, day and cell keep their result.
    const int record = model->RecordOf(first);
    const CTnaDayData* day = view.m_sources[CReportsListView::kDay].rows[size_t(record)].day;
    // The cell's code is remembered and not assumed, because it is worked out from the day while
    // the day's own nResult is 0.
    const int before = view.m_sources[CReportsListView::kDay].Cell(record, kDayItemResult)->resultCode;
    m_prompter.AnswerMessage(IDOK);
    // The result is to be stored first and taken into day and cell only when that worked. Here the
    // store cannot work, so nResult, nFlags and the cell must be as they were.
    view.OnResultChosen(record, 9930);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2204)});
    EXPECT_EQ(day->nResult, 0);
    EXPECT_EQ(day->nFlags, 0);
    EXPECT_EQ(view.m_sources[CReportsListView::kDay].Cell(record, kDayItemResult)->resultCode, before);
}

TEST_F(ReportsViewTest, DoubleClickOpensTheDayNotAGroupRow) {
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportDaily]->click();
    std::vector<uint32_t> opened;
    QString result;
    // Stands in for the day's dialog and notes what it was given. Returning false means that
    // nothing was changed, so no recalculation follows.
    view.runEventDataDialog = [&](CTnaDayData& day, const QString& name, TnaTime, const QString& text) {
        opened.push_back(day.nUserID);
        EXPECT_EQ(name, QStringLiteral(" ")); // unknown user
        result = text;
        return false;
    };
    view.OnGridDblClick(-1); // a group row carries no record
    EXPECT_TRUE(opened.empty());
    CGroupGridModel* model = view.m_grids[CReportsListView::kDay]->Model();
    // The first group is 2026-03-02 with user 7 before user 8, so its second row is the absent
    // user's day.
    const int record = model->RecordOf(model->index(1, 0, model->index(0, 0))); // user 8, absent
    view.OnGridDblClick(record);
    ASSERT_EQ(opened, std::vector<uint32_t>{8});
    EXPECT_EQ(result, QStringLiteral("결근"));
}

TEST_F(ReportsViewTest, HeaderMenuColumnsAndRemoveCounts) {
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportDaily]->click();
    CGroupGrid* grid = view.m_grids[CReportsListView::kDay];
    ASSERT_EQ(grid->VisibleColumns().size(), 12u);
    // Twelve visible: showing the company column puts it where "부서" was and hides "부서".
    const int department = grid->Model()->ColumnOfItem(2);
    const int company = grid->Model()->ColumnOfItem(kDayFixedItems);
    // The place is noted before the command, because the department column is hidden afterwards.
    const int position = grid->View()->header()->visualIndex(department);
    // The command is the toggle base plus the column to switch; the last argument is the column
    // that has to give way. Twelve columns stay visible before and after.
    view.ExecuteHeaderCommand(CReportsListView::kDay, CGroupGrid::kToggleColumn + company, department);
    EXPECT_TRUE(grid->IsColumnVisible(company));
    EXPECT_FALSE(grid->IsColumnVisible(department));
    EXPECT_EQ(grid->View()->header()->visualIndex(company), position);
    EXPECT_EQ(grid->VisibleColumns().size(), 12u);

    // "열 제거": daily counts all but the date (11 > 7); per person all but ID and name.
    const auto hideUntil = [&](size_t visible) {
        while (grid->VisibleColumns().size() > visible) {
            grid->SetColumnVisible(grid->VisibleColumns().back(), false);
        }
    };
    hideUntil(8); // date, ID, ... : 7 counted for daily
    EXPECT_FALSE(view.RemoveColumnEnabled(CReportsListView::kDay));
    // One more column makes 9 visible and 8 counted, which is above 7, so a column may be removed
    // again.
    grid->SetColumnVisible(grid->Model()->ColumnOfItem(11), true);
    EXPECT_TRUE(view.RemoveColumnEnabled(CReportsListView::kDay));
    view.m_kindRadios[kReportPerPerson]->click();
    EXPECT_FALSE(view.RemoveColumnEnabled(CReportsListView::kDay)); // 9 visible, 7 counted
    CGroupGrid* summary = view.m_grids[CReportsListView::kSummary];
    // The summary grid leaves no column out of the count: with 8 visible one may be removed, with
    // 7 no longer.
    while (summary->VisibleColumns().size() > 8) {
        summary->SetColumnVisible(summary->VisibleColumns().back(), false);
    }
    EXPECT_TRUE(view.RemoveColumnEnabled(CReportsListView::kSummary));
    summary->SetColumnVisible(summary->VisibleColumns().back(), false);
    EXPECT_FALSE(view.RemoveColumnEnabled(CReportsListView::kSummary));

    // The daily summary menu has no "열" and no "열 제거".
    std::unique_ptr<QMenu> menu(view.BuildHeaderMenu(CReportsListView::kDailySummary, 0));
    for (QAction* action : menu->actions()) {
        EXPECT_NE(action->text(), LoadString(254));
        EXPECT_NE(action->text(), LoadString(149));
    }
}

TEST_F(ReportsViewTest, GridLayoutsKeptAcrossRunsAndUnreadableOnesIgnored) {
    // Written before any view exists, so the first one meets it while loading its layouts. It must
    // fall back to the twelve columns shown by default.
    OpenSettingsFile()->setValue(QStringLiteral("ReportRowData"), QByteArray("not a layout"));
    {
        CReportsListView view;
        EXPECT_EQ(view.m_grids[CReportsListView::kDay]->VisibleColumns().size(), 12u);
        // The change is made in one view and looked for in the next; the inner block ends the
        // first view, which is when the layout is written.
        view.m_grids[CReportsListView::kSummary]->SetColumnVisible(1, false);
    } // saved when the view goes
    CReportsListView view;
    EXPECT_FALSE(view.m_grids[CReportsListView::kSummary]->IsColumnVisible(1));
    EXPECT_EQ(view.m_grids[CReportsListView::kDay]->VisibleColumns().size(), 12u);
}

TEST_F(ReportsViewTest, Screenshot) {
    const QByteArray dir = qgetenv("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP();
    }
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportDaily]->click();
    view.resize(1100, 700);
    view.show();
    QApplication::processEvents();
    QDir().mkpath(QString::fromUtf8(dir));
    view.grab().save(QString::fromUtf8(dir) + QStringLiteral("/ReportsListView.png"));
    view.m_kindRadios[kReportSummary]->click();
    // The records were put in by hand and no calculation has run, so the summaries are built from
    // them and the grid is filled by direct calls.
    view.Calculation().BuildSummaries();
    view.FillSummaryGrid();
    QApplication::processEvents();
    view.grab().save(QString::fromUtf8(dir) + QStringLiteral("/ReportsListViewSummary.png"));
}

TEST_F(ReportsViewTest, ChangedDayRefreshesKeepingTheTopRowAndTypedResultsCountOnlyFromTheList) {
    theApp.m_nManageAuthority = kManageReports;
    CReportsListView view;
    FillDays(view);
    view.m_kindRadios[kReportPerPerson]->click();
    CGroupGridModel* model = view.m_grids[CReportsListView::kDay]->Model();
    const int record = model->RecordOf(model->index(0, 0, model->index(0, 0)));
    // OK after a change recalculates: without rules the refresh stops at its rule check (40203).
    for (bool changed : {false, true}) {
        view.runEventDataDialog = [changed](CTnaDayData&, const QString&, TnaTime, const QString&) {
            return changed;
        };
        // An answer is queued only for the pass that should ask. A message in the other pass would
        // then be unexpected and fail the test.
        if (changed) {
            m_prompter.AnswerMessage(IDOK);
        }
        view.OnGridDblClick(record);
    }
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(40203)});

    // Typed text: an entry's caption is that entry (stored like a choice; no database here, so 2204),
    // any other text leaves the cell alone.
    QAbstractItemView* grid = view.m_grids[CReportsListView::kDay]->View();
    const QModelIndex cell = model->index(0, model->ColumnOfItem(kDayItemResult), model->index(0, 0));
    // The delegate is used directly, in the steps a grid takes when a cell is edited: make the
    // editor, let it be typed into, hand its text to the model. No window has to be shown for
    // this.
    QAbstractItemDelegate* delegate = grid->itemDelegateForColumn(cell.column());
    ASSERT_NE(delegate, nullptr);
    for (const QString& typed : {QStringLiteral("아무거나"), LoadString(9930)}) {
        // The editor is a child of the viewport but owned by the test; deleting it at the end of
        // each pass takes it out of its parent first.
        std::unique_ptr<QWidget> editor(delegate->createEditor(grid->viewport(), {}, cell));
        auto* combo = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(combo, nullptr);
        combo->setEditText(typed);
        // Only the text that is a known result leads to a store and so to the message. The free
        // text gets no answer, so any prompt for it would fail the test.
        if (typed == LoadString(9930)) {
            m_prompter.AnswerMessage(IDOK);
        }
        delegate->setModelData(editor.get(), model, cell);
        QApplication::processEvents();
    }
    // The messages add up over the whole test: 40203 from the recalculation and a single 2204 from
    // the two typed texts.
    EXPECT_EQ(m_prompter.Messages(), (QStringList{LoadString(40203), LoadString(2204)}));
}

TEST_F(ReportsViewTest, ResizingMovesControlsByTheirAnchors) {
    CReportsListView view;
    auto* layout = dynamic_cast<CReportAnchorLayout*>(view.layout());
    ASSERT_NE(layout, nullptr);
    const QSize built = layout->BuiltSize();
    // The view is first brought to the size its layout was built for, so the positions noted below
    // are the unmoved ones.
    view.resize(built);
    view.show();
    QApplication::processEvents();
    QWidget* conditions = view.m_companyCombo->parentWidget();
    QWidget* kinds = view.m_kindRadios[0]->parentWidget();
    QWidget* grid = view.m_grids[CReportsListView::kDay];
    const QRect c0 = conditions->geometry(), k0 = kinds->geometry(), b0 = view.m_csvButton->geometry(),
                g0 = grid->geometry(), r0 = view.m_kindRadios[1]->geometry();
    // 200 wider and 100 higher; each expected shift below is an anchor's share of these two
    // numbers.
    view.resize(built + QSize(200, 100));
    QApplication::processEvents();
    // Conditions 0 / 0.5, kinds 0.5 / 1, buttons 1 / 1, grids 0 / 1 and down with the height.
    EXPECT_EQ(conditions->geometry(), c0.adjusted(0, 0, 100, 0));
    // Left anchor 0.5 of 200 moves the left edge by 100, right anchor 1 moves the right edge by
    // 200, so the box itself grows by 100.
    EXPECT_EQ(kinds->geometry(), k0.adjusted(100, 0, 200, 0));
    // Both edges are tied to the right side, so the button moves by the full 200 and keeps its
    // width.
    EXPECT_EQ(view.m_csvButton->geometry(), b0.translated(200, 0));
    // The grid takes the whole gain in width and is the part that uses the added height.
    EXPECT_EQ(grid->geometry(), g0.adjusted(0, 0, 200, 100));
    EXPECT_EQ(view.m_kindRadios[1]->geometry(), r0); // inside its box: same place, same width
}
