// The log CSV export: lines by hand in CP949, the column rules of the first page and a write that
// fails midway.
#include "logs/loglist/LogCsv.h"

#include "users/UserData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

CLogData CsvLog(uint32_t user, uint8_t source, uint8_t tna = 255) {
    CLogData log;
    log.nYear = 24;
    log.nMonth = 3;
    log.nDay = 5;
    log.nHour = 8;
    log.nMinute = 7;
    log.nSecond = 6;
    log.nUserID = user;
    log.nDeviceID = 12;
    log.nEvent = 55;
    log.nSource = source;
    log.nPosition = 0;
    log.nTNAEvent = tna;
    return log;
}

std::array<int, kLogCsvColumns> Only(std::initializer_list<int> columns) {
    std::array<int, kLogCsvColumns> chosen{};
    for (int c : columns) {
        chosen[size_t(c)] = 1;
    }
    return chosen;
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LogCsv : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* user = new CUserData;
        user->nUserID = 4;
        user->strUserName = QStringLiteral("김, 철수");
        g_UserList.AddTail(user);
    }
    void TearDown() override {
        g_UserList.RemoveAll();
        SetLogCsvWriter(nullptr);
    }
    QTemporaryDir dir;
};

TEST_F(LogCsv, LinesByHand) {
    // Name and date chosen: the date comes first. "김" is B1 E8 in CP949; the comma makes it quoted.
    EXPECT_EQ(LogCsvLine(CsvLog(4, 11), Only({5, 0})),
              QByteArray("2024-03-05 08:07:06,\"\xB1\xE8, \xC3\xB6\xBC\xF6\""));
    // A user without a record: "알수 없음" (BE CB BC F6 20 BE F8 C0 BD).
    EXPECT_EQ(LogCsvLine(CsvLog(9, 11), Only({4, 5})), QByteArray("9,\xBE\xCB\xBC\xF6 \xBE\xF8\xC0\xBD"));
    // Source 12: no T&A text; its source text.
    EXPECT_EQ(LogCsvLine(CsvLog(9, 12, 3), Only({1, 3, 6})), QByteArray("12,,Quillet Plus"));
}

TEST_F(LogCsv, ColumnRules) {
    CLogExportColumns columns;
    EXPECT_FALSE(columns.CanGoNext());
    EXPECT_EQ(columns.Unchosen().size(), 7u);
    columns.Toggle(5);
    columns.Toggle(0);
    EXPECT_EQ(columns.Chosen(), (std::vector<int>{0, 5})); // column order, not the order chosen
    EXPECT_TRUE(columns.CanGoNext());
    columns.ChooseAll();
    EXPECT_TRUE(columns.Unchosen().empty());
    columns.UnchooseAll();
    EXPECT_FALSE(columns.CanGoNext());
}

TEST_F(LogCsv, AFailedWriteKeepsTheEarlierFile) {
    const QString path = dir.filePath(QStringLiteral("logs.csv"));
    const std::vector<CLogData> logs = {CsvLog(4, 11), CsvLog(9, 12), CsvLog(10, 1)};
    ASSERT_EQ(ExportLogsCsv(path, logs, Only({4})), LogExportResult::Written);
    EXPECT_EQ(ReadAll(path), QByteArray("4\r\n9\r\n10\r\n"));

    int lines = 0;
    SetLogCsvWriter([&](QIODevice& device, const QByteArray& bytes) -> qint64 {
        return ++lines == 2 ? -1 : device.write(bytes);
    });
    EXPECT_EQ(ExportLogsCsv(path, logs, Only({0})), LogExportResult::WriteFailed);
    EXPECT_EQ(ReadAll(path), QByteArray("4\r\n9\r\n10\r\n"));
    EXPECT_EQ(ExportLogsCsv(dir.filePath(QStringLiteral("no/such/folder.csv")), logs, Only({0})),
              LogExportResult::OpenFailed);
}

} // namespace
