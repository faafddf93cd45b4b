// The record conversions and the door updates of live monitoring, as tables.
#include "MonitorTestSupport.h"

#include "core/StringTable.h"
#include "frame/EventNames.h"
#include "portavia_sdk.h"

using namespace monitortest;

namespace {

// Checks how raw log records become monitor events, and how such events change a list of doors.
// Two builders make the records for MonitorDataFromTerminalRecord and MonitorDataFromModuleRecord,
// which give back an empty optional when a record is not to be shown. The door tests skip the
// records and hand finished events to UpdateDoorFromEvent. The show flags and the user list are
// globals: the fixture sets the flags to 1 before each test and empties the users after it, so a
// test may change both freely.
class MonitorConversion : public MonitorFixture {};

// A nonzero subDevice lands in deviceId and makes the conversion drop the record, so it defaults
// to 0. The monitored device's own number is not part of the record; it goes to the conversion as
// a separate argument.
TQLogRecord TerminalRecord(uint8_t event, int32_t time, uint32_t user, uint32_t subDevice = 0,
                           uint16_t tna = 0) {
    TQLogRecord r{};
    r.event = event;
    r.tnaEvent = tna;
    r.time = time;
    r.userId = user;
    r.deviceId = subDevice;
    return r;
}

// The time is fixed at 2024-05-06 07:08:09, with the year kept as an offset from 2000; the
// expected text further down depends on these values.
MQLogRecord ModuleLogRecord(uint8_t event, uint8_t source, uint32_t user) {
    MQLogRecord r{};
    r.event = event;
    r.source = source;
    r.year = 24;
    r.month = 5;
    r.day = 6;
    r.hour = 7;
    r.minute = 8;
    r.second = 9;
    r.userId = user;
    return r;
}

// g_EventShowFlags runs parallel to g_EventCodes, so a code's position in the table is also the
// index of its flag. A code that is not in the table gives the table's size, so pass only listed
// codes.
int IndexOfCode(uint8_t code) {
    return int(std::find(g_EventCodes.begin(), g_EventCodes.end(), code) - g_EventCodes.begin());
}

TEST_F(MonitorConversion, TerminalRecordsAreFilteredAndFilled) {
    AddUser(77, QStringLiteral("홍길동"));
    g_EventShowFlags[IndexOfCode(55)] = 0;
    struct Case {
        const char* what;
        TQLogRecord record;
        bool shown;
    };
    // Code 250 has no table entry and so no flag that could hide it: it is shown. The last row
    // differs from the second only in its sub-device 12, which alone makes it drop out.
    const Case cases[] = {
        {"listed code with show flag 0", TerminalRecord(55, 100, 77), false},
        {"listed code shown", TerminalRecord(39, 100, 77), true},
        {"code outside the table", TerminalRecord(250, 100, 77), true},
        {"sub-device record", TerminalRecord(39, 100, 77, 12), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(MonitorDataFromTerminalRecord(c.record, 3, 11).has_value(), c.shown);
    }

    // 86400 + 3661 seconds is one day, one hour, one minute and one second, so the time must read
    // 2 January 1970, 01:01:01.
    const auto e = MonitorDataFromTerminalRecord(TerminalRecord(39, 86400 + 3661, 77, 0, 4), 3, 12);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->nDeviceID, 3);
    EXPECT_EQ(e->nSource, 12);
    EXPECT_EQ(e->nTnaEvent, 4);
    EXPECT_EQ(e->nUserID, 77u);
    EXPECT_EQ(e->strUserName, QStringLiteral("홍길동"));
    // The device's wall clock, never shifted by the PC's zone.
    EXPECT_EQ(e->strDateTime,
              QLocale::c().toString(QDateTime(QDate(1970, 1, 2), QTime(1, 1, 1)), QLocale::ShortFormat));
    // User 78 was never added: the event is still made, only its name stays empty.
    EXPECT_TRUE(MonitorDataFromTerminalRecord(TerminalRecord(39, 100, 78), 3, 11)->strUserName.isEmpty());
}

TEST_F(MonitorConversion, TimesNotAboveZeroShowTheYear2000) {
    const QString y2k =
        QLocale::c().toString(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QLocale::ShortFormat);
    EXPECT_EQ(MonitorTimeText(0), y2k);
    EXPECT_EQ(MonitorTimeText(-5), y2k);
    // 1 is the smallest value taken as a real time.
    EXPECT_NE(MonitorTimeText(1), y2k);
}

TEST_F(MonitorConversion, ModuleRecordsTakeTheParentForSource10) {
    AddUser(9, QStringLiteral("kim"));
    struct Case {
        uint8_t source;
        uint32_t parent;
        int device;
    };
    // The parent replaces device 8 only when the source is 10 and the parent is not 0. Source 10
    // with parent 0 stays with 8, and source 3 ignores parent 40.
    for (const Case& c : {Case{10, 40, 40}, Case{10, 0, 8}, Case{3, 40, 8}}) {
        SCOPED_TRACE(int(c.source));
        const auto e = MonitorDataFromModuleRecord(ModuleLogRecord(55, c.source, 9), 8, c.parent);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->nDeviceID, c.device);
        EXPECT_EQ(e->nSource, c.source);
    }
    const auto e = MonitorDataFromModuleRecord(ModuleLogRecord(55, 1, 9), 8, 0);
    EXPECT_EQ(e->strDateTime, QStringLiteral("2024-05-06 07:08:09"));
    EXPECT_EQ(e->nTnaEvent, 0);
    EXPECT_EQ(e->strUserName, QStringLiteral("kim"));
    // Cleared only now, because the conversions above need code 55 to be shown.
    g_EventShowFlags[IndexOfCode(55)] = 0;
    EXPECT_FALSE(MonitorDataFromModuleRecord(ModuleLogRecord(55, 1, 9), 8, 0));
}

// Two doors of device 5 (door 0 takes device 5's door-#0 events, door 1 device 6's door-#1 events).
class MonitorDoorUpdate : public MonitorFixture {
  protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        AddDoor(5, 0, 5, 0);
        AddDoor(5, 1, 0, 6);
    }
    // The last two arguments name the devices whose door-#0 and door-#1 events move this door, and
    // 0 stands for none. AddDoor(5, 1, 0, 6) belongs to device 5 but follows device 6.
    void AddDoor(int device, int number, int door0Device, int door1Device) {
        auto door = std::make_unique<CDoorData>();
        door->nDeviceID = device;
        door->nDoorNumber = number;
        door->nDoor0EventDeviceID = door0Device;
        door->nDoor1EventDeviceID = door1Device;
        m_doors.AddTail(std::move(door));
    }
    // Time and name are fixed as "T" and "N", which makes the last-event text predictable, such as
    // "T", the event name with "(6)", then "42 N".
    void Apply(int device, int code, uint32_t user = 0) {
        CMonitorData e;
        e.nDeviceID = device;
        e.nEvent = code;
        e.nUserID = user;
        e.strDateTime = QStringLiteral("T");
        e.strUserName = QStringLiteral("N");
        UpdateDoorFromEvent(e, m_doors);
    }
    CDoorData& Door(int i) { return *m_doors.GetAt(size_t(i)); }
    CDoorList m_doors;
};

TEST_F(MonitorDoorUpdate, DoorEventsChangeStateAndAlarm) {
    const QString open = LoadString(IDS_DOOR_OPEN), closed = LoadString(IDS_DOOR_CLOSED);
    const QString forced = LoadString(IDS_DOOR_FORCED), held = LoadString(IDS_DOOR_HELD_OPEN);
    struct Step {
        int device, code;
        QString state0, alarm0, state1, alarm1;
    };
    // The rows build on each other: each starts from the states the row before left, so they can't
    // be reordered or run alone. The forced alarm set in the fifth row, for example, is still
    // expected in the last one.
    const Step steps[] = {
        {5, 130, open, "", "", ""},         // door #0 event of device 5: door 0
        {6, 131, open, "", open, ""},       // door #1 event of device 6: door 1
        {5, 136, open, held, open, ""},     // held open
        {5, 132, closed, "", open, ""},     // a close clears it
        {5, 134, open, forced, open, ""},   // forced
        {5, 136, open, forced, open, ""},   // forced is kept over held open
        {5, 132, closed, forced, open, ""}, // and over a close
        {5, 131, closed, forced, open, ""}, // device 5 has no door-#1 door: nothing
        {7, 130, closed, forced, open, ""}, // a device without a door changes nothing
        {6, 133, closed, forced, closed, ""},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        Apply(s.device, s.code);
        EXPECT_EQ(Door(0).strState, s.state0);
        EXPECT_EQ(Door(0).strAlarm, s.alarm0);
        EXPECT_EQ(Door(1).strState, s.state1);
        EXPECT_EQ(Door(1).strAlarm, s.alarm1);
    }
}

TEST_F(MonitorDoorUpdate, VerificationsWriteTheLastEventOfTheFirstMatchingDoor) {
    // Device 6 is named only by door 1, as its door-#1 source, so door 0 must stay untouched.
    Apply(6, 55, 42);
    EXPECT_TRUE(Door(0).strLastEvent.isEmpty());
    EXPECT_EQ(Door(1).strLastEvent, QStringLiteral("T %1(6) 42 N").arg(GetEventName(55)));
    EXPECT_EQ(Door(1).strState, LoadString(IDS_DOOR_CLOSED)); // other codes: closed when empty
    // Code 99 comes last on purpose: its text is what must still stand after the failed
    // verification below.
    for (int code : {39, 99}) {
        Apply(5, code, 1);
        EXPECT_EQ(Door(0).strLastEvent, QStringLiteral("T %1(5) 1 N").arg(GetEventName(unsigned(code))));
    }
    Apply(5, 40, 2); // a failed verification is no access
    EXPECT_EQ(Door(0).strLastEvent, QStringLiteral("T %1(5) 1 N").arg(GetEventName(99)));
    // An empty state would be filled with "closed", so the door is set to open first to show that
    // a state already set is kept.
    Door(0).strState = LoadString(IDS_DOOR_OPEN);
    Apply(5, 138); // relay on: state unchanged when set
    EXPECT_EQ(Door(0).strState, LoadString(IDS_DOOR_OPEN));
}

} // namespace
