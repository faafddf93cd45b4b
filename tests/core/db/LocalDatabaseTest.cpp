// The per-PC database Client.mdb and its wrapper.
#include "DbTestSupport.h"
#include "tests/common/TestPaths.h"

#include <cstring>
#include <fstream>
#include <map>
#include <regex>

namespace {

// Column names of the per-PC tables in the Access DDL (with the door-name columns the upgrade adds).
std::map<std::string, std::vector<std::string>> AccessLocalColumns() {
    std::map<std::string, std::vector<std::string>> tables;
    std::ifstream in(TestDataDir() + "/db/access_schema.sql");
    std::string line, section;
    std::smatch m;
    // regex_match needs the whole line, so this only finds tables whose CREATE statement stands on
    // one line; the greedy group runs to the last closing parenthesis.
    const std::regex create(R"(CREATE TABLE (\w+)\s*\((.*)\)\s*$)");
    const std::regex alter(R"(ALTER TABLE (\w+) ADD COLUMN (\w+) .*)");
    // The type after the name is what marks a column: "nVersion LONG" gives nVersion, while
    // "PRIMARY KEY (nVersion)" gives nothing because KEY is not in the list.
    const std::regex column(
        R"(\s*(\w+)\s+(COUNTER|AUTOINCREMENT|LONG|MEMO|VARCHAR\(\d+\)|CHAR\(\d+\)|DATETIME|IMAGE))");
    while (std::getline(in, line)) {
        // A line that starts with a bracket switches the section; statements outside [local] are
        // passed over.
        if (!line.empty() && line[0] == '[') {
            section = line;
        } else if (section == "[local]" && std::regex_match(line, m, create)) {
            auto& columns = tables[m[1]];
            // The iterators below point into this string, so it has to be a named copy that lives
            // as long as the loop.
            const std::string body = m[2];
            for (std::sregex_iterator it(body.begin(), body.end(), column), end; it != end; ++it) {
                columns.push_back((*it)[1]);
            }
        } else if (section == "[local]" && std::regex_match(line, m, alter)) {
            // Added columns go behind those of the CREATE statement, as SQLite itself places them;
            // the comparison in the test depends on that order.
            tables[m[1]].push_back(m[2]);
        }
    }
    return tables;
}

// The per-PC tables as a program of the given version made them.
void MakeOldLocalFile(const QString& path, std::vector<int> versions, bool doorColumns) {
    RawDb db(path);
    db.Exec(
        "CREATE TABLE tb_preparereport (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, field_Date VARCHAR(255))");
    db.Exec("CREATE TABLE tb_localdevice (nIndex INTEGER PRIMARY KEY AUTOINCREMENT, strName VARCHAR(255), "
            "nDeviceID LONG INTEGER)");
    db.Exec("CREATE TABLE tb_localversion (nVersion LONG INTEGER NOT NULL, PRIMARY KEY (nVersion))");
    db.Exec("CREATE TABLE tb_templatebackup (nUserID LONG INTEGER, template1 MEMO TEXT)");
    // Added last and in this order, so strDoor2Name ends up as the table's last column, which the
    // upgrade test looks at.
    if (doorColumns) {
        db.Exec("ALTER TABLE tb_localdevice ADD COLUMN strDoor1Name VARCHAR(255)");
        db.Exec("ALTER TABLE tb_localdevice ADD COLUMN strDoor2Name VARCHAR(255)");
    }
    // A row of user data that must still be there after an upgrade.
    db.Exec("INSERT INTO tb_localdevice (strName, nDeviceID) VALUES ('front door', 1)");
    // nVersion is the primary key, so the versions must differ; an empty list leaves the table
    // there but without rows.
    for (int v : versions) {
        db.Exec("INSERT INTO tb_localversion VALUES (" + std::to_string(v) + ")");
    }
}

class LocalDatabaseTest : public DbTest {
  protected:
    // Collects each message the open function shows, in order; an empty list means that the user
    // saw nothing.
    std::vector<QString> m_shown;
    std::function<void(const QString&)> Shower() {
        // The callback holds a pointer to the fixture and must not be used after the test ends.
        return [this](const QString& text) { m_shown.push_back(text); };
    }
};

TEST_F(LocalDatabaseTest, MissingFileIsCreatedWithItsTablesAndVersion) {
    ASSERT_TRUE(OpenLocalDatabase(Shower()));
    EXPECT_TRUE(m_shown.empty());
    EXPECT_EQ(g_LocalConnectionString, QStringLiteral("Provider=SQLite;Data Source=%1;").arg(LocalPath()));
    EXPECT_EQ(ReadLocalVersion(), kLocalSchemaVersion);
    RawDb db(LocalPath());
    // Compares names and order with the Access DDL, so a column that is missing, extra or moved is
    // noticed.
    for (const auto& [table, columns] : AccessLocalColumns()) {
        EXPECT_EQ(db.Columns(table), columns) << table;
    }
    // The name filter leaves out SQLite's own tables, such as the sqlite_sequence that
    // AUTOINCREMENT brings.
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE type='table' AND name LIKE 'tb_%'"), "4");
    // group_concat joins all rows with commas, so this text also proves that there is exactly one
    // version row.
    EXPECT_EQ(db.Value("SELECT group_concat(nVersion) FROM tb_localversion"), "20070813");
}

// One starting state of an old file and whether the door-name columns are expected after the open.
struct LocalCase {
    std::vector<int> versions;
    bool doorColumnsBefore;
    bool doorColumnsAfter;
};

TEST_F(LocalDatabaseTest, OlderFilesAreBroughtToTheCurrentVersion) {
    const LocalCase cases[] = {
        {{20070625}, false, true},
        {{20061201, 20070625}, false, true}, // judged by the highest row
        {{20070812}, false, false},          // only the version row changes
        {{20070101, 20070812}, false, false},
        {{}, true, true}, // an empty version table no longer stops the start
        {{}, false, true},
    };
    for (const auto& c : cases) {
        // Names the case by its last version; both cases with an empty version table show up as 0.
        SCOPED_TRACE(c.versions.empty() ? 0 : c.versions.back());
        // The global wrapper still belongs to the previous case's file, so it is let go before
        // that file is deleted and built anew.
        g_LocalDatabase.Release();
        QFile::remove(LocalPath());
        MakeOldLocalFile(LocalPath(), c.versions, c.doorColumnsBefore);
        ASSERT_TRUE(OpenLocalDatabase(Shower())) << g_LocalDatabase.GetStatusText();
        RawDb db(LocalPath());
        // An old row left beside the new one would read like "20070625,20070813" here, so the
        // upgrade has to replace the rows, not add to them.
        EXPECT_EQ(db.Value("SELECT group_concat(nVersion) FROM tb_localversion"), "20070813");
        // The last column tells whether the door names were added. With the columns already there,
        // the upgrade must neither stop nor put anything behind them.
        EXPECT_EQ(db.Columns("tb_localdevice").back(), c.doorColumnsAfter ? "strDoor2Name" : "nDeviceID");
        EXPECT_EQ(db.Value("SELECT strName FROM tb_localdevice"), "front door");
    }
    // The list is not cleared between cases, so this one check covers them all.
    EXPECT_TRUE(m_shown.empty());
}

// Without the version table the upgrade starts from the bottom, meets door columns that already
// exist and must still finish, write the version and keep the device row.
TEST_F(LocalDatabaseTest, MissingVersionTableCountsAsVersionZero) {
    MakeOldLocalFile(LocalPath(), {}, true);
    {
        RawDb db(LocalPath());
        db.Exec("DROP TABLE tb_localversion");
    }
    ASSERT_TRUE(OpenLocalDatabase()) << g_LocalDatabase.GetStatusText();
    RawDb db(LocalPath());
    EXPECT_EQ(db.Value("SELECT group_concat(nVersion) FROM tb_localversion"), "20070813");
    EXPECT_EQ(db.Value("SELECT strName FROM tb_localdevice"), "front door");
}

// The file holds nothing but the current version row. Any creating or upgrading step would leave
// tb_localdevice behind, so its absence shows that the version alone decided.
TEST_F(LocalDatabaseTest, CurrentFileRunsNoStatement) {
    {
        RawDb db(LocalPath());
        db.Exec("CREATE TABLE tb_localversion (nVersion LONG INTEGER NOT NULL, PRIMARY KEY (nVersion))");
        db.Exec("INSERT INTO tb_localversion VALUES (20070813)");
    }
    ASSERT_TRUE(OpenLocalDatabase());
    RawDb db(LocalPath());
    EXPECT_FALSE(db.HasTable("tb_localdevice"));
}

// 20090101 is above the current 20070813: the open is refused, one message names the version
// found, the same text stays as the wrapper's status, and the version row is left as it was.
TEST_F(LocalDatabaseTest, NewerFileIsRefusedWithAClearMessage) {
    MakeOldLocalFile(LocalPath(), {20090101}, true);
    EXPECT_FALSE(OpenLocalDatabase(Shower()));
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_TRUE(m_shown[0].startsWith(QStringLiteral("Error:\n"))) << m_shown[0].toStdString();
    EXPECT_TRUE(m_shown[0].contains(QStringLiteral("20090101")));
    EXPECT_EQ(QString::fromUtf8(g_LocalDatabase.GetStatusText()), m_shown[0]);
    RawDb db(LocalPath());
    EXPECT_EQ(db.Value("SELECT group_concat(nVersion) FROM tb_localversion"), "20090101");
}

TEST_F(LocalDatabaseTest, FileThatIsNoDatabaseFailsAfterTwoTries) {
    QFile file(LocalPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(2048, 'z'));
    // Closing writes the buffered bytes out before the database layer opens the file.
    file.close();
    EXPECT_FALSE(OpenLocalDatabase(Shower()));
    // However many tries are made, the user gets a single message. Code 0000001a is 26 in hex,
    // SQLite's result for a file that is not a database.
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_TRUE(m_shown[0].startsWith(QStringLiteral("Error:\nCode = 0000001a\n")))
        << m_shown[0].toStdString();
}

TEST_F(LocalDatabaseTest, WrapperReadLoopAndStatusTexts) {
    CAdoWrapper never;
    EXPECT_STREQ(never.GetStatusText(), "NULL POINTER");
    CAdoWrapper rows;
    EXPECT_FALSE(never.OpenRecordset("SELECT 1", rows));
    // The refusal is recorded on the wrapper that was asked, while the recordset handed in stays
    // without a result and reports -1.
    EXPECT_STREQ(never.GetStatusText(), "Invalid Connection");
    EXPECT_EQ(rows.IsEOF(), -1);
    EXPECT_STREQ(rows.GetStatusText(), "Invalid Record");

    ASSERT_TRUE(OpenLocalDatabase());
    // The all-ones ID comes back as -1 through the signed read below, and the NULL door name tests
    // a field without a value.
    ASSERT_TRUE(g_LocalDatabase.Execute(
        "INSERT INTO tb_localdevice (strName, nDeviceID, strDoor1Name) VALUES (?, ?, NULL), (?, ?, 'Main')",
        {"가", uint32_t(0xFFFFFFFFu), "b", 2}));
    EXPECT_STREQ(g_LocalDatabase.GetStatusText(), "Success");
    ASSERT_TRUE(g_LocalDatabase.OpenRecordset("SELECT strName, nDeviceID, strDoor1Name FROM tb_localdevice "
                                              "ORDER BY nIndex",
                                              rows));
    std::vector<std::string> seen;
    // IsEOF gives 0 only while there is a current row. Past the end and without a recordset it
    // gives -1, so comparing with 0 ends the loop in both cases.
    while (rows.IsEOF() == 0) {
        QString name;
        int32_t id = 0;
        // Room for two characters and the terminator, so "Main" is cut to "Ma"; a NULL field makes
        // the call return false.
        char door[3];
        std::memcpy(door, "##", 3);
        // The lower-case n is deliberate: field names are matched without regard to case.
        EXPECT_TRUE(rows.GetFieldString("strname", name));
        EXPECT_TRUE(rows.GetFieldInt("nDeviceID", id));
        const bool hasDoor = rows.GetFieldString("strDoor1Name", door, sizeof door);
        seen.push_back(name.toStdString() + ":" + std::to_string(id) + ":" + (hasDoor ? door : "null:##"));
        // MoveNext also returns 0 when it steps off the last row; the end shows only in IsEOF.
        EXPECT_EQ(rows.MoveNext(), 0);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"가:-1:null:##", "b:2:Ma"}));
    EXPECT_EQ(rows.IsEOF(), -1);

    // The preset 5 shows that a read that fails still sets the output to 0.
    int32_t value = 5;
    EXPECT_FALSE(rows.GetFieldInt("nDeviceID", value)) << "no current row";
    EXPECT_EQ(value, 0);
    // An unknown column fails when the query is opened: the error text lands on the database's
    // wrapper and the recordset has no row.
    EXPECT_FALSE(g_LocalDatabase.OpenRecordset("SELECT nothing FROM tb_localdevice", rows));
    EXPECT_TRUE(
        QString::fromUtf8(g_LocalDatabase.GetStatusText()).startsWith(QStringLiteral("Error:\nCode = ")));
    EXPECT_EQ(rows.IsEOF(), -1);
    EXPECT_FALSE(g_LocalDatabase.Execute("DROP TABLE missing"));
}

TEST(AdoWrapperText, LongStatusTextsAreCutAtACharacter) {
    CAdoWrapper w;
    w.SetStatus(QStringLiteral("가").repeated(200)); // 600 bytes
    // Each character takes 3 bytes: 166 of them make 498, and a 167th would need 501, so the cut
    // falls between characters.
    EXPECT_EQ(std::strlen(w.GetStatusText()), 498u);
    // The code is padded to eight lower-case hex digits.
    EXPECT_EQ(
        CAdoWrapper::FormatComError(0x1a, QStringLiteral("m"), QStringLiteral("s"), QStringLiteral("d")),
        QStringLiteral("Error:\nCode = 0000001a\nCode meaning = m\nSource = s\nDescription = d"));
}

} // namespace
