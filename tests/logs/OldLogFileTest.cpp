// Old log files: the header rule, the versions, the batches, duplicates, short files and a failing
// insert.
#include "LogTestSupport.h"

#include "logs/loglist/OldLogFile.h"

#include <QFile>

using namespace logtest;

namespace {

// A file built from the layout: prefix (from version 10), "LD", version, spare, count, records.
QByteArray LstFile(int version, int records, bool prefix, int countOverride = -1, int duplicateEvery = 0) {
    QByteArray b;
    if (prefix) {
        b += QByteArray("\x01\x02\x03\x04", 4);
    }
    b += "LD";
    b += char(version);
    b += char(0);
    // A negative override means the header tells the truth. Any other value makes the announced
    // count differ from the records that follow, as 4 does over 3 records.
    const uint32_t count = countOverride >= 0 ? uint32_t(countOverride) : uint32_t(records);
    b += char(count & 0xFF);
    b += char((count >> 8) & 0xFF);
    // The count is stored low byte first. Versions below 11 have only the two bytes above, and
    // from 11 on two more follow, so the records start two bytes later.
    if (version >= 11) {
        b += char((count >> 16) & 0xFF);
        b += char((count >> 24) & 0xFF);
    }
    for (int i = 0; i < records; ++i) {
        // With duplicateEvery at 2, each odd record repeats the one before it: i = 0, 1, 2, 3
        // gives n = 0, 0, 2, 2, so ten records hold five distinct ones.
        const int n = duplicateEvery && i % duplicateEvery == 1 ? i - 1 : i;
        // The bytes are year, month, day, hour, minute and second, then device 9, the user number
        // low byte first, event 39 and source 7. Deriving day, hour, minute and user from n keeps
        // records with different n distinct.
        const char r[14] = {24,
                            3,
                            char(1 + n % 28),
                            char(n / 60 % 24),
                            char(n % 60),
                            5,
                            9,
                            0,
                            char(n & 0xFF),
                            char(n >> 8),
                            0,
                            0,
                            39,
                            7};
        // The length is given because the record contains zero bytes, and an append of a plain C
        // string would stop at the first of them.
        b += QByteArray(r, 14);
    }
    return b;
}

class OldLogFiles : public LogFixture {
  protected:
    // Each call overwrites the same path, so only the latest bytes can be read back. The file
    // object closes on return, which flushes the data before the caller opens the path.
    QString Write(const QByteArray& bytes) {
        const QString path = m_dir.filePath(QStringLiteral("old.lst"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Stores one log that no generated file contains, as it has device 1 and event 1 rather than 9
    // and 39. Its presence afterwards tells whether an import replaced the old logs.
    void StoreOne() {
        LogEntry e;
        e.nEvent = 1;
        e.nTime = int32_t(DeviceTimeOfFields(24, 3, 2, 3, 4, 5));
        e.nUserID = 77;
        e.nSource = 11;
        e.nDeviceID = 1;
        ASSERT_EQ(DbInsertReportRow(24, &e, 1, 1), 0);
    }
};

TEST_F(OldLogFiles, HeaderRule) {
    struct Case {
        QByteArray bytes;
        int version;
    } cases[] = {
        {LstFile(9, 0, false), 9},   {LstFile(10, 0, true), 10}, {LstFile(11, 0, true), 11},
        {QByteArray("XXXXYYYY"), 0}, {QByteArray("LD"), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadLogFileHeader(Write(c.bytes)).version, c.version) << c.bytes.toHex().constData();
    }
    // The prefix bytes 1, 2, 3, 4 are read low byte first.
    EXPECT_EQ(ReadLogFileHeader(Write(LstFile(10, 0, true))).prefix, 0x04030201u);
    EXPECT_EQ(ReadLogFileHeader(m_dir.filePath(QStringLiteral("missing.lst"))).version, 0);
}

TEST_F(OldLogFiles, VersionsImportAndReplaceTheStoredLogs) {
    struct Case {
        int version;
        bool prefix;
    } cases[] = {{9, false}, {10, true}, {11, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Every version brings the same 250 records, so from the second round on the count alone
        // would not show a replacement. This extra row does: if the old logs stayed, there would
        // be 251.
        StoreOne();
        EXPECT_EQ(logic->ImportOldLogFileFrom(Write(LstFile(c.version, 250, c.prefix))), 1);
        EXPECT_EQ(StoredCount(), 250);
        ASSERT_EQ(g_LogDataList.size(), 250u);
        EXPECT_EQ(g_LogDataList[249].nPosition, 249);
        // The list holds 0 in this field, while the stored rows queried below hold 255.
        EXPECT_EQ(g_LogDataList[0].nTNAEvent, 0);
        EXPECT_EQ(g_LogDataList[0].nDeviceID, 9);
        EXPECT_EQ(popups.status.back(), 2162);
        RawDb db(MainPath(), false);
        EXPECT_EQ(
            db.Value("SELECT COUNT(*) FROM tb_reportslist WHERE nTNAEvent=255 AND nSource=7 AND nEvent=39"),
            "250");
        // User 61 is record n = 61: day 1 + 61 % 28 = 6, hour 61 / 60 = 1, minute 61 % 60 = 1, and
        // the fixed second 5.
        EXPECT_EQ(db.Value("SELECT dtDateTime FROM tb_reportslist WHERE nUserID=61"), "2024-03-06 01:01:05");
    }
}

TEST_F(OldLogFiles, BadFilesDeleteNothing) {
    const QByteArray prefixedNine = LstFile(9, 3, true);  // a prefix below version 10: invalid
    const QByteArray shortFile = LstFile(11, 3, true, 4); // announces more records than it holds
    for (const QByteArray& bytes : {prefixedNine, shortFile}) {
        // The table is emptied so that each round begins with exactly the one row of StoreOne,
        // which makes the final count of 1 meaningful.
        RawDb(MainPath(), false).Exec("DELETE FROM tb_reportslist");
        StoreOne();
        popups.status.clear();
        EXPECT_EQ(logic->ImportOldLogFileFrom(Write(bytes)), 0);
        EXPECT_EQ(popups.status, std::vector<int>{2164});
        EXPECT_EQ(StoredCount(), 1);
    }
}

TEST_F(OldLogFiles, DuplicatesAreStoredOnceAndAFailingInsertKeepsTheOldLogs) {
    EXPECT_EQ(logic->ImportOldLogFileFrom(Write(LstFile(11, 10, true, -1, 2))), 1);
    // The list keeps all ten records read, repeats included; only the table drops the five
    // repeats.
    EXPECT_EQ(g_LogDataList.size(), 10u);
    EXPECT_EQ(StoredCount(), 5);

    // The trigger lets rows in until the table holds 120, so the import of 250 fails partway
    // instead of at its first row. Rows already written must then be undone as well.
    RawDb(MainPath(), false)
        .Exec("CREATE TRIGGER no_more BEFORE INSERT ON tb_reportslist WHEN (SELECT COUNT(*) FROM "
              "tb_reportslist) >= 120 BEGIN SELECT RAISE(ABORT, 'full'); END");
    EXPECT_EQ(logic->ImportOldLogFileFrom(Write(LstFile(11, 250, true))), 0);
    EXPECT_EQ(popups.status.back(), 2163);
    EXPECT_EQ(StoredCount(), 5); // the logs before the import are all there
}

TEST_F(OldLogFiles, TheCommandAsksAndChecksTheRight) {
    // Clears the single bit 8192 and leaves the other rights in place.
    theApp.m_nManageAuthority = 0xFFFF & ~8192;
    EXPECT_EQ(logic->ImportOldLogFile(), 0); // no question without the right
    theApp.m_nManageAuthority = 0xFFFF;
    prompter.AnswerMessage(IDYES);
    prompter.AnswerChooser(Write(LstFile(9, 2, false)));
    EXPECT_EQ(logic->ImportOldLogFile(), 1);
    EXPECT_EQ(StoredCount(), 2);
    // No file answer is queued here, because a refused question has to end the command before a
    // file is chosen.
    prompter.AnswerMessage(IDNO);
    EXPECT_EQ(logic->ImportOldLogFile(), 0);
}

} // namespace
