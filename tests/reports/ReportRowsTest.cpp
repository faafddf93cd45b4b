/*
 * Checks how report days become grid rows, summary rows and CSV bytes. The codes of a day go
 * through EvaluateDayResult, whose flags decide under which entries of the result list the day
 * appears, and BuildDayRows turns the same day into cells, adding user data through a lookup
 * function. RowsFixture holds the days, the field settings and the users such a build needs. The
 * remaining tests cover date, time and total texts, the way back from a result text to its code,
 * and writing a file as a whole.
 */
#include "core/Cp949.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "logs/reports/ReportRows.h"
#include "users/UserData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

std::unique_ptr<CTnaDayData> MakeDay(uint32_t user, int in, int out, int overtimeCount = 0) {
    auto day = std::make_unique<CTnaDayData>();
    day->nUserID = user;
    day->dtDayStart = MakeTnaTime(2026, 3, 2, 6, 0, 0);
    // The key is the date followed by the user number padded to ten digits, so that text order
    // agrees with number order: 0000000007 sorts before 0000000010, while a bare 7 would sort
    // after 10.
    day->strKey = TnaDateKey(day->dtDayStart) + QString::asprintf("-%010u", user);
    day->nInCode = in;
    day->nOutCode = out;
    day->nOverTimeCount = overtimeCount;
    return day;
}

struct RowsFixture {
    CRecordMap<CTnaDayData> days;
    CustomFieldSettings settings;
    // The pointers are not owned; the test keeps the user objects alive while rows are built.
    std::map<uint32_t, CUserData*> users;
    ReportUserLookup Lookup() const {
        // The function captures this, so the fixture has to outlive it. An ID that is not in the
        // map gives null, which is how a removed user looks to the builder.
        return [this](uint32_t id) -> const CUserData* {
            auto it = users.find(id);
            return it == users.end() ? nullptr : it->second;
        };
    }
    const CTnaDayData* Add(std::unique_ptr<CTnaDayData> day) {
        // The raw pointer is taken before the move. It stays usable because the object does not
        // change its place when ownership passes to the map.
        const CTnaDayData* raw = day.get();
        const QString key = day->strKey;
        days.SetAt(key, std::move(day));
        return raw;
    }
};

// Positions of the result list: 0 출근 .. 10 지각/조퇴.
std::vector<int> ListedUnder(const CTnaDayData& day) {
    std::vector<int> positions;
    // The flags do not depend on the position, so one evaluation serves the whole loop. A day can
    // pass at several positions or at none.
    const int flags = EvaluateDayResult(day).flags;
    for (int p = 0; p < int(ReportResultList().size()); ++p) {
        if (PassesResultFilter(day, flags, p)) {
            positions.push_back(p);
        }
    }
    return positions;
}

} // namespace

TEST(ReportRows, DayResultTextFlagsColoursAndFilterByCodes) {
    struct Case {
        int in, out, overtime;
        QString text;
        // The flags are a sum of bits. The cases below show 1 for 지각, 2 for 조퇴, 4 for 야근 and 8 for
        // 결근, so the first case gives 1 + 2 + 4 = 7 and 결근/야근 gives 8 + 4 = 12.
        int flags;
        int resultCode;  // what the result cell holds
        unsigned colour; // of the result cell
        bool dateRed;
        std::vector<int> listedUnder;
    };
    // The last case has no result at all and still appears at position 0, while the absent days
    // and the public holiday do not.
    const Case cases[] = {
        // Late, early leave and overtime: no list entry for the joined text, listed under six entries.
        {1, 2, 1, QStringLiteral("지각/조퇴/야근"), 7, 0, kReportBlue, false, {0, 1, 2, 3, 9, 10}},
        {200, 200, 0, QStringLiteral("결근"), 8, 9926, kReportMagenta, false, {4}},
        {250, 250, 0, QStringLiteral("공휴일"), 256, 9928, kReportRed, true, {}},
        {100, 100, 0, QStringLiteral("휴근"), 16, 9929, kReportGreen, true, {0, 5}},
        {0, 3, 1, QStringLiteral("결근/야근"), 12, 0, kReportMagenta, false, {3, 4}},
        {1, 0, 1, QStringLiteral("지각/야근"), 5, 9933, kReportBlue, false, {0, 1, 3, 9}},
        {0, 0, 0, QString(), 0, 0, kReportBlue, false, {0}},
    };
    for (const Case& c : cases) {
        RowsFixture f;
        const CTnaDayData* day = f.Add(MakeDay(7, c.in, c.out, c.overtime));
        const DayResult result = EvaluateDayResult(*day);
        EXPECT_EQ(result.text, c.text) << c.in << "/" << c.out;
        EXPECT_EQ(result.flags, c.flags) << c.in << "/" << c.out;
        EXPECT_EQ(ListedUnder(*day), c.listedUnder) << c.in << "/" << c.out;
        const auto rows = BuildDayRows(f.days, f.settings, f.Lookup());
        ASSERT_EQ(rows.size(), 1u);
        const ReportCell& cell = rows[0].cells[kDayItemResult];
        EXPECT_EQ(cell.resultCode, c.resultCode) << c.in << "/" << c.out;
        // The cell is compared with the text of its code and not with c.text, because a joined
        // text without a list entry, such as 결근/야근, leaves code 0 in the cell.
        EXPECT_EQ(cell.text, ReportResultText(c.resultCode));
        EXPECT_EQ(cell.textColor.value_or(0), c.colour) << c.in << "/" << c.out;
        EXPECT_FALSE(cell.bold);
        EXPECT_TRUE(cell.editable);
        EXPECT_EQ(rows[0].cells[kDayItemDate].textColor.has_value(), c.dateRed);
        for (int i = 0; i < kDayFixedItems; ++i) {
            EXPECT_EQ(rows[0].cells[size_t(i)].editable, i == kDayItemResult);
        }
    }
}

TEST(ReportRows, AssignedResultIsBoldAndDecidesTheFilter) {
    RowsFixture f;
    auto day = MakeDay(7, 200, 200);
    // Codes 200/200 alone give 결근 at position 4 in plain type, as in the test above. The flags
    // together with nResult are what turns the day into a bold 휴가.
    day->nFlags = CTnaDayData::kFlagResultAssigned | CTnaDayData::kFlagAdminChanged;
    day->nResult = 9930; // "휴가"
    const CTnaDayData* raw = f.Add(std::move(day));
    EXPECT_EQ(ListedUnder(*raw), std::vector<int>{6}); // "휴가", not "결근"
    const auto rows = BuildDayRows(f.days, f.settings, f.Lookup());
    const ReportCell& cell = rows[0].cells[kDayItemResult];
    EXPECT_EQ(cell.text, QStringLiteral("휴가"));
    EXPECT_TRUE(cell.bold);
    EXPECT_EQ(cell.background.value_or(0), kReportGrey);
    EXPECT_EQ(cell.textColor.value_or(0), kReportMagenta);
    // The filter of the built rows drops what the entry does not list.
    EXPECT_EQ(BuildDayRows(f.days, f.settings, f.Lookup(), 4).size(), 0u);
    // Position 4, which the codes alone would give, finds nothing; position 6 belongs to the
    // assigned result.
    EXPECT_EQ(BuildDayRows(f.days, f.settings, f.Lookup(), 6).size(), 1u);
}

TEST(ReportRows, DayCellsOfKnownAndRemovedUsers) {
    // The department map is global. It is emptied before and after, so that this test neither sees
    // nor leaves foreign codes.
    g_DepartmentCodeMap.RemoveAll();
    g_DepartmentCodeMap.SetAt(3, std::make_unique<CCodeItem>(3, QStringLiteral("개발")));
    CUserData user;
    user.nUserID = 7;
    user.strUserName = QStringLiteral("홍길동");
    user.nDepartment = 3;
    user.bGender = 1;
    user.nCardNo = 0x0A0B0C0D;
    user.strCustom3 = QStringLiteral("셋째");
    RowsFixture f;
    f.settings.fields[2].bUse = 1; // the third text field alone
    f.settings.fields[2].label = QStringLiteral("비고");
    f.users[7] = &user;
    auto day = MakeDay(7, 1, 0);
    day->bInFound = 1;
    day->dtInTime = MakeTnaTime(2026, 3, 2, 9, 5, 7);
    day->bOutFound = 1;
    day->dtOutTime = MakeTnaTime(2026, 3, 3, 0, 0, 0); // exactly midnight: blank
    day->nWorkTime = 805;
    f.Add(std::move(day));
    f.Add(MakeDay(9, 200, 200)); // user 9 is gone

    const auto columns = DayGridColumns(f.settings);
    // Nine user columns follow the fixed items, and the one text field in use adds the last
    // column. Its item is therefore kDayFixedItems + 9, although it is the third field in the
    // settings.
    ASSERT_EQ(columns.size(), size_t(kDayFixedItems + 9 + 1));
    EXPECT_EQ(columns.back().caption, QStringLiteral("비고"));
    EXPECT_EQ(columns.back().item, kDayFixedItems + 9);
    EXPECT_FALSE(columns.back().visible);
    EXPECT_EQ(SummaryGridColumns(f.settings).back().caption, QStringLiteral("비고"));

    const auto rows = BuildDayRows(f.days, f.settings, f.Lookup());
    ASSERT_EQ(rows.size(), 2u);
    const auto& known = rows[0].cells;
    ASSERT_EQ(known.size(), columns.size());
    EXPECT_EQ(known[0].text, QStringLiteral("2026-03-02"));
    EXPECT_EQ(known[2].text, QStringLiteral("개발"));
    EXPECT_EQ(known[4].text, QStringLiteral("홍길동"));
    EXPECT_EQ(known[5].text, QStringLiteral("09:05:07"));
    EXPECT_EQ(known[5].textColor.value_or(0), kReportBlue);
    EXPECT_EQ(known[6].text, QStringLiteral(" "));
    // The work time 805 is read as 8 hours and 5 minutes, hours times 100 plus minutes. Taken as
    // plain minutes it would be 13:25.
    EXPECT_EQ(known[7].text, QStringLiteral("08:05"));
    EXPECT_EQ(known[kDayFixedItems + 1].text, QStringLiteral("여자"));
    // The card number is shown byte by byte in hex, highest byte first, with leading zeros kept.
    EXPECT_EQ(known[kDayFixedItems + 8].text, QStringLiteral("0a 0b 0c 0d"));
    EXPECT_EQ(known[kDayFixedItems + 9].text, QStringLiteral("셋째"));

    // The lookup gives null for user 9. What the day itself knows, such as the ID and the work
    // time, is still shown, and the cells from kDayFixedItems on are empty but present, so the row
    // stays as long as the column list.
    const auto& gone = rows[1].cells;
    ASSERT_EQ(gone.size(), columns.size());
    EXPECT_EQ(gone[1].text, QStringLiteral("9"));
    EXPECT_EQ(gone[4].text, QString());
    EXPECT_EQ(gone[5].text, QStringLiteral(" "));
    EXPECT_EQ(gone[7].text, QStringLiteral("00:00"));
    for (size_t i = kDayFixedItems; i < gone.size(); ++i) {
        EXPECT_EQ(gone[i].text, QString()) << i;
    }
    g_DepartmentCodeMap.RemoveAll();
}

TEST(ReportRows, DateAndTimeTextsArePadded) {
    // A missing value is one space and not an empty text. Midnight shows no clock while one second
    // later shows 00:00:01, and a time of 0 has neither date nor clock.
    const struct {
        TnaTime time;
        const char* date;
        const char* clock;
    } cases[] = {
        {MakeTnaTime(2008, 3, 5, 8, 7, 6), "2008-03-05", "08:07:06"},
        {MakeTnaTime(2026, 12, 31, 23, 59, 59), "2026-12-31", "23:59:59"},
        {MakeTnaTime(2024, 2, 29, 0, 0, 1), "2024-02-29", "00:00:01"},
        {MakeTnaTime(2024, 2, 29), "2024-02-29", " "}, // midnight shows no time
        {0, " ", " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportDateText(c.time), QString::fromLatin1(c.date)) << c.date;
        EXPECT_EQ(ReportTimeText(c.time), QString::fromLatin1(c.clock)) << c.clock;
    }
}

TEST(ReportRows, SummaryTotalsAndHolidayDates) {
    EXPECT_EQ(ReportTotalText(0, 0), QStringLiteral("   0:00 (0)"));
    // Totals also hold hours times 100 plus minutes, so 12345 is 123 hours and 45 minutes. The
    // hours are padded with spaces to four places, which keeps the column aligned.
    EXPECT_EQ(ReportTotalText(12345, 3), QStringLiteral(" 123:45 (3)"));
    CRecordMap<CTnaEventData> dates;
    auto s = std::make_unique<CTnaEventData>();
    s->dtTimeStamp = MakeTnaTime(2026, 1, 1, 6);
    s->nWorkTotal = 805;
    s->nWorkDays = 2;
    s->nAbsentDays = 1;
    dates.SetAt(QStringLiteral("20260101"), std::move(s));
    // The caller supplies the holiday test. This one accepts 1 January, which turns the date cell
    // red.
    const auto rows = BuildDailySummaryRows(
        dates, [](TnaTime t) { return TnaCivil(t).month == 1 && TnaCivil(t).day == 1; });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].cells[0].text, QStringLiteral("2026-01-01"));
    EXPECT_EQ(rows[0].cells[0].textColor.value_or(0), kReportRed);
    EXPECT_EQ(rows[0].cells[1].text, QStringLiteral("   8:05 (2)"));
    EXPECT_EQ(rows[0].cells[6].text, QStringLiteral("1"));
    EXPECT_EQ(rows[0].cells[6].textColor.value_or(0), kReportMagenta);
}

TEST(ReportRows, ResultCodeFromText) {
    EXPECT_EQ(ReportResultCodeFromText(QStringLiteral("휴가")), 9930);
    EXPECT_EQ(ReportResultCodeFromText(QString()), 0);
    // 0 is the answer for an empty text and for a text without a code. A joined text must be known
    // as a whole: 지각/조퇴 has 9934, but with 야근 added there is no code.
    EXPECT_EQ(ReportResultCodeFromText(QStringLiteral("지각/조퇴/야근")), 0);
    EXPECT_EQ(ReportResultCodeFromText(QStringLiteral("지각/조퇴")), 9934);
}

TEST(ReportCsv, BytesAsWrittenByHand) {
    const QStringList captions = {QStringLiteral("ID"), QStringLiteral("이름,성")};
    const std::vector<QStringList> rows = {{QStringLiteral("1"), QStringLiteral("O'Neil, J")},
                                           {QStringLiteral("2"), QStringLiteral("줄\r\n바꿈\n")}};
    QByteArray name;
    // The Hangul bytes expected here come from the converter itself, so the test is about
    // replacing and joining, not about the code table.
    ASSERT_TRUE(UnicodeToCp949(QStringLiteral("이름_성"), &name));
    QByteArray line2;
    ASSERT_TRUE(UnicodeToCp949(QStringLiteral("2,줄_바꿈_"), &line2));
    // Fields are not quoted. A comma becomes an underscore, an apostrophe is doubled, and a line
    // break becomes one underscore whether it is "\r\n" or "\n".
    EXPECT_EQ(ReportCsvBytes(captions, rows), "ID," + name + "\r\n1,O''Neil_ J\r\n" + line2);
    // One row: header, "\r\n", the row, no final line end.
    EXPECT_EQ(ReportCsvBytes({QStringLiteral("A")}, {{QStringLiteral("x")}}), QByteArray("A\r\nx"));
    // A character the code page cannot hold.
    EXPECT_EQ(ReportCsvBytes({QStringLiteral("A")}, {{QStringLiteral("a\u00e9b")}}), QByteArray("A\r\na?b"));
    // The four UTF-8 bytes are a single character that QString holds as two UTF-16 units. It must
    // give one question mark, not two.
    EXPECT_EQ(ReportCsvBytes({QStringLiteral("A")}, {{QString::fromUtf8("x\xF0\x9F\x98\x80y")}}),
              QByteArray("A\r\nx?y"));
}

TEST(ReportCsv, FailedWriteKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.csv"));
    ASSERT_EQ(WriteFileWhole(path, "old"), WriteFileResult::Written);
    // A missing folder is not created; the write reports that it could not open the file.
    EXPECT_EQ(WriteFileWhole(dir.filePath(QStringLiteral("missing/x.csv")), "x"),
              WriteFileResult::OpenFailed);
    // A folder where nothing new can be made: the earlier file stays whole.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    // The result is kept and checked later, so that the folder is writable again before an
    // assertion can end the test. Otherwise QTemporaryDir could not remove its contents.
    const WriteFileResult result = WriteFileWhole(path, "new, longer text");
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    if (result != WriteFileResult::Written) { // root ignores the folder's mode
        EXPECT_EQ(file.readAll(), QByteArray("old"));
    } else {
        EXPECT_EQ(file.readAll(), QByteArray("new, longer text"));
    }
}
