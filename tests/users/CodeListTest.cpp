/*
 * Checks the list model behind the code dialogs against a small department table. A change passes
 * through the model to the database and, on success, into the visible rows and the item map, so
 * the tests compare all three. Triggers and dropped tables make the database refuse work, to show
 * that a failed change leaves the rows and the map as they were. The last test also calls the
 * map's own insert directly.
 */
#include "tests/users/CodeTablesTestSupport.h"

#include "core/CodeItem.h"
#include "core/IdMap.h"
#include "core/StringTable.h"
#include "users/CodeListLogic.h"

namespace {

constexpr int kIdsNothingSelected = 2013;
constexpr int kIdsAlreadyExists = 2118;
constexpr int kIdsUpdateFailed = 2188;

class CodeListTest : public CodeTablesTest {
  protected:
    void SetUp() override {
        CodeTablesTest::SetUp();
        // The indexes are fixed so that tests can name a stored row: Labs is 3 in the database,
        // while its place in the list depends on sorting. The rows must exist before LoadCodes
        // runs.
        Raw().Exec(
            "INSERT INTO tb_departmentcode (nIndex, strName) VALUES (1, 'sales'), (2, 'Admin'), (3, 'Labs')");
        m_logic.m_strTableName = QStringLiteral("tb_departmentcode");
        m_logic.LoadCodes();
    }
    QStringList Names() const {
        QStringList names;
        for (int row = 0; row < m_logic.rowCount(); ++row) {
            names << m_logic.NameAt(row);
        }
        return names;
    }
    // Gives -1 when the name is not listed. The comparison respects letter case, unlike the
    // duplicate check of the model.
    int RowOf(const QString& name) const { return int(Names().indexOf(name)); }
    // Reads past the model, so it shows what was really stored. A deleted row comes back as the
    // text <no row>.
    std::string StoredName(int index) {
        return Raw().Value("SELECT strName FROM tb_departmentcode WHERE nIndex=" + std::to_string(index));
    }

    CCodeListLogic m_logic;
};

TEST_F(CodeListTest, LoadsSortedByNameWithTheIndexAsItemData) {
    EXPECT_EQ(Names(), (QStringList{"Admin", "Labs", "sales"}));
    // Row 2 is sales, whose stored index is 1, so a row number must not be used as a code index.
    EXPECT_EQ(m_logic.data(m_logic.index(2, 0), CCodeListLogic::kIndexRole).toInt(), 1);
    EXPECT_EQ(m_logic.m_itemMap.GetCount(), 3);
    EXPECT_TRUE(m_status.ids.empty());
}

// An empty name is ignored without a status, while a name that differs only in case is refused
// with one. Neither may change the table. The name with an apostrophe shows that quotes reach the
// database intact.
TEST_F(CodeListTest, AddRefusesNamesPresentInAnyLetterCase) {
    struct Case {
        QString name;
        CCodeListLogic::AddResult result;
        std::vector<int> status;
    } cases[] = {
        {"", CCodeListLogic::AddResult::Nothing, {}},
        {"SALES", CCodeListLogic::AddResult::Duplicate, {kIdsAlreadyExists}},
        {"admin", CCodeListLogic::AddResult::Duplicate, {kIdsAlreadyExists}},
        {"O'Brien & Co", CCodeListLogic::AddResult::Added, {}},
        {"개발팀", CCodeListLogic::AddResult::Added, {}},
    };
    for (const Case& c : cases) {
        m_status.ids.clear();
        const std::string before = Raw().Value("SELECT count(*) FROM tb_departmentcode");
        int row = -1;
        EXPECT_EQ(m_logic.OnAdd(c.name, &row), c.result) << qPrintable(c.name);
        EXPECT_EQ(m_status.ids, c.status) << qPrintable(c.name);
        if (c.result == CCodeListLogic::AddResult::Added) {
            EXPECT_EQ(m_logic.NameAt(row), c.name);
            const int index = m_logic.IndexAt(row);
            // Indexes 1 to 3 are taken, so a larger one proves that a new row was made. It must
            // lead to the same name in the table and in the map.
            EXPECT_GT(index, 3);
            EXPECT_EQ(StoredName(index), c.name.toStdString());
            ASSERT_NE(m_logic.m_itemMap.Lookup(index), nullptr);
            EXPECT_EQ(m_logic.m_itemMap.Lookup(index)->strName, c.name);
        } else {
            EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_departmentcode"), before) << qPrintable(c.name);
        }
    }
    // A fresh load puts the added names in their sorted places.
    m_logic.LoadCodes();
    EXPECT_EQ(Names(), (QStringList{"Admin", "Labs", "O'Brien & Co", "sales", "개발팀"}));
}

// The edited row is not left out of the comparison, so confirming Labs unchanged or changing only
// its case to LABS is refused like the foreign name ADMIN. Unlike an add, a refused rename asks
// through a message box, which needs one queued answer per attempt.
TEST_F(CodeListTest, RenameCountsTheEditedRowInTheDuplicateTest) {
    const int labs = RowOf("Labs");
    for (const char* text : {"Labs", "LABS", "ADMIN"}) {
        m_prompter.AnswerMessage(IDOK);
        EXPECT_FALSE(m_logic.setData(m_logic.index(labs, 0), QString::fromUtf8(text), Qt::EditRole)) << text;
        EXPECT_EQ(m_prompter.Messages().last(), LoadString(kIdsAlreadyExists));
    }
    // No answer is queued here, so a message box would fail the test: an empty name is dropped
    // silently.
    EXPECT_FALSE(m_logic.setData(m_logic.index(labs, 0), QString(), Qt::EditRole)); // a cancelled edit
    EXPECT_EQ(m_logic.NameAt(labs), "Labs");
    EXPECT_EQ(StoredName(3), "Labs");

    EXPECT_TRUE(m_logic.setData(m_logic.index(labs, 0), QStringLiteral("R'n'D"), Qt::EditRole));
    EXPECT_EQ(m_logic.NameAt(labs), "R'n'D");
    EXPECT_EQ(StoredName(3), "R'n'D");
    EXPECT_EQ(m_logic.m_itemMap.Lookup(3)->strName, "R'n'D");
}

TEST_F(CodeListTest, FailedRenameOrDeleteIsReportedAndKeepsTheRow) {
    // The triggers let reading work but abort each update and delete, so the row can still be
    // found while its change fails.
    Raw().Exec(
        "CREATE TRIGGER no_update BEFORE UPDATE ON tb_departmentcode BEGIN SELECT RAISE(ABORT, 'no'); END");
    Raw().Exec(
        "CREATE TRIGGER no_delete BEFORE DELETE ON tb_departmentcode BEGIN SELECT RAISE(ABORT, 'no'); END");
    const int labs = RowOf("Labs");
    EXPECT_FALSE(m_logic.setData(m_logic.index(labs, 0), QStringLiteral("Research"), Qt::EditRole));
    EXPECT_FALSE(m_logic.OnDelete(labs));
    // Both failures report the same status, one entry for each.
    EXPECT_EQ(m_status.ids, (std::vector<int>{kIdsUpdateFailed, kIdsUpdateFailed}));
    EXPECT_EQ(m_logic.NameAt(labs), "Labs");
    EXPECT_EQ(m_logic.m_itemMap.Lookup(3)->strName, "Labs");
    EXPECT_EQ(m_logic.rowCount(), 3);
}

// Only the call without a selection, row -1, shows a message. The real delete has no answer queued
// and so must not ask. User 42 keeps department 3 although that code is gone, so readers of the
// user table can meet an index without a name.
TEST_F(CodeListTest, DeleteAsksNothingAndLeavesUsersTheirIndex) {
    Raw().Exec("INSERT INTO tb_userinfo (nUserID, nDepartment) VALUES (42, 3)");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(m_logic.OnDelete(-1));
    EXPECT_EQ(m_prompter.Messages().last(), LoadString(kIdsNothingSelected));

    EXPECT_TRUE(m_logic.OnDelete(RowOf("Labs")));
    EXPECT_EQ(Names(), (QStringList{"Admin", "sales"}));
    EXPECT_EQ(m_logic.m_itemMap.Lookup(3), nullptr);
    EXPECT_EQ(StoredName(3), "<no row>");
    EXPECT_EQ(Raw().Value("SELECT nDepartment FROM tb_userinfo WHERE nUserID=42"), "3");
}

TEST_F(CodeListTest, FailedLoadShowsTheStatusAndAnEmptyList) {
    Raw().Exec("DROP TABLE tb_departmentcode");
    m_logic.LoadCodes();
    // The three rows loaded by SetUp must go too; a failed load does not keep the old list.
    EXPECT_EQ(m_logic.rowCount(), 0);
    // The database's own reason: no server is involved.
    EXPECT_TRUE(m_status.ids.empty());
    EXPECT_EQ(m_status.texts, std::vector<QString>{
                                  LoadString(62774).arg(QStringLiteral("no such table: tb_departmentcode"))});
}

TEST_F(CodeListTest, AddCodeGivesTheInsertedRowsIndexOrMinusOne) {
    CIdMap<CCodeItem> map;
    // A row of the same name in other case already exists: the new row's own index is the result.
    const int index = map.AddCode(QStringLiteral("tb_departmentcode"), QStringLiteral("SALES"));
    // Three rows exist, so the new one gets 4. A lookup by name alone could have returned 1, the
    // index of sales.
    EXPECT_EQ(index, 4);
    ASSERT_NE(map.Lookup(4), nullptr);
    EXPECT_EQ(map.Lookup(4)->strName, "SALES");
    ASSERT_NE(map.Lookup(1), nullptr); // the table compares names without letter case
    EXPECT_EQ(map.Lookup(1)->strName, "sales");

    EXPECT_EQ(map.AddCode(QStringLiteral("tb_userinfo"), QStringLiteral("x")), -1);

    // Here the insert succeeds but its row is gone before it can be read back, which must also
    // give -1.
    Raw().Exec("CREATE TRIGGER lose_it AFTER INSERT ON tb_titlecode BEGIN DELETE FROM tb_titlecode "
               "WHERE nIndex = new.nIndex; END");
    EXPECT_EQ(map.AddCode(QStringLiteral("tb_titlecode"), QStringLiteral("Lost")), -1);

    Raw().Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_companycode BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(map.AddCode(QStringLiteral("tb_companycode"), QStringLiteral("Acme")), -1);
    // Only sales and SALES are in the map: the three failed calls added nothing.
    EXPECT_EQ(map.GetCount(), 2);

    // The trigger on the company table still stands, so the model's add meets the same refusal and
    // turns it into Failed with a status, without a row.
    int row = -1;
    m_logic.m_strTableName = QStringLiteral("tb_companycode");
    m_logic.LoadCodes();
    EXPECT_EQ(m_logic.OnAdd(QStringLiteral("Acme"), &row), CCodeListLogic::AddResult::Failed);
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsUpdateFailed});
    EXPECT_EQ(m_logic.rowCount(), 0);
}

} // namespace
