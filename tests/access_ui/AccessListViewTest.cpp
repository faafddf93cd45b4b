// The page widget of the rule lists: rows through the template row, the kept column layout, and
// Enter and double-click reaching the list.
#include "tests/access_ui/AccessUiTestSupport.h"

#include "access/TimeCodes.h"
#include "access/ui/AccessListView.h"
#include "frame/ui/ReportGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QApplication>

namespace {

// Runs CAccessListView over a time-code list and checks what its grid shows, how a column width
// carries over from one view to the next and what Enter does. The view takes over the list, which
// gets its rows from the database on Reload; the layout goes to the profile when the view is
// destroyed.
class AccessListViewTest : public AccessUiTest {
  protected:
    std::unique_ptr<CAccessListView> MakeView() {
        return std::make_unique<CAccessListView>(std::make_unique<CTimeCodeListView>());
    }
    void WriteProfile(const QVariant& value) {
        auto settings = OpenSettingsFile();
        settings->setValue(QStringLiteral("Portavia/TimeCode"), value);
    }
};

TEST_F(AccessListViewTest, ShowsTheListsRowsAndCells) {
    Raw().Exec("INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1) VALUES (3, 'Late', 1800, 2400)");
    Raw().Exec("INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1) VALUES (1, 'Early', 600, 900)");
    auto view = MakeView();
    view->List()->Reload(1);
    QAbstractItemModel* model = view->Grid()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->columnCount(), 7);
    // Rows run from the highest index down, so code 3 is on top; the columns from 2 on hold the
    // periods.
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), "Late");
    EXPECT_EQ(model->data(model->index(1, 2)).toString(), "06:00 ~ 09:00");
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), LoadString(371));
    EXPECT_EQ(view->Grid()->horizontalHeader()->sectionSize(0), 100);
    EXPECT_FALSE(view->Grid()->isSortingEnabled());
}

TEST_F(AccessListViewTest, LayoutIsKeptAndADamagedOneGivesTheDefault) {
    {
        auto view = MakeView();
        view->Grid()->horizontalHeader()->resizeSection(1, 230);
    } // stored at destruction
    {
        auto view = MakeView();
        EXPECT_EQ(view->Grid()->horizontalHeader()->sectionSize(1), 230);
    }
    // Written after the second view is gone, because its destructor would store a good layout over
    // the damaged one.
    WriteProfile(QByteArray("not a layout"));
    {
        auto view = MakeView();
        EXPECT_EQ(view->Grid()->horizontalHeader()->sectionSize(1), 100);
    }
}

TEST_F(AccessListViewTest, EnterOnTheFocusedRowEditsIt) {
    Raw().Exec("INSERT INTO tb_timecode (nIndex, strName) VALUES (4, 'Four')");
    Raw().Exec("INSERT INTO tb_timecode (nIndex, strName) VALUES (2, 'Two')");
    auto view = MakeView();
    view->List()->Reload(1);
    int edited = -1;
    // Returning false stands for a cancelled dialog, so the test sees which record was opened
    // without confirming an edit.
    AccessEditDialog<CTimeCodeData>() = [&](CTimeCodeData& code) {
        edited = code.nIndex;
        return false;
    };
    view->Grid()->setCurrentIndex(view->Grid()->model()->index(1, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(view->Grid(), &enter);
    AccessEditDialog<CTimeCodeData>() = nullptr;
    EXPECT_EQ(edited, 2);
}

} // namespace
