// The card view and the format chooser on screen: the grid shows the list, the Delete key runs the
// delete, the layout command goes through the chooser.
#include "cards/CardInfoLogic.h"
#include "cards/ui/MifareFormatDlg.h"
#include "cards/ui/SmartCardView.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/ReportGrid.h"
#include "tests/cards_ui/CardsUiSupport.h"

#include <QKeyEvent>
#include <QRadioButton>

namespace {

class SmartCardViewTest : public CardsUiTest {};

CCardData* ViewTestCard(uint32_t cardNo, const char* name) {
    auto* card = new CCardData;
    card->nCardNo = cardNo;
    card->nUserID = cardNo % 1000;
    card->strUserName = QString::fromUtf8(name);
    card->dtIssuingDate = QDateTime(QDate(2024, 5, 17), QTime(0, 0));
    return card;
}

TEST_F(SmartCardViewTest, GridShowsTheCardsAndDeleteKeyDeletesSelectedRows) {
    theApp.m_nManageAuthority = -1;
    CSmartCardView view;
    view.resize(700, 400);
    ASSERT_TRUE(view.SaveCard(ViewTestCard(3000000001u, "홍길동"), true));
    ASSERT_TRUE(view.SaveCard(ViewTestCard(42, "50% off"), true));
    CReportGrid* grid = view.Grid();
    ASSERT_EQ(2, grid->model()->rowCount());
    ASSERT_EQ(4, grid->model()->columnCount());
    EXPECT_EQ("3000000001", grid->model()->index(0, 0).data().toString());
    EXPECT_EQ("50% off", grid->model()->index(1, 2).data().toString());
    EXPECT_FALSE(grid->model()->index(1, 3).data().toString().isEmpty());

    grid->selectRow(1);
    m_prompter.AnswerMessage(IDYES);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(grid, &press);
    EXPECT_EQ(1, grid->model()->rowCount());
    EXPECT_EQ(nullptr, view.FindCard(42));
    CardsUiShot(view, QStringLiteral("SmartCardView"));
    theApp.m_nManageAuthority = 0;
}

TEST_F(SmartCardViewTest, FormatChooserIsPresetAndGivesTheChoice) {
    CMifareFormatDlg reader(0);
    EXPECT_TRUE(reader.ReaderRadio()->isChecked());
    CMifareFormatDlg terminal(1);
    EXPECT_TRUE(terminal.TerminalRadio()->isChecked());
    terminal.ReaderRadio()->setChecked(true);
    EXPECT_EQ(0, terminal.Choice());
    CardsUiShot(reader, QStringLiteral("MifareFormatDlg"));
}

// Installed with the view: the issue task opens the card dialog, the dialog's desktop format
// deletes the card from this view's list, and the site key is asked with the entry dialog.
TEST_F(SmartCardViewTest, InstalledViewRunsTheCardDialogAndDeletesFormattedCards) {
    InstallSmartCardView();
    CSmartCardView view;
    EXPECT_TRUE(bool(view.Logic().Dialogs().issueCard));
    EXPECT_TRUE(bool(CardInfoDialogHooks().askSiteKey));
    ASSERT_TRUE(view.SaveCard(ViewTestCard(77, "a"), true));
    ASSERT_TRUE(view.SaveCard(ViewTestCard(78, "b"), true));
    ASSERT_TRUE(bool(CardInfoDialogHooks().deleteCard));
    CardInfoDialogHooks().deleteCard(77);
    EXPECT_EQ(nullptr, view.FindCard(77));
    EXPECT_NE(nullptr, view.FindCard(78));
    CardInfoDialogHooks() = {};
}

} // namespace
