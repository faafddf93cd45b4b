// The Wiegand wizards walked page by page on screen (reader settings and the terminal block), the
// grid cells' colours as painted, the terminal Wiegand page and the blacklist page, and screenshots.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/ui/BlacklistView.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/WiegandProperty.h"
#include "devconfig/ui/WiegandView.h"
#include "terminal/TerminalTableCommands.h"

#include "core/StringTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>

using namespace devconfigtest;

namespace {

// Samples a point near the corner, inside the frame and away from a centred caption. grab()
// renders the widget even though it was never shown.
QColor WiegandUiPixel(QWidget* widget) {
    return widget->grab().toImage().pixelColor(4, 4);
}

TEST(WiegandBitButtons, PaintTheirRoleDisabledAndSelectedColours) {
    CWiegandBitButton cell;
    cell.setFixedSize(22, 22);
    const std::vector<std::pair<int, QColor>> roles{{kRoleI, QColor(174, 253, 172)},
                                                    {kRoleE, QColor(253, 206, 172)},
                                                    {kRoleO, QColor(222, 203, 254)},
                                                    {kRoleBlank, QColor(222, 242, 231)}};
    for (const auto& [role, colour] : roles) {
        cell.SetRole(role);
        EXPECT_EQ(WiegandUiPixel(&cell), colour) << role;
    }
    // The cell still has the blank role, so grey shows that the disabled state wins over the
    // role's colour.
    cell.setEnabled(false);
    EXPECT_EQ(WiegandUiPixel(&cell), QColor(192, 192, 192));

    CWiegandParityBitButton parity;
    parity.setFixedSize(22, 22);
    parity.SetRole(kRoleO);
    parity.SetSelected(true);
    EXPECT_EQ(WiegandUiPixel(&parity), QColor(202, 183, 234));
    parity.Deselect();
    EXPECT_EQ(WiegandUiPixel(&parity), QColor(222, 203, 254));
    parity.SetRole(kRoleI);
    parity.SetSelected(true);
    EXPECT_EQ(WiegandUiPixel(&parity), QColor(154, 233, 152));
}

class WiegandWizardTest : public DevConfigFixture {};

TEST_F(WiegandWizardTest, ReaderWizardWalksAllPagesAndKindChangeClearsWhatDependsOnIt) {
    WiegandSettings settings{};
    settings.words[0] = kWiegandCustom;
    settings.words[1] = 12;
    settings.words[85] = 3;    // reader's own
    settings.words[87] = 1;    // ABA Track II
    settings.words[88] = 40;   // out of range: shown as 10
    settings.words[89] = 70;   // width
    settings.words[91] = 1;    // fail ID on
    settings.words[92] = 1234; // fail ID
    CWiegandProperty sheet;
    // The wizard keeps the pointer and writes into these settings as its pages are left, so they
    // must outlive the run and can be checked between steps.
    sheet.SetFormat(&settings);
    sheet.StartRun();
    EXPECT_TRUE(sheet.m_type.KindRadio(2)->isChecked());
    EXPECT_EQ(sheet.m_type.DigitEdit()->text(), QStringLiteral("10"));
    EXPECT_TRUE(sheet.m_type.DigitEdit()->isEnabled());

    // Same kind: Next keeps everything.
    sheet.next();
    ASSERT_EQ(sheet.currentId(), 1);
    // The correction from 40 to 10 is shown at once and is in the record once the page has been
    // left with Next.
    EXPECT_EQ(settings.words[88], 10);
    EXPECT_EQ(settings.words[92], 1234);
    // Lay E I I I I . . I I I I O and go on.
    for (int i : {1, 2, 3, 4, 7, 8, 9, 10}) {
        sheet.m_format.Cell(i)->click();
    }
    sheet.m_format.RoleButton(kRoleE)->click();
    sheet.m_format.Cell(0)->click();
    sheet.m_format.RoleButton(kRoleO)->click();
    sheet.m_format.Cell(11)->click();
    EXPECT_EQ(sheet.m_format.IdCountEdit()->text(), QStringLiteral("8"));
    sheet.next();
    ASSERT_EQ(sheet.currentId(), 2);
    // A field is a run of equal non-parity cells: bits 1 to 4, 5 to 6 and 7 to 10 make three. Bits
    // 0 and 11 are the two parity bits counted in word 28.
    EXPECT_EQ(settings.words[2], 3);
    EXPECT_EQ(settings.words[28], 2);
    EXPECT_EQ(sheet.m_parity.Text()->text(), QStringLiteral("Choose bits for calculating parity 1/2"));
    sheet.m_parity.Cell(1)->click();
    sheet.m_parity.Cell(11)->click(); // an O cell: ignored
    EXPECT_FALSE(sheet.m_parity.Cell(11)->Selected());
    sheet.next(); // leaving stores the mask
    // The mask has one bit for each chosen cell, so cell 1 alone gives 2.
    EXPECT_EQ(settings.words[31], 1 << 1);
    ASSERT_EQ(sheet.currentId(), 3);
    // Field 1 (5..6) is the fixed one.
    sheet.m_altValue.FieldSpin()->setValue(1);
    EXPECT_EQ(sheet.m_altValue.RangeText()->text(), QStringLiteral("Non ID: Bit 5 to Bit 6"));
    sheet.m_altValue.AltCheck()->click();
    sheet.m_altValue.AltEdit()->setText(QStringLiteral("3"));
    // setText() does not emit textEdited, the signal sent for typing, so it is emitted here by
    // hand.
    emit sheet.m_altValue.AltEdit()->textEdited(QStringLiteral("3"));
    // Value and on/off flag are separate words, each indexed by field: for field 1 the value is
    // word 62 and the flag word 74.
    EXPECT_EQ(settings.words[62], 3);
    EXPECT_EQ(settings.words[74], 1);
    sheet.m_altValue.AltCheck()->click(); // cleared: the value word stays
    EXPECT_EQ(settings.words[74], 0);
    EXPECT_EQ(settings.words[62], 3);
    sheet.m_altValue.FieldSpin()->setValue(0);
    EXPECT_FALSE(sheet.m_altValue.AltCheck()->isEnabled()); // an ID field
    sheet.next();
    ASSERT_EQ(sheet.currentId(), 4);
    EXPECT_EQ(sheet.m_option.WidthEdit()->text(), QStringLiteral("70"));
    EXPECT_TRUE(sheet.m_option.FailEdit()->isEnabled());
    sheet.m_option.DefaultCheck()->click();
    // The defaults replace the reader's 70 with 50 and lock the timing fields; the interval of
    // 2000 is seen in word 90 after accepting.
    EXPECT_EQ(sheet.m_option.WidthEdit()->text(), QStringLiteral("50"));
    EXPECT_FALSE(sheet.m_option.IntervalEdit()->isEnabled());
    sheet.m_option.FailCheck()->click();
    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(settings.words[89], 50);
    EXPECT_EQ(settings.words[90], 2000);
    EXPECT_EQ(settings.words[91], 0);
    // Switching the failure option off also empties its ID, so the 1234 does not stay behind a
    // cleared flag.
    EXPECT_EQ(settings.words[92], 0);

    // Another run: a kind change empties fields, parity, fixed values and the failure options,
    // and keeps total bits, pulse timing and ABA Track II.
    settings.words[91] = 1;
    settings.words[93] = 1;
    sheet.SetFormat(&settings);
    sheet.StartRun();
    EXPECT_TRUE(sheet.m_option.DefaultCheck()->isChecked()); // kept from the last run
    sheet.m_type.KindRadio(1)->click();
    sheet.next();
    EXPECT_EQ(settings.words[0], kWiegandPassThrough);
    // In order: field count, parity count, value and flag of field 1, and two failure options.
    for (int w : {2, 28, 62, 74, 91, 93}) {
        EXPECT_EQ(settings.words[w], 0) << w;
    }
    EXPECT_EQ(settings.words[1], 12);
    EXPECT_EQ(settings.words[89], 50);
    EXPECT_EQ(settings.words[85], 3);
    EXPECT_EQ(settings.words[87], 1);
    // Pass-through has no parity bits, so the E role cannot be chosen.
    EXPECT_FALSE(sheet.m_format.RoleButton(kRoleE)->isEnabled());
    sheet.reject();
}

// The terminal wizard edits raw block bytes in place. The format starts at byte 8, so word n of
// the reader's settings corresponds to byte 8 + 4n: the kind is at 8, the total bits at 12, the
// field count at 16 and the first fixed value, word 61, at 252.
TEST_F(WiegandWizardTest, TerminalWizardRefusesThirteenRunsAndClearsFixedValuesToZero) {
    std::vector<uint8_t> block(kTQWiegandConfigSize, 0);
    // A marker in the bytes ahead of the format; it must still be there after the kind change.
    WriteBlockField(block.data(), 0, 4, 0x77);
    WriteBlockField(block.data(), 8, 4, kWiegandStandard);
    WriteBlockField(block.data(), 252, 4, 42);
    CTQWiegandProperty sheet;
    sheet.SetFormat(block.data());
    sheet.StartRun();
    sheet.next();
    EXPECT_FALSE(sheet.m_format.Cell(9)->isEnabled() && sheet.m_format.TotalEdit()->isEnabled());
    sheet.next();
    EXPECT_EQ(sheet.m_parity.Text()->text(), QStringLiteral("Parity: 1/2"));
    EXPECT_FALSE(sheet.m_parity.Button(1008)->isEnabled());
    sheet.next();
    EXPECT_TRUE(sheet.m_altValue.FcCheck()->isChecked());
    EXPECT_EQ(sheet.m_altValue.FcEdit()->text(), QStringLiteral("42"));
    sheet.m_altValue.FcCheck()->click(); // cleared: 0 means none
    EXPECT_EQ(ReadBlockField(block.data(), 252, 4, false), 0);
    EXPECT_EQ(sheet.m_altValue.FcEdit()->text(), QStringLiteral("0"));

    // Back to the kind: custom, with 13 runs the format page stays with a message.
    sheet.back();
    sheet.back();
    sheet.back();
    ASSERT_EQ(sheet.currentId(), 0);
    sheet.m_type.KindRadio(2)->click();
    sheet.next();
    EXPECT_EQ(ReadBlockField(block.data(), 0, 4, false), 0x77);
    // Nothing was written at byte 12 at the start, so the 26 comes from the standard format and is
    // kept when the kind becomes custom.
    EXPECT_EQ(ReadBlockField(block.data(), 12, 4, false), 26);
    sheet.m_format.TotalEdit()->setText(QStringLiteral("13"));
    sheet.m_format.ApplyButton()->click();
    for (int i = 0; i < 13; i += 2) {
        sheet.m_format.Cell(i)->click();
    }
    // The answer is queued before Next, because the message is put up, and waits for its answer,
    // inside that call.
    m_prompter.AnswerMessage(IDOK);
    sheet.next();
    EXPECT_EQ(sheet.currentId(), 1);
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(48627));
    sheet.m_format.Cell(12)->click();
    sheet.next();
    EXPECT_EQ(sheet.currentId(), 2);
    EXPECT_EQ(sheet.m_parity.Text()->text(), LoadString(2223));
    EXPECT_EQ(ReadBlockField(block.data(), 16, 4, false), 12);
    sheet.reject();
}

TEST_F(WiegandWizardTest, AFixedValueOver32BitsTypedIsRefusedNamingTheFieldAndTheRecordKeepsItsValue) {
    std::vector<uint8_t> block(kTQWiegandConfigSize, 0);
    WriteBlockField(block.data(), 8, 4, kWiegandStandard);
    WriteBlockField(block.data(), 252, 4, 42);
    CTQWiegandProperty sheet;
    sheet.SetFormat(block.data());
    sheet.StartRun();
    sheet.next();
    sheet.next();
    sheet.next();
    QLineEdit* fc = sheet.m_altValue.FcEdit();
    ASSERT_TRUE(fc->isEnabled());
    // Pasted over the whole text, as one edit.
    fc->selectAll();
    // The refusal is raised while the text is being inserted, so its answer must be waiting
    // already.
    m_prompter.AnswerMessage(IDOK);
    // This is 2 to the power of 32, whose low 32 bits are all zero; cutting it to the field's size
    // would give 0, the value that means no fixed code.
    fc->insert(QStringLiteral("4294967296"));
    EXPECT_EQ(
        m_prompter.Messages().value(m_prompter.Messages().size() - 1),
        QStringLiteral("FC Code: 4294967296은(는) 허용 범위를 벗어났습니다.\n0에서 4294967295 사이의 숫자를 "
                       "입력하십시오.")); // once stored as 0 in silence
    // Both the record and the field are back at 42, so leaving the page later cannot store the
    // refused number.
    EXPECT_EQ(ReadBlockField(block.data(), 252, 4, false), 42);
    EXPECT_EQ(fc->text(), QStringLiteral("42"));
    fc->selectAll();
    fc->insert(QStringLiteral("4294967295"));
    // The largest value that fits is accepted and reads back as a positive number, not as -1.
    EXPECT_EQ(ReadBlockField(block.data(), 252, 4, false), 4294967295LL);
    // Confirms that the queued OK was used up, so the message really was put up.
    EXPECT_TRUE(m_prompter.Exhausted());
    sheet.reject();
}

// Gives the page tests a listening simulator; each test connects its own device through
// Connected() before it creates a page.
class WiegandPagesTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(WiegandPagesTest, WiegandPageShowsTheMapAndGatesItsButtons) {
    Connected(m_sim, m_port, 1);
    CTalonisWiegandView page;
    ASSERT_EQ(page.Refresh(), 1); // a block of zeros: no format
    EXPECT_FALSE(page.FieldCombo()->isEnabled());
    EXPECT_NE(page.Button(1031), nullptr);
    EXPECT_FALSE(page.Button(381)->isVisible());
    page.Button(1052)->click();
    EXPECT_EQ(page.Edit(1401)->text(), LoadString(5100));
    EXPECT_EQ(page.BitMap()->toPlainText(), QStringLiteral("EAAA AAAA  AIII IIII  IIII IIII  IO"));
    EXPECT_EQ(page.Edit(156)->text(), QStringLiteral("16"));
    EXPECT_TRUE(page.Button(343)->isEnabled());

    // Grants every right except the bit with value 64. The page picks this up on the next Refresh,
    // not at the moment of the assignment.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    ASSERT_EQ(page.Refresh(), 1);
    for (int id : {343, 381, 380, 1050, 1051, 1052}) {
        EXPECT_FALSE(page.Button(id)->isEnabled()) << id;
    }
    // Button 1031 does not depend on that right and stays usable.
    EXPECT_TRUE(page.Button(1031)->isEnabled());
}

TEST_F(WiegandPagesTest, BlacklistPageFollowsTheRowAndTheRights) {
    CDeviceRecord* record = Connected(m_sim, m_port, 1, "TQM-100");
    record->nFirmwareVersion = 1420;
    record->nDeviceType = 8;
    m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        auto& list = t.state<portavia::sim::BlacklistStore>().entries;
        // Kind 1 is a user ID and kind 2 a card, as the card radio shows once the second row is
        // selected.
        list = {portavia::sim::makeBlacklistEntry(1, 11), portavia::sim::makeBlacklistEntry(2, 22)};
    });
    CTalonisBlackListView page;
    page.resize(600, 500);
    ASSERT_EQ(page.Refresh(), 1);
    EXPECT_EQ(page.Edit(1022)->text(), QStringLiteral("2"));
    // Used and free entries add up to 1000: 2 and 998.
    EXPECT_EQ(page.Edit(1014)->text(), QStringLiteral("998"));
    // Button 4 acts on the selected row, so it is off until there is one and goes off again when
    // the selection is cleared.
    EXPECT_FALSE(page.Button(4)->isEnabled());
    EXPECT_TRUE(page.Edit(1117)->isEnabled());
    EXPECT_FALSE(page.Edit(1013)->isEnabled());
    page.List()->selectRow(1);
    EXPECT_TRUE(page.CardRadio()->isChecked());
    EXPECT_EQ(page.Edit(1013)->text(), QStringLiteral("22"));
    EXPECT_TRUE(page.Edit(1013)->isEnabled());
    EXPECT_TRUE(page.Button(4)->isEnabled());
    page.List()->clearSelection();
    EXPECT_FALSE(page.Button(4)->isEnabled());
    EXPECT_EQ(page.Edit(1013)->text(), QStringLiteral("0"));

    // A number past 32 bits is refused with a message naming the field and the range, never added as
    // another number.
    page.UserIdRadio()->click();
    page.Edit(1117)->setText(QStringLiteral("4294967296"));
    m_prompter.AnswerMessage(IDOK);
    page.Button(3)->click();
    EXPECT_EQ(page.Edit(1022)->text(), QStringLiteral("2"));
    EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1),
              QStringLiteral(
                  "사용자 ID: 4294967296은(는) 허용 범위를 벗어났습니다.\n0에서 4294967295 사이의 숫자를 "
                  "입력하십시오."));
    page.Edit(1117)->setText(QStringLiteral("4294967295"));
    page.Button(3)->click();
    // New entries go to the end, so after the two from the device this one has index 2. The count
    // of 2 above showed that the refused number took no place.
    EXPECT_EQ(page.Logic().Entries().At(2).value, 4294967295u);

    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    ASSERT_EQ(page.Refresh(), 1);
    // A row is selected first, so that button 4 being off is due to the missing right and not to
    // an empty selection.
    page.List()->selectRow(0);
    for (int id : {3, 4, 5, 1051}) {
        EXPECT_FALSE(page.Button(id)->isEnabled()) << id;
    }
    EXPECT_TRUE(page.Button(1358)->isEnabled());
}

TEST_F(WiegandPagesTest, Screenshot) {
    const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (dir.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    QDir().mkpath(dir);
    CDeviceRecord* record = Connected(m_sim, m_port, 7, "TQM-100");
    record->nFirmwareVersion = 1420;
    record->nDeviceType = 8;
    m_sim.with(7, [](portavia::sim::SimTerminal& t) {
        auto& list = t.state<portavia::sim::BlacklistStore>().entries;
        for (uint32_t i = 1; i <= 12; ++i) {
            // The kinds alternate, starting with a card: i = 1 gives kind 2 with value 1001 and i
            // = 2 kind 1 with 1002, up to 1012.
            list.push_back(portavia::sim::makeBlacklistEntry(static_cast<uint8_t>(1 + i % 2), 1000 + i));
        }
    });
    std::vector<uint8_t> block(kTQWiegandConfigSize, 0);
    WriteBlockField(block.data(), 8, 4, kWiegandCustom);
    WriteBlockField(block.data(), 12, 4, 40);
    WriteBlockField(block.data(), 16, 4, 3);
    WriteBlockField(block.data(), 20, 4, 0b010);
    // The fields cover bits 1 to 8, 9 to 36 and 37 to 38; with a parity bit at each end that makes
    // the 40 bits set above. Keep the starts, lengths and total in step when changing one of them.
    for (auto [j, start, length] : {std::tuple{0, 1, 8}, std::tuple{1, 9, 28}, std::tuple{2, 37, 2}}) {
        WriteBlockField(block.data(), 24 + 8 * j, 4, start);
        WriteBlockField(block.data(), 28 + 8 * j, 4, length);
    }
    WriteBlockField(block.data(), 120, 4, 2);
    WriteBlockField(block.data(), 124, 4, 0);
    WriteBlockField(block.data(), 128, 4, 0);
    // 0x1FE has bits 1 to 8 set, so the first parity is worked out over exactly the first field.
    WriteBlockField(block.data(), 132, 4, 0x1FE);
    // The second parity sits at bit 39, the last of the 40.
    WriteBlockField(block.data(), 140, 4, 39);
    WriteBlockField(block.data(), 144, 4, 1);
    WriteBlockField(block.data(), 252, 4, 123);
    SetBlock(m_sim, 7, 66, block);

    // The pages are installed before the view is created, so that it can build its tabs with them.
    InstallTalonisBlackListView();
    InstallTalonisWiegandView();
    {
        CTalonisInfoView view;
        view.resize(900, 700);
        view.show();
        view.Refresh();
        for (int tab = 0; tab < view.TabControl()->count(); ++tab) {
            const QString caption = view.TabControl()->tabText(tab);
            view.TabControl()->setCurrentIndex(tab);
            QApplication::processEvents();
            // Tabs are recognised by their caption from the string table, so the pictures do not
            // depend on the tab order. Each tab is made current and its events handled before it
            // is grabbed.
            if (caption == LoadString(10306)) {
                view.grab().save(dir + QStringLiteral("/m2_view8_wiegand.png"));
            } else if (caption == LoadString(10311)) {
                view.grab().save(dir + QStringLiteral("/m2_view8_blacklist.png"));
            }
        }
    }
    // The view is gone at the end of the block above, and only then are its two tab entries
    // emptied again, so later tests do not find these pages.
    RegisterTalonisTab(6, {});
    RegisterTalonisTab(10, {});

    // Works on the common base class, so one routine serves both wizards. The page count must
    // match the wizard, four for the terminal and five for the reader with its extra options page:
    // Next is pressed one time fewer than there are pages, and the run ends with reject().
    const auto walk = [&](CWiegandSheet& sheet, const QString& prefix, int pages) {
        sheet.resize(640, 520);
        sheet.show();
        sheet.StartRun();
        for (int p = 0; p < pages; ++p) {
            QApplication::processEvents();
            sheet.grab().save(dir + QStringLiteral("/m2_%1_page%2.png").arg(prefix).arg(p));
            if (p + 1 < pages) {
                sheet.next();
            }
        }
        sheet.reject();
    };
    CTQWiegandProperty terminalSheet;
    terminalSheet.SetFormat(block.data());
    walk(terminalSheet, QStringLiteral("tqwiegand"), 4);
    WiegandSettings settings{};
    // 244 bytes are 61 words, 0 to 60, taken from block bytes 8 to 251. The copy stops just short
    // of the fixed value at 252, so the 123 is not carried over and word 61 stays 0.
    std::memcpy(settings.words, block.data() + 8, 244);
    // Words 87 to 90 lie beyond the copied part, so the reader's own options are filled in
    // separately.
    settings.words[87] = 1;
    settings.words[88] = 12;
    settings.words[89] = 50;
    settings.words[90] = 2000;
    CWiegandProperty readerSheet;
    readerSheet.SetFormat(&settings);
    walk(readerSheet, QStringLiteral("readerwiegand"), 5);
}

} // namespace
