// The card Wiegand sheet walked page by page.
#include "cards/ui/SmartCardWiegandProperty.h"
#include "core/app/PortaviaApp.h"
#include "tests/cards_ui/CardsUiSupport.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Walks the Wiegand sheet from the kind page through the format grid to the parity page and checks
// the words it leaves in the caller's WiegandSettings. SetFormat() hands over a pointer to the
// record and StartRun() begins the walk; going to the next page writes the page's choices into
// that record. The record therefore has to outlive the sheet's use of it. The manage right comes
// from the global theApp, set for a test and cleared after it.
class CardWiegandSheetTest : public CardsUiTest {
  protected:
    void SetUp() override {
        CardsUiTest::SetUp();
        theApp.m_nManageAuthority = -1;
    }
    void TearDown() override {
        theApp.m_nManageAuthority = 0;
        CardsUiTest::TearDown();
    }
};

TEST_F(CardWiegandSheetTest, KindsShowTheirGridsAndAKindChangeClearsWhatDependsOnIt) {
    WiegandSettings record{};
    // Word 0 is the kind, one more than the index of its radio button, so 3 checks KindRadio(2).
    // The rest describes 6 bits with one field at 0, 4 long, and an E bit at 5.
    record.words[0] = 3;
    record.words[1] = 6;
    record.words[2] = 1;
    record.words[3] = 1;
    record.words[4] = 0;
    record.words[5] = 4;
    record.words[28] = 1;
    record.words[29] = 5;
    record.words[85] = 11;
    record.words[90] = 12;
    record.words[91] = 1;
    CSmartCardWiegandProperty sheet;
    EXPECT_EQ(QString::fromUtf8("Wiegand / ABA Track II 설정"), sheet.windowTitle());
    sheet.SetFormat(&record);
    sheet.StartRun();
    EXPECT_TRUE(sheet.m_type.KindRadio(2)->isChecked());

    // User defined to pass-through: fields and parity go, 85-90 stay.
    sheet.m_type.KindRadio(1)->click();
    sheet.next();
    ASSERT_EQ(1, sheet.currentId());
    EXPECT_EQ(2, record.words[0]);
    for (int w : {2, 3, 4, 5, 28, 29, 91}) {
        EXPECT_EQ(0, record.words[w]) << w;
    }
    EXPECT_EQ(11, record.words[85]);
    EXPECT_EQ(12, record.words[90]);

    // The standard kind: E at 0, I at 9-24, O at 25, a total of 26 that cannot be changed.
    sheet.back();
    sheet.m_type.KindRadio(0)->click();
    sheet.next();
    const struct {
        int cell;
        int role;
    } standard[] = {{0, kRoleE}, {1, kRoleBlank}, {8, kRoleBlank}, {9, kRoleI}, {24, kRoleI}, {25, kRoleO}};
    // The cells checked lie at the edges of the runs, where a shift by one position would show.
    for (const auto& c : standard) {
        EXPECT_EQ(c.role, sheet.m_format.Cell(c.cell)->Role()) << c.cell;
    }
    EXPECT_EQ("26", sheet.m_format.TotalEdit()->text());
    EXPECT_FALSE(sheet.m_format.TotalEdit()->isEnabled());
    CardsUiShot(sheet, QStringLiteral("CardWiegandFormatPage"));
}

TEST_F(CardWiegandSheetTest, UserDefinedGridGivesItsFieldsAndParity) {
    WiegandSettings record{};
    record.words[0] = 3;
    CSmartCardWiegandProperty sheet;
    sheet.SetFormat(&record);
    sheet.StartRun();
    sheet.next();
    sheet.m_format.TotalEdit()->setText(QStringLiteral("6"));
    // The new total takes effect through the Apply button, so it comes before the cells are
    // clicked.
    sheet.m_format.ApplyButton()->click();
    // I I blank blank I E
    sheet.m_format.RoleButton(kRoleI)->click();
    for (int i : {0, 1, 4}) {
        sheet.m_format.Cell(i)->click();
    }
    sheet.m_format.RoleButton(kRoleE)->click();
    sheet.m_format.Cell(5)->click();
    sheet.next();
    ASSERT_EQ(2, sheet.currentId());
    EXPECT_EQ(3, record.words[2]);
    EXPECT_EQ(0b101, record.words[3]);
    const int fields[3][2] = {{0, 2}, {2, 2}, {4, 1}};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fields[k][0], record.words[4 + 2 * k]) << k;
        EXPECT_EQ(fields[k][1], record.words[5 + 2 * k]) << k;
    }
    EXPECT_EQ(1, record.words[28]);
    EXPECT_EQ(5, record.words[29]);
    EXPECT_EQ(0, record.words[30]);
    EXPECT_TRUE(sheet.m_parity.isComplete());
    CardsUiShot(sheet, QStringLiteral("CardWiegandParityPage"));
}

TEST_F(CardWiegandSheetTest, WithoutTheManageRightNothingChangesAndNothingFinishes) {
    theApp.m_nManageAuthority = -1 & ~32;
    WiegandSettings record{};
    record.words[0] = 1;
    record.words[1] = 26;
    CSmartCardWiegandProperty sheet;
    sheet.SetFormat(&record);
    sheet.StartRun();
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(sheet.m_type.KindRadio(i)->isEnabled());
    }
    CardsUiShot(sheet, QStringLiteral("CardWiegandTypePageReadOnly"));
    // Moving through the pages stays possible without the right; it is the incomplete last page
    // that keeps QWizard from enabling Finish.
    sheet.next();
    sheet.next();
    ASSERT_EQ(2, sheet.currentId());
    EXPECT_FALSE(sheet.m_parity.isComplete());
}

} // namespace
