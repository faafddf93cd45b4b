// The card layout dialogs under the offscreen platform: what they show on opening, their enabling
// rules with and without the manage right, and the layout they give back.
#include "cards/SmartCardViewLogic.h"
#include "cards/ui/CardLayoutDlg.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ui/MQLayoutGridWidget.h"
#include "devconfig/ui/ParamView.h"
#include "tests/cards_ui/CardsUiSupport.h"
#include "tests/devconfig/DevConfigTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace {

// Operates the reader and terminal card layout dialogs as a user would and checks the enabled
// controls and the resulting layout. For the reader, blocks are chosen by mouse presses that
// ClickCell sends to the centre of a grid cell; for the terminal, values are set in lists and
// start fields. The rights come from the global theApp.m_nManageAuthority, which the fixture sets
// and clears again. The last part checks the read-only layout view, first with no device and then
// against a simulated terminal.
void ClickCell(CMQLayoutGridWidget* widget, int cell) {
    const QPointF at = widget->CellRect(cell).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

// Gives the tests every manage right by default; a test that needs fewer overwrites the value
// before it builds its dialog.
class CardLayoutDlgTest : public CardsUiTest {
  protected:
    void SetUp() override {
        CardsUiTest::SetUp();
        theApp.m_nManageAuthority = 0x7FFFFFFF;
    }
    void TearDown() override {
        theApp.m_nManageAuthority = 0;
        CardsUiTest::TearDown();
    }
};

TEST_F(CardLayoutDlgTest, ReaderLayoutIsResetAndDrawnByClicking) {
    CCardLayoutDlg dialog(DefaultReaderLayout());
    dialog.resize(760, 300);
    dialog.show();
    CMQLayoutEditor* editor = dialog.Editor();
    EXPECT_EQ(6, editor->SizeList()->currentIndex());
    EXPECT_TRUE(dialog.OkButton()->isEnabled() && dialog.ApplyButton()->isEnabled() &&
                editor->ResetButton()->isEnabled());
    EXPECT_FALSE(editor->HeaderCheck()->isEnabled() || editor->AreaCheck()->isEnabled() ||
                 editor->SizeList()->isEnabled());
    CardsUiShot(dialog, QStringLiteral("CardLayoutDlg"));

    // The answer has to be queued before the click, because the reset asks for confirmation while
    // click() is still running.
    m_prompter.AnswerMessage(IDOK);
    editor->ResetButton()->click();
    EXPECT_TRUE(editor->HeaderCheck()->isEnabled() && editor->SizeList()->isEnabled());
    editor->SizeList()->setCurrentIndex(8);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the signal is sent by hand.
    emit editor->SizeList()->activated(8);
    editor->HeaderCheck()->setChecked(true);
    // While a block is chosen the dialog's own buttons wait.
    EXPECT_FALSE(dialog.OkButton()->isEnabled() || dialog.ApplyButton()->isEnabled() ||
                 dialog.CancelButton()->isEnabled());
    // The press places the header at block 4 and ends the choosing, which gives the OK button
    // back.
    ClickCell(editor->GridWidget(), 4);
    EXPECT_TRUE(dialog.OkButton()->isEnabled());
    editor->AreaCheck()->setChecked(true);
    // The area would need blocks 60 to 83. The refused press leaves the area check on, so the next
    // press can still choose a start.
    ClickCell(editor->GridWidget(), 60); // 24 blocks do not fit from block 60
    EXPECT_TRUE(editor->AreaCheck()->isChecked());
    ClickCell(editor->GridWidget(), 5);
    EXPECT_FALSE(editor->AreaCheck()->isChecked());
    CardsUiShot(dialog, QStringLiteral("CardLayoutDlgDrawing"));
    dialog.OkButton()->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    // Bytes 2 to 4 carry the choices made above: header block 4, area start 5 and 24 blocks.
    EXPECT_EQ((ReaderLayoutBytes{0x7E, 0x01, 4, 5, 24, 0, 0, 0}), dialog.Layout());
}

TEST_F(CardLayoutDlgTest, WithoutTheManageRightTheLayoutIsOnlyShown) {
    // Clearing 32 takes away one right and leaves the others set, so the test shows that this bit
    // alone locks the layout.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~32;
    CCardLayoutDlg reader(DefaultReaderLayout());
    EXPECT_FALSE(reader.OkButton()->isEnabled() || reader.ApplyButton()->isEnabled() ||
                 reader.Editor()->ResetButton()->isEnabled());
    EXPECT_TRUE(reader.CancelButton()->isEnabled());
    // accept() is called directly, past the disabled OK button: the dialog itself has to refuse
    // it.
    reader.accept();
    EXPECT_NE(QDialog::Accepted, reader.result());

    CMifareLayoutSetupDlg terminal(MifareConfigBytes{});
    EXPECT_FALSE(terminal.OkButton()->isEnabled() || terminal.ApplyButton()->isEnabled());
    EXPECT_TRUE(terminal.DefaultsButton()->isEnabled());
}

TEST_F(CardLayoutDlgTest, TerminalLayoutShowsTheConfigurationAndItsDefaults) {
    MifareConfigBytes config{};
    // Header 4, two templates of size 336, starting at 8 and 35. The size and the second start
    // differ from the defaults, so the Defaults button has something visible to change.
    PutTerminalLayout(config.data(), {4, 2, 336, {8, 35, 0, 0}});
    CMifareLayoutSetupDlg dialog(config);
    EXPECT_EQ(0, dialog.HeaderList()->currentIndex());
    EXPECT_EQ(2, dialog.CountList()->currentIndex());
    EXPECT_EQ(-1, dialog.SizeList()->currentIndex()); // 336 is not offered
    EXPECT_EQ(QStringLiteral("35"), dialog.StartField(1)->text());
    EXPECT_EQ(9, dialog.SizeList()->count());
    CardsUiShot(dialog, QStringLiteral("MifareLayoutSetupDlg"));

    dialog.DefaultsButton()->click();
    EXPECT_EQ(QStringLiteral("334"), dialog.SizeList()->currentText());
    EXPECT_EQ(QStringLiteral("36"), dialog.StartField(1)->text());
    // StartField counts from 0, so this is the third start; it belongs to the count of 3 chosen
    // next.
    dialog.StartField(2)->setText(QStringLiteral("64"));
    dialog.CountList()->setCurrentIndex(3);
    emit dialog.CountList()->activated(3);
    dialog.OkButton()->click();
    EXPECT_EQ(QDialog::Accepted, dialog.result());
    // The result mixes both sources: size 334 and starts 8 and 36 come from the defaults, count 3
    // and start 64 from the edits.
    EXPECT_EQ((TerminalLayout{4, 3, 334, {8, 36, 64, 0}}), dialog.Layout());
}

TEST_F(CardLayoutDlgTest, TheViewAndTheLayoutCommandAreInstalled) {
    CardViewDialogs dialogs;
    // The opener is shared state; it is emptied first so that the check below proves the install
    // call set it, and emptied again afterwards.
    MifareLayoutOpener() = nullptr;
    InstallCardLayoutDialogs(dialogs);
    EXPECT_TRUE(dialogs.readerLayout && dialogs.terminalLayout);
    EXPECT_TRUE(static_cast<bool>(MifareLayoutOpener()));
    MifareLayoutOpener() = nullptr;

    // No current device: the fields stay empty.
    CMifareLayoutDlg view;
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(view.Field(i)->text().isEmpty());
        EXPECT_TRUE(view.Field(i)->isReadOnly());
    }
}

// The layout view on a simulated Talonis terminal.
class MifareLayoutViewTest : public devconfigtest::DevConfigFixture {
  protected:
    // The card tests' pictures.
    struct Pictures : CardsUiTest {
        using CardsUiTest::CardsUiShot;
    };
    devconfigtest::TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
};

TEST_F(MifareLayoutViewTest, ShowsTheWordsTheTerminalHolds) {
    // The simulator must listen first, since its port is needed to add device 3 and connect to it.
    const uint16_t port = m_sim.listenTcp();
    Add(3, port, kFamilyTalonis, 8);
    Connected(m_sim, port, 3, "TQM-100");
    std::vector<uint8_t> config(128, 0);
    PutTerminalLayout(config.data(), {8, 2, 350, {12, 40, 0, 0}});
    // The configuration is put into the terminal before the view is built; nothing later in the
    // test asks the view to read again.
    m_sim.with(3, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configuration = config;
    });
    CMifareLayoutDlg view;
    // The order of the fields is header, count, size and then the four starts.
    const char* expected[7] = {"8", "2", "350", "12", "40", "0", "0"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(QString::fromLatin1(expected[i]), view.Field(i)->text());
    }
    // CardsUiShot is a protected member of CardsUiTest, which this fixture does not derive from;
    // Pictures makes it reachable through its using declaration.
    Pictures::CardsUiShot(view, QStringLiteral("MifareLayoutDlg"));
}

} // namespace
