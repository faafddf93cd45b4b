// Transaction scopes: statements of the database layer join the open scope; scopes nest.
#include "DbTestSupport.h"

#include "core/db/DbTransaction.h"

#include <cstdlib>
#include <cstring>

// Checks how statements of the database layer take part in transaction scopes on the main
// database. The tests open scopes on the stack and write through Exec, then read back either
// through the layer, which sees the open scope's rows, or through Values, whose separate
// connection sees committed rows only. A scope that ends without Commit undoes its work.
class TransactionScopeTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(OpenMain());
        // UNIQUE lets a later test make a two-row insert fail on its second row.
        ASSERT_EQ(kDbOk, Exec("CREATE TABLE t (v INTEGER UNIQUE)"));
    }
    std::string Values() {
        RawDb raw(MainPath());
        std::string text;
        for (const auto& row : raw.Rows("SELECT v FROM t ORDER BY v")) {
            text += row[0] + " ";
        }
        return text;
    }
};

TEST_F(TransactionScopeTest, CommitKeepsAndRollbackUndoesEveryStatement) {
    {
        CDbTransaction scope;
        ASSERT_TRUE(scope.IsOpen());
        EXPECT_EQ(kDbOk, Exec("INSERT INTO t VALUES (1)"));
        EXPECT_EQ(kDbOk, Exec("INSERT INTO t VALUES (2)"));
        EXPECT_EQ("", Values()); // another connection sees nothing yet
        EXPECT_TRUE(scope.Commit());
    }
    EXPECT_EQ("1 2 ", Values());
    {
        CDbTransaction scope;
        EXPECT_EQ(kDbOk, Exec("DELETE FROM t WHERE v=?", {1}));
        EXPECT_EQ(kDbOk, Exec("INSERT INTO t VALUES (5)"));
    } // not committed
    EXPECT_EQ("1 2 ", Values());
    EXPECT_EQ(0, DbTransactionDepth(g_MainDatabase.Handle()));
}

TEST_F(TransactionScopeTest, AFailingStatementUndoesOnlyItselfAndInnerScopesRollBackAlone) {
    CDbTransaction outer;
    EXPECT_EQ(kDbOk, Exec("INSERT INTO t VALUES (1)"));
    EXPECT_NE(kDbOk, Exec("INSERT INTO t VALUES (2), (1)")); // the 2 of the failed statement goes too
    {
        CDbTransaction inner;
        EXPECT_EQ(2, DbTransactionDepth(g_MainDatabase.Handle()));
        EXPECT_EQ(kDbOk, Exec("INSERT INTO t VALUES (3)"));
    }
    {
        CDbTransaction inner;
        EXPECT_EQ(kDbOk, Exec("INSERT INTO t VALUES (4)"));
        EXPECT_TRUE(inner.Commit());
    }
    RowBuffer* rows = nullptr;
    int count = 0;
    int bytes = 0;
    // 22 is the length of the SQL text without its terminator. The count of 2 stands for rows 1
    // and 4: the 2 went with its failed statement, the 3 with its uncommitted scope.
    ASSERT_EQ(kDbOk, DbQuery(0, "SELECT count(*) FROM t", 22, &rows, &count, &bytes));
    int32_t seen = 0;
    std::memcpy(&seen, rows, 4);
    std::free(rows);
    EXPECT_EQ(2, seen); // the query joins the scope
    EXPECT_TRUE(outer.Commit());
    EXPECT_EQ("1 4 ", Values());
}
