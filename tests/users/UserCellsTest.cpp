// The cells of the user grid as one table, their sort keys, and the field names the CSV wizards offer.
#include "UsersTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "users/UserCells.h"
#include "users/UserColumns.h"
#include "users/UserFieldNames.h"

#include <QLocale>

#include <functional>

namespace {

// One row of the table: set changes a fresh user, and expected is a function so that string table
// and locale are asked when the row is checked, not when the table is built. The last field
// chooses the extended access groups.
struct CellCase {
    const char* what;
    int column;
    std::function<void(CUserData&)> set;
    std::function<QString()> expected;
    bool extended = false;
};

QString UserCellsText(const char* s) {
    return QString::fromUtf8(s);
}

} // namespace

class UserCellsTest : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        g_CompanyCodeMap.SetAt(3, std::make_unique<CCodeItem>(3, QStringLiteral("Venmark")));
        CAccessGroupData classic;
        // The same index as the extended group below, under another name, so a cell that looks in
        // the wrong map shows the wrong text instead of an empty one.
        classic.nIndex = 5;
        classic.strName = QStringLiteral("classic five");
        g_AccessGroupMap.AddCopy(classic);
        CAccessGroupDataEx extended;
        extended.nIndex = 5;
        extended.strName = QStringLiteral("extended five");
        g_AccessGroupMapEx.AddCopy(extended);
        CTnaRuleGroupData group;
        group.nIndex = 9;
        group.strName = QStringLiteral("shift nine");
        g_RuleGroupMap.AddCopy(group);
    }
    void TearDown() override {
        // The maps are global; entries left behind would turn up in the tests that follow.
        g_CompanyCodeMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
        g_AccessGroupMapEx.RemoveAll();
        g_RuleGroupMap.RemoveAll();
        UsersTest::TearDown();
    }
};

TEST_F(UserCellsTest, CellsAsOneTable) {
    const QLocale system; // the program's locale
    const QDate lastDay(2030, 12, 31);
    // Codes without an entry, such as company 4 or rule group 10, give an empty cell and not the
    // number. Access group byte 1 belongs to column 10 and byte 2 to column 11. The number in
    // brackets counts duress flags over the fingers, here 0 and 4. A custom number of -1 is shown
    // unsigned, as 2^32 - 1.
    const CellCase cases[] = {
        {"card high byte first", 18, [](CUserData& u) { u.nCardNo = 0x12AB00FFu; },
         [] { return UserCellsText("12 ab 00 ff"); }},
        {"templates with two duress flags", 17,
         [](CUserData& u) {
             u.nTemplateNum = 3;
             u.bDuress[0] = 1;
             u.bDuress[4] = 1;
         },
         [] { return UserCellsText("3 (2)"); }},
        {"templates without duress", 17, [](CUserData& u) { u.nTemplateNum = 3; }, [] { return UserCellsText("3"); }},
        {"expiry at midnight: the date alone", 16,
         [&](CUserData& u) { u.dtExpiredate = QDateTime(lastDay, QTime(0, 0)); },
         [&] { return system.toString(lastDay, QLocale::ShortFormat); }},
        {"company none", 3, [](CUserData& u) { u.nCompany = 0xFFFF; }, [] { return QString(); }},
        {"company known", 3, [](CUserData& u) { u.nCompany = 3; }, [] { return UserCellsText("Venmark"); }},
        {"company unknown", 3, [](CUserData& u) { u.nCompany = 4; }, [] { return QString(); }},
        {"group byte 255", 11, [](CUserData& u) { u.SetAccessGroup(2, 255); }, [] { return QString(); }},
        {"group from the classic map", 10, [](CUserData& u) { u.SetAccessGroup(1, 5); },
         [] { return UserCellsText("classic five"); }},
        {"group from the extended map", 10, [](CUserData& u) { u.SetAccessGroup(1, 5); },
         [] { return UserCellsText("extended five"); }, true},
        {"custom number unsigned", 31, [](CUserData& u) { u.nCustom1 = -1; },
         [] { return UserCellsText("4294967295"); }},
        {"user ID above 2^31", 1, [](CUserData& u) { u.nUserID = 3000000000u; },
         [] { return UserCellsText("3000000000"); }},
        {"female", 6, [](CUserData& u) { u.bGender = 1; }, [] { return LoadString(30019); }},
        {"male", 6, [](CUserData& u) { u.bGender = 0; }, [] { return LoadString(30018); }},
        {"always-pass card", 22, [](CUserData& u) { u.nBypassID = 1; }, [] { return LoadString(30000); }},
        {"administrator", 43, [](CUserData& u) { u.nAdminLevel = 240; }, [] { return LoadString(20400); }},
        {"ordinary user", 43, [](CUserData& u) { u.nAdminLevel = 241; }, [] { return LoadString(20401); }},
        {"inactive", 44, [](CUserData& u) { u.bActive = 0; }, [] { return LoadString(30001); }},
        {"known rule group", 45, [](CUserData& u) { u.nTNAGroup = 9; }, [] { return UserCellsText("shift nine"); }},
        {"unknown rule group", 45, [](CUserData& u) { u.nTNAGroup = 10; }, [] { return QString(); }},
        {"custom yes/no", 40, [](CUserData& u) { u.bCustom2 = 1; }, [] { return LoadString(30000); }},
    };
    for (const CellCase& c : cases) {
        // A new user for each row, so no field set by one row can leak into the next.
        CUserData user;
        c.set(user);
        UserCellContext context;
        context.accessGroupEx = c.extended;
        EXPECT_EQ(c.expected(), UserCellText(user, c.column, context)) << c.what;
    }
}

TEST_F(UserCellsTest, ExpiryWithATimeShowsDateAndTime) {
    CUserData user;
    user.dtExpiredate = QDateTime(QDate(2030, 12, 31), QTime(23, 59, 59));
    const QString text = UserCellText(user, 16, {});
    EXPECT_TRUE(text.startsWith(QLocale().toString(QDate(2030, 12, 31), QLocale::ShortFormat)))
        << qPrintable(text);
    // Only minutes and seconds are looked for, because the hour may be written as 23 or as 11 with
    // a PM mark, depending on the locale.
    EXPECT_TRUE(text.contains(QStringLiteral("59:59"))) << qPrintable(text);
}

TEST_F(UserCellsTest, NumbersAndDatesSortByValueNotByText) {
    CUserData nine;
    CUserData ten;
    nine.nUserID = 9;
    // As text "10" would come before "9"; by value it must come after.
    ten.nUserID = 10;
    // Locale dates of different years and months do not sort as text in date order.
    nine.dtBirthday = QDateTime(QDate(1999, 12, 1), QTime(0, 0));
    ten.dtBirthday = QDateTime(QDate(2000, 2, 1), QTime(0, 0));
    for (int column : {1, 14}) {
        const UserSortKey a = UserCellSortKey(nine, column, {});
        const UserSortKey b = UserCellSortKey(ten, column, {});
        // Both keys must be numeric before their numbers mean anything, so a failure here ends the
        // test.
        ASSERT_TRUE(a.numeric && b.numeric) << column;
        EXPECT_LT(a.number, b.number) << column;
    }
    // The expiry sorts by its time within a day.
    nine.dtExpiredate = QDateTime(QDate(2030, 1, 1), QTime(18, 0));
    ten.dtExpiredate = QDateTime(QDate(2030, 1, 1), QTime(9, 0));
    EXPECT_GT(UserCellSortKey(nine, 16, {}).number, UserCellSortKey(ten, 16, {}).number);
    // Text columns sort by their text.
    nine.strUserName = QStringLiteral("b");
    EXPECT_FALSE(UserCellSortKey(nine, 2, {}).numeric);
    EXPECT_EQ(QStringLiteral("b"), UserCellSortKey(nine, 2, {}).text);
}

TEST_F(UserCellsTest, FieldNamesLeaveOutCheckTemplatesRfidAndUnusedCustomFields) {
    CustomFieldSettings settings;
    // Custom field 0 belongs to column 23 and field 19 to column 42, as 23 + 19. Field 1, column
    // 24, is left at its default and must come out blank like the unused one, whose label is set
    // to show that bUse decides and not the text.
    settings.fields[0].bUse = 1;
    settings.fields[0].label = QStringLiteral("Badge colour");
    settings.fields[19].bUse = 0;
    settings.fields[19].label = QStringLiteral("unused");
    const QStringList names = UserFieldNames(settings);
    // Names left out are blank entries and not missing ones, so the index in the list stays the
    // column number. The size is asserted before the list is indexed.
    ASSERT_EQ(kUserColumnCount, names.size());
    for (int blank : {0, 17, 19, 24, 42}) {
        EXPECT_TRUE(names[blank].isEmpty()) << blank;
    }
    EXPECT_EQ(QStringLiteral("Badge colour"), names[23]);
    EXPECT_EQ(LoadString(301), names[1]);
    EXPECT_EQ(LoadString(344), names[45]);
    // Two empty strings would pass the comparison above, so the last name is also checked for
    // having a text.
    EXPECT_FALSE(names[45].isEmpty());
}
