/*
 * Tests free helper functions for SQL escaping, CSV records, integer lists, UTF-8, hex text,
 * sorting, port names, version texts, status messages and USB ejection. Most inputs are literals
 * or in-memory buffers with results worked out by hand. Most CSV tests go through ReadAll, which
 * calls ReadCsvRecord until it reports zero fields. The status test instead changes a registered
 * frame pointer that outlives single calls, so it clears that pointer before and after use.
 */
#include "core/Utilities.h"
#include "platform/BuildInfo.h"
#include "platform/MainFrameSink.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using ::testing::ElementsAre;

TEST(EscapeSql, DoublesEverySingleQuote) {
    EXPECT_EQ(EscapeSql(QStringLiteral("O'Brien")), QStringLiteral("O''Brien"));
    EXPECT_EQ(EscapeSql(QStringLiteral("'';--")), QStringLiteral("'''';--"));
    EXPECT_EQ(EscapeSql(QStringLiteral("홍길동")), QStringLiteral("홍길동"));
    EXPECT_EQ(EscapeSql(QString()), QString());
}

// Reads every record of a CSV text; each record as its list of fields.
std::vector<std::vector<QByteArray>> ReadAll(const QByteArray& text, int capacity = 8) {
    QByteArray data = text;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    std::vector<std::vector<QByteArray>> records;
    // The bound ends the loop even if the end of the data is never reported; a text of more than
    // 100 records would be cut short here.
    for (int guard = 0; guard < 100; ++guard) {
        std::vector<QByteArray> fields(static_cast<size_t>(capacity));
        int count = -1;
        const int rc = ReadCsvRecord(buffer, ',', fields.data(), capacity, &count);
        EXPECT_EQ(rc, kCsvRecordRead);
        // End of data is a successful read with a count of 0. An empty line gives a count of 1
        // with one empty field, so it does not end the loop.
        if (count == 0) {
            break;
        }
        // The array was sized to the capacity; trimming it keeps the unused empty entries out of
        // the comparisons.
        fields.resize(static_cast<size_t>(count));
        records.push_back(fields);
    }
    return records;
}

TEST(ReadCsvRecord, QuotedCommaAndDoubledQuotes) {
    const auto records = ReadAll("A,\"Seoul, Korea\",\"say \"\"hi\"\"\"\r\nB,2,3\r\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_THAT(records[0], ElementsAre("A", "Seoul, Korea", "say \"hi\""));
    EXPECT_THAT(records[1], ElementsAre("B", "2", "3"));
}

TEST(ReadCsvRecord, LineFeedInsideQuotesBelongsToTheField) {
    const auto records = ReadAll("1,\"first\nsecond\",end\n2,x,y\n");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_THAT(records[0], ElementsAre("1", "first\nsecond", "end"));
    EXPECT_THAT(records[1], ElementsAre("2", "x", "y"));
}

// The second record ends in a different way in each text: bare, at a closing quote, after a
// doubled quote, with a lone carriage return, after a comma and inside an open quote. The carriage
// return is not part of the field, the trailing comma yields one more empty field, and an unclosed
// quote ends with the data.
TEST(ReadCsvRecord, LastRecordWithoutLineBreakIsKept) {
    // However the file ends, the last field is not lost.
    const std::pair<QByteArray, std::vector<QByteArray>> cases[] = {
        {"a,b\nc,d", {"c", "d"}},   {"a,b\nc,\"d\"", {"c", "d"}}, {"a,b\nc,\"d\"\"\"", {"c", "d\""}},
        {"a,b\nc,d\r", {"c", "d"}}, {"a,b\nc,", {"c", ""}},       {"a,b\n\"open", {"open"}},
    };
    for (const auto& [text, last] : cases) {
        const auto records = ReadAll(text);
        ASSERT_EQ(records.size(), 2u) << text.constData();
        EXPECT_EQ(records[1], last) << text.constData();
    }
}

TEST(ReadCsvRecord, EdgeShapes) {
    EXPECT_TRUE(ReadAll("").empty());
    // An empty line is one empty field; a quote inside an unquoted field starts quoting there.
    const auto records = ReadAll("\nab\"c,d\"e,f\n,,\n");
    // In ab"c,d"e,f the first comma is quoted and only the second separates, which gives abc,de
    // and f. Two commas alone give three empty fields.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_THAT(records[0], ElementsAre(""));
    EXPECT_THAT(records[1], ElementsAre("abc,de", "f"));
    EXPECT_THAT(records[2], ElementsAre("", "", ""));
    // Korean text in the file's code page passes through as bytes.
    EXPECT_THAT(ReadAll("\xC8\xAB,\"\xB1\xE6\"\n")[0], ElementsAre("\xC8\xAB", "\xB1\xE6"));
}

TEST(ReadCsvRecord, MoreFieldsThanTheArrayIsAnErrorNotAnOverflow) {
    QByteArray data = "1,2,3,4,5\nnext,row\n";
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    // The fourth element lies beyond the capacity of 3 passed below, so a write past the limit
    // would replace "guard".
    QByteArray fields[4] = {"", "", "", "guard"};
    int count = 0;
    EXPECT_EQ(ReadCsvRecord(buffer, ',', fields, 3, &count), kCsvTooManyFields);
    // The count tells how many fields the record has, not how many were stored: 5 found, 3 kept.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(fields[0], "1");
    EXPECT_EQ(fields[2], "3");
    EXPECT_EQ(fields[3], "guard");
    // The long record was consumed; the next call reads the next record.
    EXPECT_EQ(ReadCsvRecord(buffer, ',', fields, 3, &count), kCsvRecordRead);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(fields[0], "next");
}

TEST(ReadCsvRecord, UnreadableFileFails) {
    // The buffer is never opened, so reading fails. The count starts at 7 to show that a failure
    // sets it to 0.
    QBuffer closed;
    QByteArray field;
    int count = 7;
    EXPECT_EQ(ReadCsvRecord(closed, ',', &field, 1, &count), kCsvReadFailed);
    EXPECT_EQ(count, 0);
}

TEST(ParseIntToken, Items) {
    struct Case {
        const char* text;
        int value;
        int ended;
        int consumed;
    };
    // The flag is 1 when a comma or the end of the text follows the number, and 0 when junk
    // follows or there are no digits. For " 7 , 8" the cursor passes space, digit, space, comma
    // and space, 5 characters, and stands at the next number. 4294967295 wraps to -1 in 32 bits.
    const Case cases[] = {
        {"12abc", 12, 0, 2},       {" 7 , 8", 7, 1, 5}, {"-3", -3, 1, 2},
        {"0x1F,", 31, 1, 5},       {"0XfF", 255, 1, 4}, {"", 0, 0, 0},
        {"  ", 0, 0, 2},           {"-", 0, 0, 1},      {"4294967295", -1, 1, 10},
        {"0xFFFFFFFF", -1, 1, 10}, {"abc", 0, 0, 0},    {"0", 0, 1, 1},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        // Both 0 and 1 are real results, so -1 reveals a flag that was not written.
        int ended = -1;
        EXPECT_EQ(ParseIntToken(&cursor, &ended), c.value) << c.text;
        EXPECT_EQ(ended, c.ended) << c.text;
        EXPECT_EQ(cursor - c.text, c.consumed) << c.text;
    }
}

TEST(IsIdInList, Membership) {
    // A null list accepts an id it does not name, whereas a list of one space holds nothing, not
    // even 0.
    EXPECT_EQ(IsIdInList(QString(), 12345), 1);
    const QString list = QStringLiteral("1, 0x10 ,-3");
    EXPECT_EQ(IsIdInList(list, 1), 1);
    EXPECT_EQ(IsIdInList(list, 16), 1);
    EXPECT_EQ(IsIdInList(list, -3), 1);
    EXPECT_EQ(IsIdInList(list, 3), 0);
    EXPECT_EQ(IsIdInList(list, 0), 0);
    // A malformed item ends the scan; the digits before the junk do not count as an item.
    EXPECT_EQ(IsIdInList(QStringLiteral("5x,6"), 5), 0);
    EXPECT_EQ(IsIdInList(QStringLiteral("2,abc,6"), 6), 0);
    EXPECT_EQ(IsIdInList(QStringLiteral("2,abc,6"), 2), 1);
    EXPECT_EQ(IsIdInList(QStringLiteral(" "), 0), 0);
}

TEST(Utf8, ValidationAndConversion) {
    EXPECT_TRUE(IsValidUtf8("plain"));
    EXPECT_TRUE(IsValidUtf8("\xEC\xB6\x9C\xEC\x9E\x85\xEB\xAC\xB8")); // 출입문
    EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
    // In order: two overlong forms, the surrogate U+D800, a value above U+10FFFF, a character cut
    // short, a lone continuation byte, a byte UTF-8 does not use, and a CP949 pair after plain
    // text. Conversion gives an empty string rather than replacing the bad bytes.
    const QByteArray bad[] = {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                              "\xEC\xB6", "\x80",         "\xFF",         "ok\xC7\xD1"};
    for (const QByteArray& b : bad) {
        EXPECT_FALSE(IsValidUtf8(b)) << b.toHex().constData();
        EXPECT_TRUE(Utf8ToLocalString(b).isEmpty());
    }

    // The length 11 is passed because the array would otherwise end at the zero byte: 6 bytes of
    // text, the zero, 4 of junk. The conversion itself must stop at the zero.
    EXPECT_EQ(Utf8ToLocalString(QByteArray("\xEC\xB6\x9C\xEC\x9E\x85\0junk", 11)), QStringLiteral("출입"));

    const char field[4] = {'\xEC', '\xB6', '\x9C', 'X'}; // no terminating zero
    EXPECT_EQ(Utf8ToLocalString(field, 3), QStringLiteral("출"));
    EXPECT_EQ(Utf8ToLocalString(field, 2), QString()); // cut inside a character
    EXPECT_EQ(Utf8ToLocalString(nullptr, 4), QString());

    char* out = nullptr;
    // On success the caller owns the returned buffer and releases it with free.
    ASSERT_EQ(Utf8ToLocalCharset("\xED\x95\x9C\xEA\xB8\x80", &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, "\xED\x95\x9C\xEA\xB8\x80");
    std::free(out);
    // A non-null start value shows that a failure sets the pointer to null, leaving the caller
    // nothing to release.
    out = reinterpret_cast<char*>(1);
    EXPECT_EQ(Utf8ToLocalCharset("\xC7\xD1\xB1\xDB", &out), -1); // CP949 bytes are not UTF-8
    EXPECT_EQ(out, nullptr);
}

TEST(BytesToHexText, LowerCasePairs) {
    const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
    EXPECT_EQ(BytesToHexText(bytes, 2), QStringLiteral("0aff"));
    EXPECT_EQ(BytesToHexText(bytes, 3), QStringLiteral("0aff00"));
    EXPECT_EQ(BytesToHexText(bytes, 0), QString());
    EXPECT_EQ(BytesToHexText(bytes, -1), QString());
}

TEST(SortDescending, LargestFirstSigned) {
    // Comparing by subtraction would overflow between INT32_MIN and INT32_MAX and could misplace
    // them.
    int32_t values[] = {3, 10, -1, INT32_MIN, INT32_MAX, 3};
    SortDescending(values, 6);
    EXPECT_THAT(values, ElementsAre(INT32_MAX, 10, 3, 3, -1, INT32_MIN));
    // A null array with a positive count and a real array with a count of 0 must both return
    // without touching memory.
    SortDescending(nullptr, 5);
    SortDescending(values, 0);
}

TEST(PortNameToIndex, Names) {
    // The index is one less than the number after COM, so COM12 gives 11. COM must be in upper
    // case, a space before the digits is skipped and text after them is ignored. A name without a
    // port number gives -1, and a number too large for an int ends at INT32_MAX.
    const std::pair<QString, int> cases[] = {
        {QStringLiteral("COM1"), 0},
        {QStringLiteral("COM3"), 2},
        {QStringLiteral("COM12"), 11},
        {QStringLiteral("모든 포트"), -1},
        {QString(), -1},
        {QStringLiteral("COMCOM4"), 3},
        {QStringLiteral("com5"), -1},
        {QStringLiteral("COM 7x"), 6},
        {QStringLiteral("COM99999999999"), INT32_MAX},
    };
    for (const auto& [name, index] : cases) {
        EXPECT_EQ(PortNameToIndex(name), index) << name.toStdString();
    }
}

TEST(FileVersionInfo, TextsFollowTheBuildVersion) {
    const BuildVersion v = PortaviaBuildVersion();
    CFileVersionInfo info;
    info.ReadVersion(QStringLiteral("041204b0"), QStringLiteral("ProductName"));
    EXPECT_EQ(info.m_strValue, QStringLiteral("Portavia"));
    EXPECT_EQ(info.m_strProductVersion, QStringLiteral("%1.%2").arg(v.major).arg(v.minor));
    EXPECT_EQ(info.m_strFileVersion, QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build));
    EXPECT_EQ(info.m_strFileVersionFull, info.m_strFileVersion + QStringLiteral(".%1").arg(v.revision));
    EXPECT_EQ(info.m_strProductVersionFull, info.m_strFileVersionFull);
    // The object still holds "Portavia" from the first call, so an unknown name has to clear the
    // value.
    info.ReadVersion(QString(), QStringLiteral("NoSuchValue"));
    EXPECT_TRUE(info.m_strValue.isEmpty());
}

// Writes each call down as one line of text, name first and arguments after, so a test can compare
// content and order together.
class RecordingFrame : public IMainFrameSink {
  public:
    void ShowStatusMessageById(int id, int ms) override {
        calls << QStringLiteral("statusId %1 %2").arg(id).arg(ms);
    }
    void ShowStatusMessage(const QString& text, int ms) override {
        calls << QStringLiteral("status %1 %2").arg(text).arg(ms);
    }
    void ShowProgressById(int id, int pct) override {
        calls << QStringLiteral("progressId %1 %2").arg(id).arg(pct);
    }
    void ShowProgress(const QString& text, int pct) override {
        calls << QStringLiteral("progress %1 %2").arg(text).arg(pct);
    }
    void HidePopups() override { calls << QStringLiteral("hide"); }
    void HideSplash(int ms) override { calls << QStringLiteral("splash %1").arg(ms); }
    QStringList calls;
};

TEST(StatusForwarders, ReachTheRegisteredFrameAndNothingBefore) {
    // The registered frame is shared by the whole process, so the test starts from none, whatever
    // ran before it.
    SetMainFrameSink(nullptr);
    EXPECT_EQ(GetMainFrame(), nullptr);
    ShowStatusMessageById(60000, 2000); // no frame yet: nothing happens
    HidePopups();

    RecordingFrame frame;
    SetMainFrameSink(&frame);
    EXPECT_EQ(GetMainFrame(), &frame);
    ShowStatusMessageById(60153, 2000);
    ShowStatusMessage(QStringLiteral("장치"), 0);
    ShowProgressById(40005, 40);
    ShowProgress(QStringLiteral("x"), 100);
    HidePopups();
    HideSplash(500);
    // The frame is unregistered while it still exists, since the registered pointer would dangle
    // once it goes out of scope. The late call must leave no entry in the list.
    SetMainFrameSink(nullptr);
    ShowProgress(QStringLiteral("late"), 1);
    EXPECT_THAT(frame.calls, ElementsAre("statusId 60153 2000", "status 장치 0", "progressId 40005 40",
                                         "progress x 100", "hide", "splash 500"));
}

TEST(EjectUsbDrive, MountSourceFromMountinfo) {
    // In mountinfo the fifth field is the mount point, with a space written as \040, and the
    // source follows the file system type after the lone dash. Between none and two optional
    // fields precede that dash here, so the source has no fixed column.
    const QByteArray mountinfo =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "90 22 8:17 / /media/user/USB\\040STICK rw,nosuid shared:50 - vfat /dev/sdb1 rw,uid=1000\n"
        "91 22 0:50 / /tmp/x rw - tmpfs tmpfs rw\n"
        "92 22 8:33 / /tmp/x rw master:3 shared:9 - vfat /dev/sdc1 rw\n"
        "bad line\n";
    EXPECT_EQ(MountSourceOf(mountinfo, QStringLiteral("/media/user/USB STICK")), QStringLiteral("/dev/sdb1"));
    EXPECT_EQ(MountSourceOf(mountinfo, QStringLiteral("/media/user/USB STICK/")),
              QStringLiteral("/dev/sdb1"));
    // /tmp/x is mounted twice and the later line wins, as the newer mount covers the tmpfs.
    EXPECT_EQ(MountSourceOf(mountinfo, QStringLiteral("/tmp/x")), QStringLiteral("/dev/sdc1"));
    EXPECT_EQ(MountSourceOf(mountinfo, QStringLiteral("/media")), QString());
}

TEST(EjectUsbDrive, NothingToEjectGivesZero) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(EjectUsbDrive(dir.path()), 0); // not a mount point
    EXPECT_EQ(EjectUsbDrive(QString()), 0);
    EXPECT_EQ(EjectUsbDrive(QStringLiteral("relative/path")), 0);
    EXPECT_EQ(EjectUsbDrive(QStringLiteral("/proc")), 0); // a mount point, but no removable drive
}

} // namespace
