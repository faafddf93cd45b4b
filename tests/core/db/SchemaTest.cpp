// Tables, versions and upgrades of the three databases. The expected tables come from the DDL the
// Windows program ran against Access (tests/data/db/access_schema.sql), parsed here.
#include "DbTestSupport.h"
#include "tests/common/TestPaths.h"

#include <QFile>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Compares database files with a description parsed from a text file, and checks how opening a
// file creates, upgrades, repairs or refuses it. ReadAccessSchema turns one section of the
// description into ExpectedTables, and ExpectSchema compares these with what SQLite reports, using
// SqliteType to translate the types. Upgrade tests first wind a current file back with
// MakeOldMainFile, then open it again and look at the result through RawDb. The schema step for
// the main database runs once per process, so the database is released and the process flags are
// reset before an open that should run it again.
struct ExpectedColumn {
    std::string name;
    std::string accessType;
};

using ExpectedTables = std::map<std::string, std::vector<ExpectedColumn>>;

// Splits at commas outside parentheses, so "a CHAR(5), PRIMARY KEY (b, c)" gives two parts and not
// three. Blanks stay in the parts, and an empty text gives one empty part.
std::vector<std::string> SplitTopLevel(const std::string& body) {
    std::vector<std::string> parts;
    int depth = 0;
    std::string current;
    for (char c : body) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        }
        if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last part has no comma behind it, so the loop never stores it.
    parts.push_back(current);
    return parts;
}

// The tables of one section ("main", "image", "local") of the Access DDL file.
ExpectedTables ReadAccessSchema(const std::string& section) {
    ExpectedTables tables;
    std::ifstream in(TestDataDir() + "/db/access_schema.sql");
    // EXPECT is used because ASSERT returns without a value, which a function with a result does
    // not allow. With an unreadable file the caller gets an empty map.
    EXPECT_TRUE(in.good());
    std::string line;
    std::string current;
    // The body is matched greedily up to the last closing parenthesis of the line, so lengths such
    // as VARCHAR(50) and key lists stay inside it.
    const std::regex create(R"(CREATE TABLE (\w+)\s*\((.*)\)\s*$)");
    const std::regex alter(R"(ALTER TABLE (\w+) ADD COLUMN (\w+) (\S+)\s*$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // Takes the name without its brackets: "[main]" has 6 characters, and 4 of them are
            // kept from position 1.
            current = line.substr(1, line.size() - 2);
            continue;
        }
        if (current != section) {
            continue;
        }
        if (std::regex_match(line, m, create)) {
            auto& columns = tables[m[1]];
            for (std::string part : SplitTopLevel(m[2])) {
                // Only the first two words count; whatever follows the type is ignored. A length
                // must therefore be written without a blank before it.
                std::istringstream words(part);
                std::string name, type;
                words >> name >> type;
                // A PRIMARY KEY clause stands in the list like a column but describes none, and
                // counting it would break the column count in ExpectSchema.
                if (name == "PRIMARY") {
                    continue;
                }
                columns.push_back({name, type});
            }
        } else if (std::regex_match(line, m, alter)) {
            // An added column goes to the end of its table. ExpectSchema compares by position, so
            // the order of these lines is part of the expectation.
            tables[m[1]].push_back({m[2], m[3]});
        } else {
            // A line that fits neither pattern fails the test, since skipping it would silently
            // drop a table or column from the expectation.
            ADD_FAILURE() << "unreadable line: " << line;
        }
    }
    return tables;
}

// The declared SQLite type that stands for each Access type.
std::string SqliteType(const std::string& accessType) {
    // The type has to be exactly INTEGER: only then does SQLite make a single-column primary key
    // the row number itself, which fills in a missing key.
    if (accessType == "COUNTER" || accessType == "AUTOINCREMENT") {
        return "INTEGER";
    }
    if (accessType == "LONG") {
        return "LONG INTEGER";
    }
    // SQLite picks its storage rule from words inside the declared type. MEMO alone would count as
    // numeric and turn '0012345' into 12345; the added TEXT keeps such values as text. BLOB in the
    // image type likewise prevents conversion.
    if (accessType == "MEMO") {
        return "MEMO TEXT";
    }
    if (accessType == "DATETIME") {
        return "DATETIME TEXT";
    }
    if (accessType == "IMAGE") {
        return "IMAGE BLOB";
    }
    return accessType; // VARCHAR(n), CHAR(n)
}

// Every table of the file matches the Access DDL column by column, and nothing else is there.
void ExpectSchema(RawDb& db, const ExpectedTables& expected) {
    // Tables that SQLite keeps for itself start with sqlite_ and are left out, since the
    // description does not list them.
    std::set<std::string> present;
    for (const auto& row :
         db.Rows("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")) {
        present.insert(row[0]);
    }
    std::set<std::string> wanted;
    for (const auto& [table, columns] : expected) {
        wanted.insert(table);
        const auto info = db.Rows("SELECT name, type, pk FROM pragma_table_info('" + table + "')");
        // ASSERT is needed here because the loop below indexes both lists. A table that is missing
        // has no column rows, so it fails at this point too.
        ASSERT_EQ(info.size(), columns.size()) << table;
        for (size_t i = 0; i < columns.size(); ++i) {
            EXPECT_EQ(info[i][0], columns[i].name) << table << " column " << i;
            EXPECT_EQ(info[i][1], SqliteType(columns[i].accessType)) << table << "." << columns[i].name;
            if (columns[i].accessType == "COUNTER" || columns[i].accessType == "AUTOINCREMENT") {
                EXPECT_EQ(info[i][2], "1") << table << "." << columns[i].name << " is the key";
            }
        }
    }
    // The loop covers only the tables that were expected; comparing the two sets also catches a
    // table that should not exist.
    EXPECT_EQ(present, wanted);
}

// The columns that each upgrade adds, with the highest file version that lacks them.
struct AddedColumn {
    const char* table;
    int maxVersion;
    const char* column;
};

// Within a table the entries follow the order of its columns, and a file lacks an entry when its
// version is at or below maxVersion. A file of version 20070310 therefore lacks nTNAGroup, with
// that same number, but still has bUseImage, which came after 20070116.
const AddedColumn kAddedColumns[] = {
    {"tb_userinfo", 20061201, "nAuthLimit"},       {"tb_userinfo", 20061201, "nAuthMinTerm"},
    {"tb_userinfo", 20061201, "nTQSecurityLevel"}, {"tb_userinfo", 20070105, "nRFID"},
    {"tb_userinfo", 20070110, "nBypassID"},        {"tb_userinfo", 20070116, "strUserMessage"},
    {"tb_userinfo", 20070116, "nMsgDuration"},     {"tb_userinfo", 20070116, "nCountPerDay"},
    {"tb_userinfo", 20070116, "nImgChecksum"},     {"tb_userinfo", 20070116, "bUseImage"},
    {"tb_userinfo", 20070310, "nTNAGroup"},        {"tb_userinfo", 20070314, "nCardCustomID"},
    {"tb_userinfo", 20070314, "nCardVersion"},     {"tb_templatekey", 20061226, "bUsingEncryption"},
    {"tb_monthlyschedule", 20070305, "strName"},   {"tb_rulegroup", 20070828, "nHolGroup1"},
    {"tb_rulegroup", 20070828, "nHolGroup2"},      {"tb_device", 20070712, "strDoor1Name"},
    {"tb_device", 20070712, "strDoor2Name"},
};

// Leaves opening to the tests, since many of them have to change the file before the open that
// they check.
class SchemaTest : public DbTest {
  protected:
    // A main file as an older program left it: the columns that later versions added are missing
    // and the version row says version (none when 0).
    void MakeOldMainFile(int version) {
        // Starts from a complete current file and takes things away, so tables without later
        // columns are already in their present form.
        ASSERT_TRUE(OpenMain());
        g_MainDatabase.Release();
        // Without the reset, the next OpenMain would skip the schema step and leave the file old.
        CAdoDatabase::ResetProcessFlags();
        RawDb db(MainPath());
        for (auto it = std::rbegin(kAddedColumns); it != std::rend(kAddedColumns); ++it) {
            // Version 0 is below every limit, so all listed columns go. With 20070712 only the
            // door names and the two holiday groups are dropped.
            if (version <= it->maxVersion) {
                db.Exec(std::string("ALTER TABLE ") + it->table + " DROP COLUMN " + it->column);
            }
        }
        db.Exec("DELETE FROM tb_databaseversion");
        if (version) {
            db.Exec("INSERT INTO tb_databaseversion VALUES (" + std::to_string(version) + ")");
        }
    }
};

TEST_F(SchemaTest, NewMainFileHasEveryTableOfTheAccessSchema) {
    ASSERT_TRUE(OpenMain());
    // A file created from nothing also reports Upgraded; Current is kept for a file that needed no
    // change.
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Upgraded);
    EXPECT_EQ(g_MainDatabase.SchemaVersion(), kMainSchemaVersion);
    RawDb db(MainPath());
    ExpectSchema(db, ReadAccessSchema("main"));
    EXPECT_EQ(db.Rows("SELECT nVersion FROM tb_databaseversion"),
              (std::vector<std::vector<std::string>>{{"20070920"}}));
    // Creating the tables adds no rule groups, so a group found in a later test must come from the
    // migration.
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_rulegroup"), "0");
    // The indexes the queries need.
    for (const char* index : {"ix_template_user", "ix_reportslist_device_time", "ix_reportslist_user_date",
                              "ix_logrowdata_user_time", "ix_logrowdata_log"}) {
        EXPECT_EQ(db.Value(std::string("SELECT count(*) FROM sqlite_master WHERE name='") + index + "'"),
                  "1");
    }
    // A new file must not get the index that CurrentFileLosesARetiredIndex expects to be removed
    // from existing files.
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE name='ix_logrowdata_time'"), "0");
}

TEST_F(SchemaTest, ColumnTypesKeepValuesAsTheOldEngineDid) {
    ASSERT_TRUE(OpenMain());
    // A digits-only template stays text; option names and logins compare without case.
    ASSERT_EQ(Exec("INSERT INTO tb_template (nUserID, template1) VALUES (1, '0012345')"), 0);
    ASSERT_EQ(
        Exec("INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES ('UseISOTemplate', '1')"),
        0);
    // The name differs only in capital letters, so the insert breaks the uniqueness of the option
    // name and fails with 302. The first value is still there below.
    EXPECT_EQ(
        Exec("INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES ('USEISOTEMPLATE', '0')"),
        302);
    ASSERT_EQ(Exec("INSERT INTO tb_admin (strUserID) VALUES ('Admin')"), 0);
    RawDb db(MainPath());
    // typeof shows how SQLite stored the value. As a number it would have lost its leading zeros.
    EXPECT_EQ(db.Value("SELECT typeof(template1) || ':' || template1 FROM tb_template"), "text:0012345");
    EXPECT_EQ(db.Value("SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='useisotemplate'"),
              "1");
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_admin WHERE strUserID='ADMIN'"), "1");
}

TEST_F(SchemaTest, NewImageFileHasItsTables) {
    ASSERT_TRUE(OpenImages());
    RawDb db(ImagePath());
    ExpectSchema(db, ReadAccessSchema("image"));
    EXPECT_EQ(db.Value("SELECT nVersion FROM tb_databaseversion"), "20070920");
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE name='ix_userimage_user'"), "1");
}

// An old file gets every column it lacks, in the order of the current tables.
TEST_F(SchemaTest, OldMainFilesAreUpgradedToTheCurrentTables) {
    // Apart from 0, each version is itself a limit in kAddedColumns, so the test fails if the
    // upgrade treats the last version that lacks a column as one that has it.
    for (int version : {0, 20061201, 20070105, 20070116, 20070310, 20070314, 20070712, 20070828}) {
        SCOPED_TRACE(version);
        // The file is not deleted between the passes: each one winds back what the previous one
        // upgraded, so the columns must return to the same places every time.
        MakeOldMainFile(version);
        ASSERT_TRUE(OpenMain()) << g_MainDatabase.LastError().toStdString();
        EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Upgraded);
        g_MainDatabase.Release();
        RawDb db(MainPath());
        ExpectSchema(db, ReadAccessSchema("main"));
        EXPECT_EQ(db.Rows("SELECT nVersion FROM tb_databaseversion"),
                  (std::vector<std::vector<std::string>>{{"20070920"}}));
        CAdoDatabase::ResetProcessFlags();
    }
}

// A file that an older program left half-upgraded (columns added, version not written) opens.
TEST_F(SchemaTest, HalfUpgradedFileIsCompleted) {
    // The file really has the columns up to 20070712 but then claims 20061201. An upgrade that
    // trusted the number alone would add nAuthLimit and others a second time, which SQLite rejects
    // as duplicate columns.
    MakeOldMainFile(20070712);
    {
        RawDb db(MainPath());
        db.Exec("UPDATE tb_databaseversion SET nVersion=20061201");
    }
    ASSERT_TRUE(OpenMain()) << g_MainDatabase.LastError().toStdString();
    RawDb db(MainPath());
    ExpectSchema(db, ReadAccessSchema("main"));
}

// The version number is current and only a table is missing, so the open must look at the tables
// as well as at the number. Such a repair also reports Upgraded.
TEST_F(SchemaTest, CurrentFileMissingATableGetsIt) {
    ASSERT_TRUE(OpenMain());
    g_MainDatabase.Release();
    CAdoDatabase::ResetProcessFlags();
    {
        RawDb db(MainPath());
        db.Exec("DROP TABLE tb_holidayex");
    }
    ASSERT_TRUE(OpenMain());
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Upgraded);
    RawDb db(MainPath());
    EXPECT_TRUE(db.HasTable("tb_holidayex"));
}

// An index that no query uses any more (the T&A rows by time alone) goes from a file that has it.
TEST_F(SchemaTest, CurrentFileLosesARetiredIndex) {
    ASSERT_TRUE(OpenMain());
    g_MainDatabase.Release();
    CAdoDatabase::ResetProcessFlags();
    {
        RawDb db(MainPath());
        db.Exec("CREATE INDEX ix_logrowdata_time ON tb_logrowdata(dtLogDateTime)");
    }
    ASSERT_TRUE(OpenMain());
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Upgraded);
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE name='ix_logrowdata_time'"), "0");
    // The other index on the same table must survive, so the removal goes by name and does not
    // clear all indexes.
    EXPECT_EQ(db.Value("SELECT count(*) FROM sqlite_master WHERE name='ix_logrowdata_user_time'"), "1");
}

TEST_F(SchemaTest, CurrentFileIsOnlyProbed) {
    ASSERT_TRUE(OpenMain());
    // The user has a rule code that would make a group in an old file. The empty tb_rulegroup at
    // the end shows that the migration left this one alone.
    ASSERT_EQ(Exec("INSERT INTO tb_userinfo (nUserID, strTNACode) VALUES (1, '1,1')"), 0);
    g_MainDatabase.Release();
    CAdoDatabase::ResetProcessFlags();
    ASSERT_TRUE(OpenMain());
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Current);
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_rulegroup"), "0");
}

// The schema step runs once per process for the main database.
TEST_F(SchemaTest, SchemaStepRunsOncePerProcess) {
    ASSERT_TRUE(OpenMain());
    g_MainDatabase.Release();
    {
        RawDb db(MainPath());
        // The flags are deliberately not reset here. The second open does not notice the older
        // number, reports Current and leaves 20070828 in the file.
        db.Exec("UPDATE tb_databaseversion SET nVersion=20070828");
    }
    ASSERT_TRUE(OpenMain());
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Current);
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT nVersion FROM tb_databaseversion"), "20070828");
}

struct MigrationCase {
    const char* code;
    const char* rules; // the eight rule indexes of the group made from the code
};

// Users' old lists of rule indexes become rule groups; -1 stands for the default rule.
TEST_F(SchemaTest, OldTimeAndAttendanceCodesBecomeRuleGroups) {
    // This is the highest version that still lacks nTNAGroup, so it is the last one for which the
    // codes are converted.
    MakeOldMainFile(20070310);
    // Missing places become 0, -1 becomes 7 because rule 7 is marked as default below, and blanks
    // and hexadecimal numbers are accepted (0x10 gives 16). Reading stops at the first bad entry,
    // so the 1 after "6x" is lost. The cases must stay sorted as text, because groups are compared
    // with them by position.
    const MigrationCase cases[] = {
        {"3,3", "3,3,0,0,0,0,0,0"},
        {"3,3,3,3,3,-1,-1,2", "3,3,3,3,3,7,7,2"},
        {"4, 0x10 ,5,6,7,8,9,10", "4,16,5,6,7,8,9,10"},
        {"5,6x,1", "5,0,0,0,0,0,0,0"},
    };
    {
        RawDb db(MainPath());
        db.Exec("INSERT INTO tb_rulecode (nIndex, strName, bIsDefault, nDayStart) VALUES (5, 'a', 0, 0), "
                "(7, 'b', 1, 0)");
        db.Exec("INSERT INTO tb_monthlyschedule (nIndex) VALUES (4)");
        // The base time moves into every rule as hour * 100 + minute: 06:30 becomes the nDayStart
        // value 630 checked at the end.
        db.Exec("INSERT INTO tb_basetime VALUES ('1899-12-30 06:30:00')");
        int id = 1;
        for (const auto& c : cases) {
            // Two users get each code, to show that equal codes share one group instead of making
            // one each.
            for (int twice = 0; twice < 2; ++twice) {
                db.Exec("INSERT INTO tb_userinfo (nUserID, strTNACode) VALUES (" + std::to_string(id++) +
                        ", '" + c.code + "')");
            }
        }
        db.Exec("INSERT INTO tb_userinfo (nUserID, strTNACode) VALUES (100, '')");
        db.Exec("INSERT INTO tb_userinfo (nUserID, strTNACode) VALUES (101, NULL)");
    }
    ASSERT_TRUE(OpenMain()) << g_MainDatabase.LastError().toStdString();
    g_MainDatabase.Release();

    RawDb db(MainPath());
    // Codes in sorted order: NULL (k = 0) and '' (k = 1) make no group.
    const auto groups = db.Rows(
        "SELECT nIndex, strName, nSunRuleCode || ',' || nMonRuleCode || ',' || nTueRuleCode || ',' || "
        "nWedRuleCode || ',' || nThuRuleCode || ',' || nFriRuleCode || ',' || nSatRuleCode || ',' || "
        "nHolRuleCode, nMonthlyScheduleCode, bIsDefault FROM tb_rulegroup ORDER BY nIndex");
    ASSERT_EQ(groups.size(), std::size(cases));
    for (size_t k = 0; k < std::size(cases); ++k) {
        SCOPED_TRACE(cases[k].code);
        // The number in the name counts all distinct codes from 0, including the two that make no
        // group, so the first real group is called "Rule Group 2".
        EXPECT_EQ(groups[k][1], "Rule Group " + std::to_string(k + 2));
        EXPECT_EQ(groups[k][2], cases[k].rules);
        // 4 is the index of the only monthly schedule inserted above.
        EXPECT_EQ(groups[k][3], "4");
        // Exactly one group becomes the default: the first in sorted order.
        EXPECT_EQ(groups[k][4], k == 0 ? "1" : "0");
        // DISTINCT folds the two users into one value, which must be the index of their group. Two
        // different groups would give a list with a comma.
        EXPECT_EQ(db.Value("SELECT group_concat(DISTINCT nTNAGroup) FROM tb_userinfo WHERE strTNACode='" +
                           std::string(cases[k].code) + "'"),
                  groups[k][0]);
    }
    // group_concat skips NULL values and gives NULL when nothing is left, so neither user without
    // a code received a group.
    EXPECT_EQ(db.Value("SELECT group_concat(nTNAGroup) FROM tb_userinfo WHERE nUserID >= 100"), "NULL");
    EXPECT_EQ(db.Value("SELECT group_concat(DISTINCT nDayStart) FROM tb_rulecode"), "630");
}

// A file of version 20070314 already has nTNAGroup, so its codes are history: the user keeps group
// 9, and '1,2' makes no new group.
TEST_F(SchemaTest, MigrationDoesNotRunForLaterFiles) {
    MakeOldMainFile(20070314);
    {
        RawDb db(MainPath());
        db.Exec("INSERT INTO tb_userinfo (nUserID, strTNACode, nTNAGroup) VALUES (1, '1,2', 9)");
    }
    ASSERT_TRUE(OpenMain());
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_rulegroup"), "0");
    EXPECT_EQ(db.Value("SELECT nTNAGroup FROM tb_userinfo"), "9");
}

// A step that fails leaves the whole file as it was; the next open completes the upgrade.
TEST_F(SchemaTest, InterruptedUpgradeIsCompletedOnTheNextOpen) {
    MakeOldMainFile(20070310);
    {
        RawDb db(MainPath());
        db.Exec("INSERT INTO tb_userinfo (nUserID, strTNACode) VALUES (1, '1,2')");
        // The last table cannot be created while a view holds its name.
        db.Exec("DROP TABLE tb_logmanagement");
        // The view blocks a late step on purpose, so columns and rule groups of earlier steps
        // would remain in the file if the steps were not undone together.
        db.Exec("CREATE VIEW tb_logmanagement AS SELECT 1");
    }
    EXPECT_FALSE(OpenMain());
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::Failed);
    EXPECT_FALSE(g_MainDatabase.IsOpen());
    EXPECT_FALSE(g_MainDatabase.LastError().isEmpty());
    {
        RawDb db(MainPath());
        EXPECT_EQ(db.Value("SELECT nVersion FROM tb_databaseversion"), "20070310");
        // The last columns are those of the old file, so nTNAGroup and the door names added before
        // the failure are gone again.
        EXPECT_EQ(db.Columns("tb_userinfo").back(), "bUseImage");
        EXPECT_EQ(db.Columns("tb_device").back(), "bDefaultDevice");
        EXPECT_EQ(db.Value("SELECT count(*) FROM tb_rulegroup"), "0");
        db.Exec("DROP VIEW tb_logmanagement");
    }
    // The flags are not reset here: a failed upgrade does not use up the one run per process, so
    // the next open tries again.
    ASSERT_TRUE(OpenMain()) << g_MainDatabase.LastError().toStdString();
    RawDb db(MainPath());
    ExpectSchema(db, ReadAccessSchema("main"));
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_rulegroup"), "1");
    EXPECT_EQ(db.Value("SELECT nVersion FROM tb_databaseversion"), "20070920");
}

TEST_F(SchemaTest, NewerFilesAreRefusedAndLeftAlone) {
    ASSERT_TRUE(OpenMain());
    g_MainDatabase.Release();
    CAdoDatabase::ResetProcessFlags();
    {
        RawDb db(MainPath());
        db.Exec("UPDATE tb_databaseversion SET nVersion=20101231");
        // A missing column is something the schema step would normally add. It must still be
        // missing after the refusal, which proves that nothing was repaired in a file with an
        // unknown layout.
        db.Exec("ALTER TABLE tb_device DROP COLUMN strDoor2Name");
    }
    EXPECT_FALSE(OpenMain());
    EXPECT_EQ(g_MainDatabase.LastSchemaResult(), SchemaResult::NewerThanKnown);
    EXPECT_TRUE(g_MainDatabase.LastError().contains(QStringLiteral("20101231")));
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT nVersion FROM tb_databaseversion"), "20101231");
    EXPECT_EQ(db.Columns("tb_device").back(), "strDoor1Name");

    ASSERT_TRUE(OpenImages());
    g_ImageDatabase.Release();
    RawDb image(ImagePath());
    image.Exec("UPDATE tb_databaseversion SET nVersion=20101231");
    // Unlike the main database, the image file is checked again without a reset of the process
    // flags.
    EXPECT_FALSE(OpenImages());
    EXPECT_EQ(g_ImageDatabase.LastSchemaResult(), SchemaResult::NewerThanKnown);
}

TEST_F(SchemaTest, FileThatIsNoDatabaseIsNotOpened) {
    QFile file(MainPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    // Closing writes the bytes out before OpenMain looks at the file.
    file.close();
    EXPECT_FALSE(OpenMain());
    EXPECT_FALSE(g_MainDatabase.LastError().isEmpty());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The content is compared byte by byte: a failed open must not create tables in a foreign file
    // or replace it.
    EXPECT_EQ(file.readAll(), QByteArray(4096, 'x'));
}

TEST(TableNames, NumbersMatchTheirTables) {
    // Number 0 gives an empty name while numbers outside the range give a null pointer, so a
    // caller has to handle both.
    EXPECT_STREQ(GetTableName(0), "");
    EXPECT_STREQ(GetTableName(TABLE_ADMIN), "tb_admin");
    EXPECT_STREQ(GetTableName(6), "tb_template");
    EXPECT_STREQ(GetTableName(18), "tb_preparereport");
    EXPECT_STREQ(GetTableName(24), "tb_reportslist");
    EXPECT_STREQ(GetTableName(30), "tb_userimage");
    EXPECT_STREQ(GetTableName(36), "tb_timezoneex");
    EXPECT_EQ(GetTableName(37), nullptr);
    EXPECT_EQ(GetTableName(-1), nullptr);
    // Every number but 18 names a table of the main database.
    std::set<std::string> names;
    for (const auto& t : kMainTables) {
        names.insert(t.name);
    }
    // The version table and the image table are described outside kMainTables but have numbers as
    // well, so they are added before the loop.
    names.insert(kVersionTable.name);
    names.insert(kImageTable.name);
    for (int id = 1; id < TABLE_COUNT; ++id) {
        // tb_preparereport belongs to the per-PC database and is in none of the descriptions
        // gathered here.
        if (id != TABLE_PREPAREREPORT) {
            EXPECT_TRUE(names.count(GetTableName(id))) << id;
        }
    }
}

} // namespace
