// Statements, queries into row buffers and the row reader.
#include "DbTestSupport.h"

#include "core/db/DbDate.h"

#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <cstring>

namespace {

// Fills a scratch table with columns of different declared types to check how query results become
// fixed-size row buffers and how CRowReader walks them. A typical test inserts rows with Exec,
// runs DbQuery through Query into a Result that owns the buffer, and takes a reader from Row that
// has to be read in column order. Later tests turn to DbDelete, connection strings and Compact,
// and use RawDb to look at the file itself by its path. Compact and the schema step depend on
// process-wide flags, so a test that needs them to run again calls ResetProcessFlags first.
class QueryTest : public DbTest {
  protected:
    // The base SetUp has to run before OpenMain. The ASSERT macros end SetUp at the first failure,
    // and the test body then does not run against a missing table.
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(OpenMain());
        ASSERT_EQ(Exec("CREATE TABLE t (nId LONG INTEGER, dtWhen DATETIME TEXT, strName VARCHAR(255), "
                       "gKey GUID, template MEMO TEXT, pData IMAGE BLOB, strCode CHAR(38))"),
                  0);
    }

    // Owns the row buffer and frees it with std::free, so it is passed by reference and not
    // copied. The start value -1 keeps a query that never ran from looking like success, which is
    // 0.
    struct Result {
        int rc = -1;
        RowBuffer* buffer = nullptr;
        int rows = 0;
        int bytes = 0;
        ~Result() { std::free(buffer); }
        // The row size is derived from the totals, so it includes every slot of the row. With no
        // rows it gives 0 instead of dividing by zero.
        int RowSize() const { return rows ? bytes / rows : 0; }
        // Rows lie one after the other without gaps, so row i starts at i times the row size. The
        // index is widened to size_t before the multiplication, which keeps the offset of a late
        // row in a large result from overflowing an int.
        CRowReader Row(int i) const { return CRowReader(buffer + size_t(i) * RowSize(), RowSize()); }
    };

    // Use a fresh Result for each query: nothing here frees an earlier buffer before its pointer
    // is handed to DbQuery again.
    static void Query(Result& r, const std::string& sql, int tableId = 0, const DbParams& params = {}) {
        std::vector<char> text(sql.begin(), sql.end()); // no terminator after the text
        r.rc = DbQuery(tableId, text.data(), int(text.size()), &r.buffer, &r.rows, &r.bytes, params);
    }
};

// nId, dtWhen, strName, gKey (no bytes), template, pData, strCode.
constexpr int kRowSize = kIntSlot + kDateSlot + kTextSlot + 0 + kTextSlot + kTextSlot + kTextSlot;

// Reads one full row and one almost empty row through every slot. The gKey column is selected and
// has a value, but takes no bytes, so the reader goes straight from strName to template.
TEST_F(QueryTest, RowsHaveOneSlotPerColumnSizedByItsDeclaredType) {
    ASSERT_EQ(Exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?)",
                   {uint32_t(0xFFFFFFFF), "2007-09-20 13:45:07", "홍길동", "guid", "0012345",
                    DbValue::Blob("\x01\x02", 2), "0461076"}),
              0);
    ASSERT_EQ(Exec("INSERT INTO t (nId) VALUES (7)"), 0); // every other column NULL
    Result r;
    Query(r, "SELECT nId, dtWhen, strName, gKey, template, pData, strCode FROM t ORDER BY rowid");
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.rows, 2);
    EXPECT_EQ(r.bytes, 2 * kRowSize);

    CRowReader first = r.Row(0);
    int32_t id = 0;
    double when = 0;
    QString name;
    QByteArray block;
    EXPECT_EQ(first.ReadInt(id), 1);
    // All 32 bits set were stored from an unsigned value; the slot gives them back as the signed
    // number -1.
    EXPECT_EQ(id, -1);
    EXPECT_EQ(first.ReadDate(when), 1);
    // 39345 is the day number of 2007-09-20, and 13:45:07 is 49507 of the day's 86400 seconds,
    // about 0.573. The tolerance of 1e-9 days is below a tenth of a millisecond.
    EXPECT_NEAR(when, 39345 + (13 * 3600 + 45 * 60 + 7) / 86400.0, 1e-9);
    EXPECT_EQ(first.ReadString(name), 1);
    EXPECT_EQ(name, QStringLiteral("홍길동"));
    EXPECT_EQ(first.ReadBlock(block), 1);
    EXPECT_EQ(block, QByteArray("0012345"));
    // Filled with 'x' first, so the zeros found afterwards must have been written by ReadBlock.
    std::vector<char> binary(kLongSlot, 'x');
    EXPECT_EQ(first.ReadBlock(binary.data(), binary.size()), 1);
    EXPECT_EQ(binary, std::vector<char>(kLongSlot, '\0')); // binary data is read with DbQueryImage
    EXPECT_EQ(first.ReadString(name), 1);
    EXPECT_EQ(name, QStringLiteral("0461076"));
    // The reads so far have used up exactly one row. A slot of the wrong size or a column read
    // twice would show up here.
    EXPECT_EQ(first.Position(), kRowSize);
    // A read at the end returns 0 and also clears its target, which still held -1.
    EXPECT_EQ(first.ReadInt(id), 0) << "reading past the row";
    EXPECT_EQ(id, 0);

    // The targets still hold the values of the first row, so these checks also prove that a NULL
    // column overwrites them: a date becomes 0.0 and texts become empty.
    CRowReader second = r.Row(1);
    second.ReadInt(id);
    EXPECT_EQ(id, 7);
    second.ReadDate(when);
    EXPECT_EQ(when, 0.0);
    second.ReadString(name);
    EXPECT_TRUE(name.isEmpty());
    second.ReadBlock(block);
    EXPECT_TRUE(block.isEmpty());
}

// COUNT(*) and MAX(nId) are expressions without a declared column type, yet each takes a 4-byte
// slot. The number 42 goes into a VARCHAR column, which SQLite stores as text, and comes back as
// "42".
TEST_F(QueryTest, ExpressionsTakeIntegerSlotsAndTextSlotsTakeNumbersAsText) {
    ASSERT_EQ(Exec("INSERT INTO t (nId, strName) VALUES (3, 42), (9, 'x')"), 0);
    Result r;
    Query(r, "SELECT COUNT(*), MAX(nId), strName FROM t WHERE nId = 3");
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.rows, 1);
    EXPECT_EQ(r.bytes, 4 + 4 + kTextSlot);
    CRowReader row = r.Row(0);
    int32_t count = 0, max = 0;
    std::string text;
    row.ReadInt(count);
    row.ReadInt(max);
    row.ReadString(text);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(max, 3);
    EXPECT_EQ(text, "42");
}

// One text as stored and as it must come back; what only labels the trace of a failing case.
struct TextCase {
    const char* what;
    QString stored;
    QString read;
};

// A short text keeps what a 254-byte slot of the Korean code page held: 254 ASCII characters or 127
// Korean ones, always cut at a whole character; the next column is unaffected.
TEST_F(QueryTest, ShortTextsAreCutAtWholeCharacters) {
    const QString hangul = QStringLiteral("가");
    // A Korean character counts as two bytes here although UTF-8 needs three. In the mixed case 1
    // + 126 * 2 = 253 bytes fit, and one more character would make 255, so the last byte stays
    // unused. The four-byte characters count as two as well: 127 of the 200 remain.
    const TextCase cases[] = {
        {"255 ASCII", QString(255, QLatin1Char('a')), QString(254, QLatin1Char('a'))},
        {"254 ASCII", QString(254, QLatin1Char('b')), QString(254, QLatin1Char('b'))},
        {"127 Korean", hangul.repeated(127), hangul.repeated(127)},
        {"128 Korean", hangul.repeated(128), hangul.repeated(127)},
        {"200 Korean", hangul.repeated(200), hangul.repeated(127)},
        {"ASCII then Korean", QStringLiteral("a") + hangul.repeated(127),
         QStringLiteral("a") + hangul.repeated(126)},
        {"four-byte characters", QStringLiteral("😀").repeated(200), QStringLiteral("😀").repeated(127)},
        {"empty", QString(), QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The query below has no condition, so the row of the previous case must go first or rows
        // would not be 1.
        ASSERT_EQ(Exec("DELETE FROM t"), 0);
        // The same text goes into VARCHAR(255) and CHAR(38). SQLite does not enforce declared
        // lengths, and both columns are expected to be cut at the same place.
        ASSERT_EQ(Exec("INSERT INTO t (strName, strCode, nId) VALUES (?, ?, 77)", {c.stored, c.stored}), 0);
        Result r;
        // The number sits between the two texts, so a text that ran over its slot, or a reader
        // that moved by the wrong amount, would damage the 77.
        Query(r, "SELECT strName, nId, strCode FROM t");
        ASSERT_EQ(r.rc, 0);
        ASSERT_EQ(r.rows, 1);
        CRowReader row = r.Row(0);
        QString name, code;
        int32_t id = 0;
        row.ReadString(name);
        row.ReadInt(id);
        row.ReadString(code);
        EXPECT_EQ(name, c.read);
        EXPECT_EQ(id, 77);
        EXPECT_EQ(code, c.read);
    }
}

TEST_F(QueryTest, StringIntoSmallBufferStopsAtItsEnd) {
    ASSERT_EQ(Exec("INSERT INTO t (strName) VALUES (?)", {QStringLiteral("가나다라")}), 0);
    Result r;
    Query(r, "SELECT strName FROM t");
    ASSERT_EQ(r.rc, 0);
    // The array is four bytes longer than the length passed to ReadString, so a write past that
    // length lands on a '#' that the last check looks at.
    char buffer[12];
    std::memset(buffer, '#', sizeof buffer);
    CRowReader row = r.Row(0);
    EXPECT_EQ(row.ReadString(buffer, 8), 1);
    EXPECT_STREQ(buffer, "가나"); // 6 bytes: a third character would need 9 with the terminator
    EXPECT_EQ(buffer[8], '#');
}

// The template column is a long text by its own declaration, strName only when the query names the
// template table. The test covers a text that fills the slot exactly, one that is too long, and
// the same strName read both ways.
TEST_F(QueryTest, LongTextsFillTheirSlotAndTemplateTextsAreLong) {
    const QByteArray full(768, 'T');
    // The 300 characters exceed VARCHAR(255) but are stored whole, so any cut seen later happens
    // on reading.
    ASSERT_EQ(Exec("INSERT INTO t (nId, template, strName) VALUES (1, ?, ?)",
                   {QString::fromLatin1(full), QString(300, QLatin1Char('n'))}),
              0);
    ASSERT_EQ(Exec("INSERT INTO t (nId, template) VALUES (2, ?)", {QString(800, QLatin1Char('U'))}), 0);
    Result r;
    Query(r, "SELECT template, nId FROM t ORDER BY nId");
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.RowSize(), kTextSlot + 4);
    // One byte more than the slot: a block of exactly 768 bytes has no room for a terminator, and
    // the extra '#' shows that none is written behind it.
    std::vector<char> slot(kLongSlot + 1, '#');
    CRowReader first = r.Row(0);
    first.ReadBlock(slot.data(), kLongSlot);
    EXPECT_EQ(QByteArray(slot.data(), kLongSlot), full);
    EXPECT_EQ(slot[kLongSlot], '#');
    int32_t id = 0;
    first.ReadInt(id);
    EXPECT_EQ(id, 1);
    QByteArray cut;
    // Row gives a new reader that starts at the first column, so the state of the reader for row 0
    // does not matter. Of the 800 characters stored, 768 are left.
    r.Row(1).ReadBlock(cut);
    EXPECT_EQ(cut, QByteArray(768, 'U'));

    // In a query of the template table every text column is a long text.
    Result t;
    Query(t, "SELECT strName FROM t WHERE nId = 1", TABLE_TEMPLATE);
    ASSERT_EQ(t.rc, 0);
    EXPECT_EQ(t.bytes, kTextSlot);
    QByteArray name;
    t.Row(0).ReadBlock(name);
    EXPECT_EQ(name, QByteArray(300, 'n'));
    // The same statement with table number 0 treats strName as a short text again: 254 of the 300
    // characters come back. The target array held 300 bytes before, so its content is replaced and
    // not appended to.
    Result other;
    Query(other, "SELECT strName FROM t WHERE nId = 1");
    ASSERT_EQ(other.rc, 0);
    other.Row(0).ReadBlock(name);
    EXPECT_EQ(name, QByteArray(254, 'n'));
}

// The stored text is also the expected result of converting the number back.
struct DateCase {
    const char* stored;
    double read;
};

TEST_F(QueryTest, DatesReadAsDaysSince18991230) {
    // Before the epoch the whole part counts days backwards and the time is added to its size:
    // 06:00 on the day before gives -1 - 0.25 = -1.25, not -0.75. In the same way noon on
    // 1800-01-01, 36522 days before the epoch, gives -36522.5.
    const DateCase cases[] = {
        {"1899-12-30 00:00:00", 0.0},
        {"1899-12-30 06:00:00", 0.25}, // a time of day alone
        {"1899-12-31 18:00:00", 1.75},
        {"1899-12-29 06:00:00", -1.25}, // before the epoch the time is subtracted
        {"1899-12-29 00:00:00", -1.0},
        {"1800-01-01 12:00:00", -36522.5},
        {"2000-01-01 00:00:00", 36526.0},
        {"2007-09-20", 39345.0},
        {"not a date", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_EQ(Exec("DELETE FROM t"), 0);
        ASSERT_EQ(Exec("INSERT INTO t (dtWhen) VALUES (?)", {c.stored}), 0);
        Result r;
        Query(r, "SELECT dtWhen FROM t");
        ASSERT_EQ(r.rc, 0);
        // 99 is no expected value, so the cases that read as 0.0 pass only if ReadDate writes the
        // zero.
        double when = 99;
        r.Row(0).ReadDate(when);
        EXPECT_NEAR(when, c.read, 1e-9);
        // Zero is skipped because it stands for the epoch and for unreadable text alike, so it
        // cannot be turned back into one stored text. The result is cut to the stored length
        // because "2007-09-20" has no time part.
        if (c.read != 0.0) {
            EXPECT_EQ(OleDateToDbText(c.read).left(std::strlen(c.stored)), QString::fromLatin1(c.stored));
        }
    }
}

// Covers a query without rows, which is a success with zero sizes, and a result of several
// thousand rows whose offsets must still be right at the far end.
TEST_F(QueryTest, EmptyAndLargeResults) {
    Result empty;
    Query(empty, "SELECT nId FROM t");
    EXPECT_EQ(empty.rc, 0);
    EXPECT_EQ(empty.rows, 0);
    EXPECT_EQ(empty.bytes, 0);
    EXPECT_NE(empty.buffer, nullptr); // still allocated; the caller frees it

    // The recursive query counts from 1 to 6000 and inserts all rows in one statement. Ordered by
    // nId, row i therefore holds i + 1: row 2047 holds 2048 and "row 2048".
    ASSERT_EQ(Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                   "INSERT INTO t (nId, strName) SELECT i, 'row ' || i FROM n"),
              0);
    Result large;
    Query(large, "SELECT nId, strName FROM t ORDER BY nId");
    ASSERT_EQ(large.rc, 0);
    ASSERT_EQ(large.rows, 6000);
    EXPECT_GT(large.bytes, 65536);
    for (int i : {0, 2047, 5999}) {
        CRowReader row = large.Row(i);
        int32_t id = 0;
        std::string name;
        row.ReadInt(id);
        row.ReadString(name);
        EXPECT_EQ(id, i + 1);
        EXPECT_EQ(name, "row " + std::to_string(i + 1));
    }
}

// Statement errors come back as code 302 and not as an exception. The null buffer tells a failed
// query from an empty one, which does get a buffer.
TEST_F(QueryTest, FailuresAreCodesAndReturnNoBuffer) {
    Result bad;
    Query(bad, "SELECT nope FROM t");
    EXPECT_EQ(bad.rc, 302);
    EXPECT_EQ(bad.buffer, nullptr);
    Result two;
    // Each half is valid on its own; a text with two statements is refused as a whole.
    Query(two, "SELECT 1; DELETE FROM t");
    EXPECT_EQ(two.rc, 302);
    EXPECT_EQ(Exec("INSERT INTO nothing VALUES (1)"), 302);
    EXPECT_FALSE(g_MainDatabase.LastError().isEmpty());
    // SQLite by itself would treat a parameter without a value as NULL and insert the row, so the
    // number of values has to be checked before the statement runs.
    EXPECT_EQ(Exec("INSERT INTO t (nId) VALUES (?)", {}), 302) << "a value missing for a parameter";
}

// The name travels as a parameter, so its quote and semicolons stay part of the value. Pasted into
// the statement, the quote would end the literal early. The query binds the same text in its
// condition and must find exactly that one row.
TEST_F(QueryTest, ValuesFromOutsideCannotChangeTheStatement) {
    const QString name = QStringLiteral("O'Brien'); DROP TABLE t; --");
    ASSERT_EQ(Exec("INSERT INTO t (nId, strName) VALUES (1, ?)", {name}), 0);
    Result r;
    Query(r, "SELECT strName FROM t WHERE strName = ?", 0, {name});
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.rows, 1);
    QString read;
    r.Row(0).ReadString(read);
    EXPECT_EQ(read, name);
}

// DbDelete reports two kinds of failure: -307 when the table number or the condition is unusable,
// and 302 when the finished statement fails. A blank condition belongs to the first kind, so a
// caller that wants every row gone has to say so, for example with 1=1.
TEST_F(QueryTest, DeleteNeedsATableNumberAndACondition) {
    ASSERT_EQ(Exec("INSERT INTO tb_admin (strUserID) VALUES ('a'), ('b')"), 0);
    const char condition[] = {'1', '=', '1'}; // not terminated
    // These are the number without a table, a negative one and the first one past the last table.
    for (int table : {0, -1, 37}) {
        EXPECT_EQ(DbDelete(table, condition, 3), -307) << table;
    }
    EXPECT_EQ(DbDelete(TABLE_ADMIN, "", 0), -307);
    EXPECT_EQ(DbDelete(TABLE_ADMIN, "  ", 2), -307);
    EXPECT_EQ(DbDelete(TABLE_ADMIN, nullptr, 5), -307);
    EXPECT_EQ(DbDelete(TABLE_ADMIN, "1=1; DROP TABLE tb_admin", 24), 302);
    // Both rows must still be there after all the refused calls, including the one whose condition
    // carried a second statement.
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_admin"), "2");

    EXPECT_EQ(DbDelete(TABLE_ADMIN, "strUserID=?", 11, {"A"}), 0); // names compare without case
    EXPECT_EQ(db.Value("SELECT group_concat(strUserID) FROM tb_admin"), "b");
    // The number is valid and has a name, so this gets past the -307 check and fails only because
    // the main database has no such table.
    EXPECT_EQ(DbDelete(TABLE_PREPAREREPORT, condition, 3), 302) << "a table of the per-PC database";
}

// TableExists has three answers: 1 for found in either case of letters, 0 for absent, and 99 when
// the name is null or empty and there is nothing to look for.
TEST_F(QueryTest, TableProbes) {
    EXPECT_EQ(g_MainDatabase.TableExists("tb_userinfo"), 1);
    EXPECT_EQ(g_MainDatabase.TableExists("TB_USERINFO"), 1);
    EXPECT_EQ(g_MainDatabase.TableExists("tb_nothing"), 0);
    EXPECT_EQ(g_MainDatabase.TableExists(""), 99);
    EXPECT_EQ(g_MainDatabase.TableExists(nullptr), 99);
    EXPECT_EQ(g_MainDatabase.ReadSchemaVersion(), kMainSchemaVersion);
}

struct SourceCase {
    const char* connection;
    const char* path; // nullptr: not found
};

TEST(DataSource, FindsTheExactItemName) {
    // The item must start right at the beginning or directly after a semicolon, with the same
    // capital letters. The first match wins, its value runs to the next semicolon and may contain
    // '=', and an empty value counts as not found.
    const SourceCase cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/a.mdb;Persist Security Info=False",
         "/data/a.mdb"},
        {"Provider=x;Data Source=/data/last.mdb", "/data/last.mdb"},
        {"Data Source=/first.mdb;Data Source=/second.mdb", "/first.mdb"},
        {"Data Source=/a=b.mdb", "/a=b.mdb"},
        {"Provider=x;data source=/lower.mdb", nullptr},
        {"Provider=x; Data Source=/blank.mdb", nullptr},
        {"Provider=x;Data Source=", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connection);
        char path[260];
        // The buffer starts without any terminator, so the comparison with "" below holds only if
        // a failed search writes an empty string.
        std::memset(path, '#', sizeof path);
        EXPECT_EQ(CAdoDatabase::GetDataSource(c.connection, path), c.path ? 1 : 0);
        EXPECT_STREQ(path, c.path ? c.path : "");
    }
    // The path has 301 characters and cannot fit into 260. The overload that fills a QString has
    // no such limit and returns it whole.
    const std::string longPath = "Data Source=/" + std::string(300, 'p');
    char path[260];
    EXPECT_EQ(CAdoDatabase::GetDataSource(longPath.c_str(), path), 0) << "does not fit the buffer";
    QString whole;
    EXPECT_TRUE(CAdoDatabase::GetDataSource(QString::fromStdString(longPath), &whole));
    EXPECT_EQ(whole.size(), 301);
}

// Has no SetUp that opens the database, because Compact works on a file that is closed; a test
// that needs content opens the file and releases it again.
class CompactTest : public DbTest {};

TEST_F(CompactTest, RebuildsInPlaceOncePerProcess) {
    ASSERT_TRUE(OpenMain());
    ASSERT_EQ(Exec("INSERT INTO tb_admin (strUserID) VALUES ('keep')"), 0);
    // 200 blobs of 4096 bytes add about 800 KB. Dropping the table only marks its pages as free,
    // so the file keeps its size until it is rebuilt.
    ASSERT_EQ(Exec("CREATE TABLE filler (x BLOB)"), 0);
    ASSERT_EQ(Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                   "INSERT INTO filler SELECT zeroblob(4096) FROM n"),
              0);
    ASSERT_EQ(Exec("DROP TABLE filler"), 0);
    g_MainDatabase.Release();
    const qint64 before = QFileInfo(MainPath()).size();

    CAdoDatabase db;
    // A call without a usable path fails but does not count as the one run of the process: the
    // next call still rebuilds the file.
    EXPECT_FALSE(db.Compact(QStringLiteral("Provider=x"))) << "no Data Source";
    EXPECT_TRUE(db.Compact(MakeConnectionString(MainPath())));
    EXPECT_LT(QFileInfo(MainPath()).size(), before);
    RawDb raw(MainPath());
    EXPECT_EQ(raw.Value("SELECT strUserID FROM tb_admin"), "keep");
    EXPECT_EQ(raw.Value("PRAGMA integrity_check"), "ok");

    // Later calls do nothing, whatever they name.
    EXPECT_TRUE(db.Compact(QStringLiteral("Data Source=/nonexistent/dir/x.mdb")));
    // A different database object gets the same answer, so the flag belongs to the process and not
    // to the object.
    EXPECT_TRUE(g_ImageDatabase.Compact(QStringLiteral("Provider=x")));
}

// The rebuild rewrites the whole file, so it runs only when at least a tenth of the pages are free:
// the logs of a database with a few deletions stay where they are, a file after a large deletion ends
// without free pages.
TEST_F(CompactTest, RebuildsOnlyWhenAMeaningfulShareOfPagesIsFree) {
    struct Case {
        const char* deletion;
        // The deletions remove 1000, 150 and none of the 2000 rows: half, 7.5 percent, and
        // nothing.
        bool rebuilt;
    } const cases[] = {
        {"DELETE FROM tb_logrowdata WHERE nLogIndex <= 1000", true}, // the older half
        {"DELETE FROM tb_logrowdata WHERE nLogIndex <= 150", false},
        {"DELETE FROM tb_logrowdata WHERE nLogIndex > 2000", false}, // nothing free at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deletion);
        // Without the reset the second case would not test anything: Compact would return true at
        // once. It also lets OpenMain build the tables in the new file, since the schema step runs
        // once per process too.
        CAdoDatabase::ResetProcessFlags();
        QFile::remove(MainPath());
        ASSERT_TRUE(OpenMain());
        // The name is padded to 200 digits so that the rows fill many pages and the share of
        // deleted rows shows up as a share of free pages.
        ASSERT_EQ(Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                       "INSERT INTO tb_logrowdata (nLogIndex, nUserID, strUserName, dtLogDateTime) "
                       "SELECT i, i, printf('user %0200d', i), '2026-12-01 08:00:00' FROM n"),
                  0);
        ASSERT_EQ(Exec(c.deletion), 0);
        g_MainDatabase.Release();
        const std::string freeBefore = RawDb(MainPath()).Value("PRAGMA freelist_count");
        // Checks the setup itself: the free list must be empty for the case that deletes nothing,
        // and only for that one.
        ASSERT_EQ(freeBefore == "0", std::strstr(c.deletion, "> 2000") != nullptr);
        const qint64 sizeBefore = QFileInfo(MainPath()).size();

        CAdoDatabase db;
        // Compact returns true whether it rebuilt the file or left it, so only the free pages and
        // the file size below tell the cases apart.
        EXPECT_TRUE(db.Compact(MakeConnectionString(MainPath())));
        RawDb raw(MainPath());
        EXPECT_EQ(raw.Value("PRAGMA integrity_check"), "ok");
        if (c.rebuilt) {
            EXPECT_EQ(raw.Value("PRAGMA freelist_count"), "0");
            EXPECT_LT(QFileInfo(MainPath()).size(), sizeBefore);
        } else {
            EXPECT_EQ(raw.Value("PRAGMA freelist_count"), freeBefore);
            EXPECT_EQ(QFileInfo(MainPath()).size(), sizeBefore);
        }
    }
}

TEST_F(CompactTest, MissingFileCountsAsDoneAndBadFileIsLeftAlone) {
    {
        // The inner block closes the file, which writes its 1000 bytes out before Compact opens
        // it.
        QFile file(MainPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'j'));
    }
    CAdoDatabase db;
    EXPECT_FALSE(db.Compact(MakeConnectionString(MainPath())));
    EXPECT_EQ(QFileInfo(MainPath()).size(), 1000);
    // The order matters: the failure above left the flag clear, while a missing file counts as
    // success and sets it. That is why the same bad file is accepted by the last call.
    EXPECT_TRUE(db.Compact(MakeConnectionString(GetProgramFilePath(QStringLiteral("missing.mdb")))));
    EXPECT_TRUE(db.Compact(MakeConnectionString(MainPath()))) << "the flag is set now";
}

} // namespace
