// Downloaded log rows stored through DbInsertReportRow.
#include "DbTestSupport.h"

namespace {

class LogRowsTest : public DbTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because it points PORTAVIA_HOME at the test's own folder,
        // before the main database is opened.
        DbTest::SetUp();
        ASSERT_TRUE(OpenMain());
    }

    // Builds rows that repeat in users, events and devices but never in time, so that no two of
    // them share a unique key.
    static std::vector<LogEntry> ManyEntries(int count) {
        std::vector<LogEntry> entries(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            LogEntry& e = entries[size_t(i)];
            e.nEvent = uint8_t(i % 7);
            e.nTNAEvent = uint16_t(i % 3);
            // Steps of 13 seconds keep the times distinct; 10000 rows span about a day and a half.
            e.nTime = 1190295907 + i * 13;
            e.nUserID = uint32_t(1000 + i % 250);
            e.nSource = 1;
            e.nDeviceID = uint32_t(1 + i % 4);
        }
        return entries;
    }
};

// Keys, dates and the time fields worked out by hand.
TEST_F(LogRowsTest, RowsCarryTheirKeyAndCalendarFields) {
    LogEntry entries[2];
    entries[0] = {5, 2, 1190295907, 42, 0, 3, 0xFFFFFFFFu}; // 2007-09-20 13:45:07, device ID all ones
    entries[1] = {1, 0, 946684799, 2, 0, 0, 1};             // 1999-12-31 23:59:59
    // Preset to -1 so that a 0 afterwards proves the call wrote the count.
    int failed = -1;
    ASSERT_EQ(DbInsertReportRow(24, entries, 2, 0, &failed), 0);
    EXPECT_EQ(failed, 0);
    RawDb db(MainPath());
    const auto rows =
        db.Rows("SELECT dtDateTime, m_Date, m_Time, nDeviceID, nEvent, nUserID, nSource, nTNAEvent, "
                "bAdminCheck, strUniqueKey, sUserName FROM tb_reportslist ORDER BY nIndex");
    ASSERT_EQ(rows.size(), 2u);
    // The date packs (year - 2000) * 65536 + month * 256 + day: 7 * 65536 + 9 * 256 + 20 = 461076.
    // The time packs hour, minute and second alike: 13 * 65536 + 45 * 256 + 7 = 863495. The key
    // joins date (7 digits), time (7), device (10), event (3) and user (10); there the device is
    // the unsigned 4294967295, though its column holds -1.
    EXPECT_EQ(rows[0],
              (std::vector<std::string>{"2007-09-20 13:45:07", "461076", "863495", "-1", "5", "42", "3", "2",
                                        "0", "0461076086349542949672950050000000042", "NULL"}));
    // A year before 2000 turns the date negative: -65536 + 12 * 256 + 31 = -62433. In the key the
    // minus sign takes one of the seven places, giving -062433.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1999-12-31 23:59:59", "-62433", "1522491", "1", "1", "2",
                                                 "0", "0", "0",
                                                 "-06243315224910000000001001000000000"
                                                 "2",
                                                 "NULL"}));
}

TEST_F(LogRowsTest, SameRowsTwiceAreStoredOnce) {
    const auto entries = ManyEntries(10000);
    int failed = -1;
    ASSERT_EQ(DbInsertReportRow(24, entries.data(), int(entries.size()), 0, &failed), 0);
    EXPECT_EQ(failed, 0);
    // Storing the same rows again counts as success with no failed rows; the unique key keeps them
    // from being added twice.
    ASSERT_EQ(DbInsertReportRow(24, entries.data(), int(entries.size()), 0, &failed), 0);
    EXPECT_EQ(failed, 0);
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_reportslist"), "10000");
    EXPECT_EQ(db.Value("SELECT count(DISTINCT strUniqueKey) FROM tb_reportslist"), "10000");
}

// A negative time drops only its own row and is no error, so two of three remain. A count of zero
// or a null array also returns 0 and stores nothing.
TEST_F(LogRowsTest, NegativeTimesAreSkippedAndNothingIsNothing) {
    auto entries = ManyEntries(3);
    entries[1].nTime = -5;
    ASSERT_EQ(DbInsertReportRow(24, entries.data(), 3, 0), 0);
    EXPECT_EQ(DbInsertReportRow(24, entries.data(), 0, 0), 0);
    EXPECT_EQ(DbInsertReportRow(24, nullptr, 4, 0), 0);
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_reportslist"), "2");
}

TEST_F(LogRowsTest, RowThatCannotBeStoredIsReported) {
    // The trigger refuses one user's rows inside SQLite, which stands in for a storage error in
    // the middle of a batch.
    ASSERT_EQ(Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_reportslist WHEN NEW.nUserID = 1003 "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              0);
    const auto entries = ManyEntries(500); // users 1000-1249: two rows have user 1003
    int failed = -1;
    // User 1003 comes up at i = 3 and i = 253. Both rows are counted as failed, yet the other 498
    // are kept: one bad row does not undo the batch.
    EXPECT_EQ(DbInsertReportRow(24, entries.data(), int(entries.size()), 0, &failed), 302);
    EXPECT_EQ(failed, 2);
    EXPECT_TRUE(g_MainDatabase.LastError().contains(QStringLiteral("refused")));
    RawDb db(MainPath());
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_reportslist"), "498");
}

TEST_F(LogRowsTest, ClosedDatabaseReportsEveryRow) {
    g_MainDatabase.Close();
    const auto entries = ManyEntries(4);
    int failed = -1;
    // With no open database the call still returns its error code and counts all four rows as
    // failed.
    EXPECT_EQ(DbInsertReportRow(24, entries.data(), 4, 0, &failed), 302);
    EXPECT_EQ(failed, 4);
}

class PhotoTest : public DbTest {
  protected:
    void SetUp() override {
        DbTest::SetUp();
        ASSERT_TRUE(OpenImages());
    }

    // The photo of a user as DbQueryImage returns it: nUserID, nFileSize and the value.
    static QByteArray StoredPhoto(uint32_t userId, int32_t* fileSize = nullptr,
                                  std::string* lastPath = nullptr) {
        RowBuffer* buffer = nullptr;
        int rows = 0, bytes = 0;
        // strImgPath is selected on both sides of the photo: the second read only gives the same
        // text if the photo block was consumed to its exact length.
        const char sql[] = "SELECT nUserID, strImgPath, nFileSize, pImage, strImgPath FROM tb_userimage "
                           "WHERE nUserID = ?";
        // The length leaves out the literal's terminator.
        EXPECT_EQ(DbQueryImage(TABLE_USERIMAGE, sql, int(sizeof sql - 1), &buffer, &rows, &bytes, {userId}),
                  0);
        QByteArray photo;
        if (rows == 1) {
            // The buffer carries no field names, so the reads must follow the order and types of
            // the select list.
            CRowReader row(buffer, bytes);
            uint32_t id = 0;
            int32_t size = 0;
            std::string path, pathAgain;
            row.ReadInt(id);
            row.ReadString(path);
            row.ReadInt(size);
            EXPECT_EQ(row.ReadSizedBlock(photo), 1);
            row.ReadString(pathAgain);
            EXPECT_EQ(path, pathAgain);
            if (lastPath) {
                *lastPath = path;
            }
            EXPECT_EQ(id, userId);
            // The row must use up the buffer exactly, with no bytes left over.
            EXPECT_EQ(row.Position(), bytes);
            if (fileSize) {
                *fileSize = size;
            }
        } else {
            // Anything but one row must be none, and the caller then gets an empty array.
            EXPECT_EQ(rows, 0);
        }
        // The query hands the buffer over to the caller, who releases it with free; a null pointer
        // is fine there.
        std::free(buffer);
        return photo;
    }
};

TEST_F(PhotoTest, LargePhotoIsStoredWholeWithATrailingZero) {
    QByteArray photo(200000, '\0');
    for (int i = 0; i < photo.size(); ++i) {
        // The pattern begins with a zero byte and repeats it every 256 bytes, so code that treated
        // the photo as text would cut it short.
        photo[i] = char(i * 7);
    }
    ASSERT_TRUE(g_ImageDatabase.SaveUserImage(5, photo.constData(), uint32_t(photo.size())));
    int32_t size = 0;
    std::string path = "unset";
    EXPECT_EQ(StoredPhoto(5, &size, &path), photo + QByteArray(1, '\0'));
    // nFileSize counts the added zero as well: 200001 for 200000 bytes.
    EXPECT_EQ(size, photo.size() + 1);
    EXPECT_EQ(path, ""); // strImgPath stays NULL
    // Needs no WHERE because the table holds one row; the non-ASCII path checks that text around
    // the photo is read as UTF-8.
    RawDb(ImagePath()).Exec("UPDATE tb_userimage SET strImgPath = '사진/5.png'");
    EXPECT_EQ(StoredPhoto(5, &size, &path), photo + QByteArray(1, '\0'));
    EXPECT_EQ(path, "사진/5.png");
    EXPECT_TRUE(StoredPhoto(6).isEmpty());
}

TEST_F(PhotoTest, ReplacingAPhotoKeepsOneRowAndAFailureKeepsTheOld) {
    ASSERT_TRUE(g_ImageDatabase.SaveUserImage(0xFFFFFFFFu, "old", 3));
    ASSERT_TRUE(g_ImageDatabase.SaveUserImage(0xFFFFFFFFu, "newer", 5));
    // Length 6 takes in the literal's own terminator, matching the zero stored after the five
    // bytes.
    EXPECT_EQ(StoredPhoto(0xFFFFFFFFu), QByteArray("newer", 6));
    RawDb db(ImagePath());
    // The unsigned all-ones ID is stored as -1, and the second save replaced the row instead of
    // adding one.
    EXPECT_EQ(db.Value("SELECT count(*) || ':' || nUserID FROM tb_userimage"), "1:-1");

    // Size 4 is the three bytes of "bad" plus the trailing zero, so only the next save is refused.
    db.Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_userimage WHEN NEW.nFileSize = 4 "
            "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    EXPECT_FALSE(g_ImageDatabase.SaveUserImage(0xFFFFFFFFu, "bad", 3));
    // The old photo survives the refused insert, so replacing must never leave the user without a
    // row.
    EXPECT_EQ(StoredPhoto(0xFFFFFFFFu), QByteArray("newer", 6));
    EXPECT_FALSE(g_ImageDatabase.SaveUserImage(1, nullptr, 10)) << "no bytes";
}

TEST_F(PhotoTest, PhotoInAClosedDatabaseFails) {
    g_ImageDatabase.Close();
    EXPECT_FALSE(g_ImageDatabase.SaveUserImage(1, "x", 1));
}

class UserMessageTest : public DbTest {};

TEST_F(UserMessageTest, RecordHoldsTheUsersMessageFields) {
    ASSERT_TRUE(OpenMain());
    const QString message = QStringLiteral("안녕하세요").repeated(5); // 25 characters, 75 bytes
    ASSERT_EQ(
        Exec("INSERT INTO tb_userinfo (nUserID, strUserMessage, nMsgDuration, nCountPerDay, nImgChecksum, "
             "bUseImage) VALUES (?, ?, 10, 3, ?, 1)",
             {uint32_t(4000000000u), message, uint32_t(0xCAFEBABEu)}),
        0);
    TQPrivateInfo record;
    // Filled with 0x55 so that any byte the call leaves unwritten shows up in the zero checks
    // below.
    std::memset(&record, 0x55, sizeof record);
    ASSERT_EQ(g_MainDatabase.ReadUserMessage(4000000000u, &record), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    // Reads by byte offset, so the test pins the record's memory layout and not just its member
    // names; memcpy avoids unaligned access.
    auto u32 = [bytes](int offset) {
        uint32_t v;
        std::memcpy(&v, bytes + offset, 4);
        return v;
    };
    EXPECT_EQ(u32(0), 4000000000u);
    EXPECT_EQ(u32(104), 1u);
    EXPECT_EQ(u32(108), 10u);
    EXPECT_EQ(u32(112), 3u);
    EXPECT_EQ(u32(116), 0xCAFEBABEu);
    // 21 whole characters (63 bytes) fit the 64-byte field.
    const QByteArray expected = message.left(21).toUtf8();
    // The message starts at offset 37, and a 22nd character would need 66 bytes, so the text ends
    // at 99 and byte 100 stays as the terminator.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes + 37), 63), expected);
    // Samples the edges of the stretches that carry no value: before the message, its last byte,
    // the gap up to 104 and the tail after the checksum.
    for (int i : {4, 36, 100, 101, 103, 120, 135}) {
        EXPECT_EQ(bytes[i], 0) << i;
    }

    EXPECT_EQ(g_MainDatabase.ReadUserMessage(7, &record), -306);
    // The record still held the previous user; an unknown user must clear it as well as return the
    // code.
    EXPECT_EQ(u32(0), 0u);
}

// The image database opens normally but has no table of user messages, which gives a different
// code from an unknown user.
TEST_F(UserMessageTest, MissingTableGivesItsCode) {
    ASSERT_TRUE(OpenImages());
    TQPrivateInfo record;
    EXPECT_EQ(g_ImageDatabase.ReadUserMessage(1, &record), -500);
}

} // namespace
