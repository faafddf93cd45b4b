/*
 * Checks CTnaEventEditor, which adds, changes and deletes the log events of one day both in
 * tb_logrowdata and in the day's own log map. A test hands it m_day and the start of the day,
 * makes an edit and compares the returned status, 0 for success, with the rows read back from the
 * table. Other tests look at what the editor offers for display: the sorted rows and the choices
 * of events and devices.
 */
#include "core/DeviceRecord.h"
#include "logs/reports/TnaEventEdit.h"
#include "tests/attendance/AttendanceTestSupport.h"

namespace {

class EventEditTest : public AttendanceTest {
  protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        AddDefaultEvents();
        m_day.nUserID = 7;
        m_day.dtDayStart = MakeTnaTime(2008, 4, 7, 6);
        m_day.strKey = QStringLiteral("20080407-0000000007");
    }
    void TearDown() override {
        // The device map is global, so devices added by one test would otherwise appear in the
        // choices of the next.
        g_DeviceMap.RemoveAll();
        AttendanceTest::TearDown();
    }
    std::vector<std::vector<std::string>> Stored() {
        RawDb db(MainPath(), false);
        return db.Rows(
            "SELECT nIndex, nUserID, strUserName, nDeviceID, dtLogDateTime, dtTNADate, nUserEvent, "
            "nUserEvent2, bAdminCheck FROM tb_logrowdata ORDER BY nIndex");
    }
    void Raw(const std::string& sql) {
        RawDb db(MainPath(), false);
        db.Exec(sql);
    }

    // The editor works on this object itself: the tests look into m_day.logs after an edit to see
    // its effect.
    CTnaDayData m_day;
    TnaTime m_dayStart = MakeTnaTime(2008, 4, 7, 6);
};

} // namespace

TEST_F(EventEditTest, TimesAreCheckedAgainstTheDayStart) {
    AddUser(7, 0, QStringLiteral("O'Neil"));
    CTnaEventEditor editor(m_day, m_dayStart);
    struct Case {
        int day;
        QTime time;
        int status;
        const char* stored;
    };
    // The day runs from 06:00 to 05:59 on the next date, and the first number counts dates from
    // its start. 05:59 on date 0 is too early (2579) and 06:00 on date 1 is too late (2580); one
    // minute to the other side is accepted.
    const Case cases[] = {
        {0, QTime(5, 59), 2579, nullptr},
        {1, QTime(6, 0), 2580, nullptr},
        {0, QTime(6, 0), 0, "2008-04-07 06:00:00"},
        {1, QTime(5, 59), 0, "2008-04-08 05:59:00"},
    };
    for (const Case& c : cases) {
        const size_t before = Stored().size();
        EXPECT_EQ(editor.AddEvent(c.day, c.time, 0, 3), c.status) << c.time.toString().toStdString();
        const auto rows = Stored();
        if (c.stored) {
            ASSERT_EQ(rows.size(), before + 1);
            EXPECT_EQ(rows.back()[4], c.stored);
            // dtTNADate receives the event's own time. The event at 05:59 thus carries 2008-04-08
            // there, although it belongs to the day that began on 2008-04-07.
            EXPECT_EQ(rows.back()[5], c.stored);
        } else {
            EXPECT_EQ(rows.size(), before);
        }
    }
    const auto rows = Stored();
    ASSERT_EQ(rows.size(), 2u);
    // The index is compared with itself because the test makes no assumption about its value.
    EXPECT_EQ(rows[0], (std::vector<std::string>{rows[0][0], "7", "O'Neil", "3", "2008-04-07 06:00:00",
                                                 "2008-04-07 06:00:00", "0", "0", "1"}));
    EXPECT_TRUE(editor.Changed());
}

TEST_F(EventEditTest, NewRowsShowSortedAndNoEventStores255) {
    AddUser(7);
    CDeviceRecord device;
    device.nDeviceID = 3;
    device.strName = QStringLiteral("Gate");
    g_DeviceMap.AddCopy(device);
    StoreRow(7, 3, MakeTnaTime(2008, 4, 7, 9));
    auto entry = std::make_unique<CTnaLogData>();
    entry->nRowIndex = 1;
    entry->strKey = QStringLiteral("1");
    entry->bInUse = 1;
    entry->dtTNADate = MakeTnaTime(2008, 4, 7);
    entry->dtLogTime = MakeTnaTime(2008, 4, 7, 9);
    entry->nEvent = 1;
    entry->nDeviceID = 3;
    m_day.logs.SetAt(QStringLiteral("1"), std::move(entry));
    auto hidden = std::make_unique<CTnaLogData>(); // a placeholder row of an assigned result
    hidden->nRowIndex = 99;
    hidden->strKey = QStringLiteral("99");
    m_day.logs.SetAt(QStringLiteral("99"), std::move(hidden));

    CTnaEventEditor editor(m_day, m_dayStart);
    ASSERT_EQ(editor.AddEvent(0, QTime(7, 30), CTnaEventEditor::kNoEvent, 3), 0);
    ASSERT_EQ(editor.AddEvent(1, QTime(1, 0), 0, 3), 0);
    const std::vector<TnaEventRow> rows = editor.Rows();
    // The day now holds four entries, but the one whose bInUse was never set is not shown.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].timeText, QStringLiteral("07:30:00"));
    EXPECT_EQ(rows[0].eventText, QString()); // "사용 안함"
    EXPECT_EQ(rows[0].deviceText, QStringLiteral("Gate"));
    EXPECT_EQ(rows[1].timeText, QStringLiteral("09:00:00"));
    EXPECT_EQ(rows[1].eventText, QStringLiteral("퇴근"));
    // The event at 01:00 comes last because rows are sorted by date and time together; by clock
    // alone it would come first.
    EXPECT_EQ(rows[2].dateText, QStringLiteral("2008-04-08"));
    EXPECT_EQ(editor.DayChoiceOf(*editor.Row(rows[2].rowIndex)), 1);
    // The 07:30 event is the second row by index, though the first one shown. Its missing event is
    // stored as 255.
    EXPECT_EQ(Stored()[1][6], "255");
}

TEST_F(EventEditTest, ModifyAndDeleteReachTheTableAndFailuresChangeNothing) {
    CTnaEventEditor editor(m_day, m_dayStart);
    // A missing user gives the same status as a refused statement further down, so 2188 alone does
    // not tell the two apart.
    EXPECT_EQ(editor.AddEvent(0, QTime(8, 0), 0, 3), 2188); // the user is unknown
    AddUser(7);
    ASSERT_EQ(editor.AddEvent(0, QTime(8, 0), 0, 3), 0);
    const int index = editor.Rows().at(0).rowIndex;
    ASSERT_EQ(editor.ModifyEvent(index, 0, QTime(8, 15), 2, 4), 0);
    auto rows = Stored();
    EXPECT_EQ(rows[0][3], "4");
    EXPECT_EQ(rows[0][4], "2008-04-07 08:15:00");
    EXPECT_EQ(rows[0][6], "2");
    EXPECT_EQ(editor.Row(index)->nEvent, 2);
    // Changing an event follows the same limits as adding one: 08:15 on the next date lies beyond
    // the end of the day.
    EXPECT_EQ(editor.ModifyEvent(index, 1, QTime(8, 15), 2, 4), 2580);

    Raw("CREATE TRIGGER tna_fail BEFORE INSERT ON tb_logrowdata BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_EQ(editor.AddEvent(0, QTime(9, 0), 0, 3), 2188);
    // The one entry is the event added earlier; the refused insert left nothing behind in the map.
    EXPECT_EQ(m_day.logs.GetCount(), 1);
    Raw("DROP TRIGGER tna_fail");
    // SQLite does not accept a second trigger of the same name, so the former one had to be
    // dropped first.
    Raw("CREATE TRIGGER tna_fail BEFORE DELETE ON tb_logrowdata BEGIN SELECT RAISE(ABORT, 'x'); END");
    EXPECT_EQ(editor.DeleteEvent(index), 2188);
    EXPECT_EQ(m_day.logs.GetCount(), 1);
    Raw("DROP TRIGGER tna_fail");
    EXPECT_EQ(editor.DeleteEvent(index), 0);
    EXPECT_EQ(m_day.logs.GetCount(), 0);
    EXPECT_TRUE(Stored().empty());
}

TEST_F(EventEditTest, ChoicesOfEventsAndDevices) {
    const std::vector<TnaEventChoice> events = CTnaEventEditor::EventChoices();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].data, 255);
    EXPECT_EQ(events[1].text, QStringLiteral("출근"));

    for (const auto& [id, family] : {std::pair{3u, 1}, std::pair{9u, 2}}) {
        CDeviceRecord device;
        device.nDeviceID = id;
        device.nProtocol = family;
        device.strName = QStringLiteral("D%1").arg(id);
        g_DeviceMap.AddCopy(device);
    }
    // The keys are the device numbers as text and the entries get no times, so the expected order
    // 3, 44, 9 is the text order of the keys. Device 44 has no record and is therefore listed with
    // an empty name.
    for (int device : {1, 3, 9, 44}) {
        auto entry = std::make_unique<CTnaLogData>();
        entry->nRowIndex = device;
        entry->strKey = QString::number(device);
        entry->bInUse = 1;
        entry->nDeviceID = device;
        const QString key = entry->strKey;
        m_day.logs.SetAt(key, std::move(entry));
    }
    CTnaEventEditor editor(m_day, m_dayStart);
    std::vector<std::pair<QString, int>> devices;
    for (const TnaEventChoice& c : editor.DeviceChoices()) {
        devices.emplace_back(c.text, c.data);
    }
    // The controller is listed only because a shown row names it; device 1 (none) never. Rows come
    // in the order they are shown.
    EXPECT_EQ(devices, (std::vector<std::pair<QString, int>>{{"D3", 3}, {"", 44}, {"D9", 9}}));
}
