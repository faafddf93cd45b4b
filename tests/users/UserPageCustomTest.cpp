// The custom fields of the user sheet: slot layout, write-back and the settings store.
#include "UsersTestSupport.h"

#include "core/StringTable.h"
#include "users/UserSheetCustom.h"
#include "users/ui/UserSheetCustomPage.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QTabWidget>

namespace {

// Checks the custom fields of a user from settings to record: which fields get a control slot, how
// typed values reach the members of CUserData, and how the settings form stores its single row in
// tb_customfield. One index names a field throughout, in the settings, in the form's arrays and in
// the calls that read or write a record. The database at MainPath() and the settings held by Ops()
// are separate states, so a change to the table shows in the settings only after LoadCustomFields.
class UserSheetTextSink : public StatusRecorder {
  public:
    // The base version is not called, so lastMilliseconds, which comes from it, has to be set
    // here.
    void ShowStatusMessage(const QString& text, int milliseconds) override {
        texts.push_back(text);
        lastMilliseconds = milliseconds;
    }
    QStringList texts;
};

class UserSheetCustomTest : public UsersTest {};

TEST_F(UserSheetCustomTest, UsedFieldsFillSlotsInOrder) {
    // Just two entries are touched, so the count of two below also relies on a fresh
    // CustomFieldEntry being unused.
    std::array<CustomFieldEntry, CustomFieldSettings::kFields> fields;
    fields[9].bUse = 1;  // "숫자 2"
    fields[16].bUse = 1; // "체크박스 1"
    const auto placed = CustomFieldLayout(fields);
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_EQ(placed[0].entry, 9);
    EXPECT_EQ(placed[0].slot, 0);
    EXPECT_EQ(placed[0].labelId, 3101);
    EXPECT_EQ(placed[0].fieldId, 3102);
    EXPECT_EQ(placed[1].entry, 16);
    EXPECT_EQ(placed[1].slot, 1);
    // A check box has no separate label, hence 0. Its slot still spans two control IDs: slot 0 has
    // 3101 and 3102, so the field of slot 1 is 3104.
    EXPECT_EQ(placed[1].labelId, 0);
    EXPECT_EQ(placed[1].fieldId, 3104);
    EXPECT_EQ(CustomFieldCaption(9), QStringLiteral("숫자 2"));
}

TEST_F(UserSheetCustomTest, ValuesGoToTheirFields) {
    CUserData user;
    const struct {
        const char* typed;
        int stored;
    } numbers[] = {{"42", 42}, {"abc", 0}, {"12ab", 12}, {"-7", -7}};
    // Leading digits count and the rest is dropped; text without any gives 0. The cases share one
    // record, so the last, -7, is what the read at the end of the test finds.
    for (const auto& n : numbers) {
        SetCustomFieldText(user, 9, QString::fromLatin1(n.typed));
        EXPECT_EQ(user.nCustom2, n.stored) << n.typed;
    }
    // Member numbers start again at 1 for each kind: index 7 is text 8, 9 is number 2, 13 is date
    // 2 and 19 is flag 4, which puts the first of each kind at 0, 8, 12 and 16.
    SetCustomFieldText(user, 7, QStringLiteral("eighth"));
    EXPECT_EQ(user.strCustom8, QStringLiteral("eighth"));
    SetCustomFieldDate(user, 13, QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
    EXPECT_EQ(user.dtCustom2.date(), QDate(2024, 5, 6));
    SetCustomFieldFlag(user, 19, 1);
    EXPECT_EQ(user.bCustom4, 1);
    EXPECT_EQ(CustomFieldText(user, 9), QStringLiteral("-7"));
}

TEST_F(UserSheetCustomTest, SettingsInsertThenUpdateWithQuotes) {
    RawUserDb raw(MainPath());
    raw.Exec("delete from tb_customfield");
    // Reloading after the delete makes the settings forget any earlier row, so the form starts
    // with nIndex 0 and its save inserts.
    Ops().LoadCustomFields();
    CCustomFieldForm first(Ops().m_customFields);
    EXPECT_EQ(first.nIndex, 0);
    first.useFlags[0] = 1;
    first.labels[0] = QStringLiteral("O'Brien's \"note\"");
    ASSERT_TRUE(first.Save());
    EXPECT_EQ(raw.Value("select count(*) from tb_customfield"), "1");

    // The reload brings in the index of the stored row. Without it the second form would be built
    // from settings that still say 0, and could not update that row.
    ASSERT_EQ(Ops().LoadCustomFields(), 1);
    EXPECT_EQ(Ops().m_customFields.fields[0].label, QStringLiteral("O'Brien's \"note\""));
    CCustomFieldForm second(Ops().m_customFields);
    EXPECT_NE(second.nIndex, 0);
    second.useFlags[10] = 1;
    second.labels[10] = QStringLiteral("키");
    ASSERT_TRUE(second.Save());
    EXPECT_EQ(raw.Value("select count(*) from tb_customfield"), "1");
    Ops().LoadCustomFields();
    EXPECT_EQ(Ops().m_customFields.fields[10].bUse, 1);
    EXPECT_EQ(Ops().m_customFields.fields[10].label, QStringLiteral("키"));
}

TEST_F(UserSheetCustomTest, UsedFieldNeedsName) {
    UserSheetTextSink sink;
    // The sink lives on the stack, so m_status must be put back before the test returns. The
    // checks in between are EXPECTs because a failing ASSERT would leave early and skip that.
    SetMainFrameSink(&sink);
    // The braces matter: with CustomFieldSettings() this line would declare a function instead of
    // a form.
    CCustomFieldForm form(CustomFieldSettings{});
    form.useFlags[9] = 1;
    int missing = -1;
    EXPECT_FALSE(form.Save(&missing));
    EXPECT_EQ(missing, 9);
    EXPECT_EQ(sink.texts, QStringList{QStringLiteral("숫자 2 항목의 이름이 없습니다")});
    EXPECT_EQ(sink.lastMilliseconds, 2000);
    RawUserDb raw(MainPath());
    EXPECT_EQ(raw.Value("select count(*) from tb_customfield where bnCustom2=1"), "0");
    SetMainFrameSink(&m_status);
}

TEST_F(UserSheetCustomTest, PageShowsAndWritesUsedFields) {
    CustomFieldArray fields;
    fields[9] = {1, QStringLiteral("키")};
    fields[16] = {1, QStringLiteral("주차")};
    CUserInfoCustom page;
    page.SetSettings(fields);
    CUserData user;
    user.nUserID = 5;
    user.nCustom2 = 180;
    user.bCustom1 = 1;
    // The page keeps hold of this record: WriteRecord takes no argument and writes into it, so
    // user has to stay alive until then.
    page.SetUser(&user);
    auto* number = qobject_cast<QLineEdit*>(page.Control(3102));
    auto* box = qobject_cast<QCheckBox*>(page.Control(3104));
    ASSERT_NE(number, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(number->text(), QStringLiteral("180"));
    EXPECT_TRUE(box->isChecked());
    number->setText(QStringLiteral("abc"));
    box->setChecked(false);
    // Set after the page took the user, so the page has never shown this text. If WriteRecord also
    // wrote unused fields, the value would be lost.
    user.strCustom1 = QStringLiteral("kept");
    page.WriteRecord();
    EXPECT_EQ(user.nCustom2, 0);
    EXPECT_EQ(user.bCustom1, 0);
    EXPECT_EQ(user.strCustom1, QStringLiteral("kept")); // not in use
}

TEST_F(UserSheetCustomTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    Ops().m_customFields.fields[0] = {1, QStringLiteral("사번")};
    Ops().m_customFields.fields[9] = {1, QStringLiteral("키")};
    Ops().m_customFields.fields[13] = {1, QStringLiteral("입사일")};
    Ops().m_customFields.fields[16] = {1, QStringLiteral("주차")};
    CUserInfoDlg sheet;
    CUserData user;
    sheet.SetUser(&user);
    sheet.Tabs()->setCurrentIndex(1);
    sheet.show();
    // QPixmap::save does not create folders, so the check fails when the named folder does not
    // exist.
    EXPECT_TRUE(sheet.grab().save(QDir(folder).filePath(QStringLiteral("UserInfoCustom.png"))));
    CCustomFieldDlg dialog;
    dialog.show();
    EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("CustomFieldDlg.png"))));
}

} // namespace
