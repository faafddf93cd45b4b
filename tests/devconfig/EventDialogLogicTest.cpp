// The output event dialogs without widgets: device and event rows for the caller's inputs, and the
// record composed on OK, with the numbers a field cannot hold refused.
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/OutputEvent.h"

using namespace devconfigtest;

namespace {

class EventDialogLogicTest : public DevConfigFixture {};

// Rows are compared by item data: 0 is the device itself, 1 its slave, 2 + n the SIO of mask bit
// n, and 255 all devices. Mask 5 has bits 0 and 2 set and so gives 2 and 4.
TEST_F(EventDialogLogicTest, DeviceRowsAndTheInitialChoice) {
    struct Case {
        const char* name;
        // Only role 1, the host, is offered more than its own row; roles 0 and 2 get row 0
        // whatever the slave and mask say.
        int role;
        uint32_t slave, sioMask;
        // The source of the entry being edited, or -1 when adding. A source without a row, such as
        // 1 when there is no slave, falls back to 255 on a host and to 0 otherwise.
        int initSource;
        std::vector<int> rows;
        int selected; // item data of the selected row
    };
    const std::vector<Case> cases{
        {"not the host: the device alone", 0, 5, 1, 1, {0}, 0},
        {"not the host, an entry of all devices", 2, 5, 1, 255, {0}, 0},
        {"host without slave: source 1 shows all", 1, 0, 0, 1, {0, 255}, 255},
        {"host adding: all devices first choice", 1, 5, 0, -1, {0, 1, 255}, 255},
        {"host, SIO mask 5", 1, 0, 5, 4, {0, 2, 4, 255}, 4},
        {"host, the device's own entry", 1, 5, 5, 0, {0, 1, 2, 4, 255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEventDialogLogic logic(false);
        logic.m_nRole = c.role;
        logic.m_nSlaveId = c.slave;
        logic.m_nSioMask = c.sioMask;
        logic.m_nInitSource = c.initSource;
        const std::vector<ListRow> rows = logic.DeviceRows(9);
        std::vector<int> data;
        for (const ListRow& r : rows) {
            data.push_back(r.data);
        }
        EXPECT_EQ(data, c.rows);
        // InitialDeviceRow returns a position in the rows, not item data, so it is looked up
        // before comparing. For source 4 with mask 5 the position is 2.
        EXPECT_EQ(rows[static_cast<size_t>(logic.InitialDeviceRow(rows))].data, c.selected);
    }
    // No slave is set here, so the SIO rows follow directly after the device's own row.
    CEventDialogLogic logic(true);
    logic.m_nRole = 1;
    logic.m_nSioMask = 5;
    const auto rows = logic.DeviceRows(9);
    EXPECT_EQ(rows[0].text, QStringLiteral("[9]"));
    EXPECT_EQ(rows[1].text, QStringLiteral("SIO0"));
    EXPECT_EQ(rows[2].text, QStringLiteral("SIO2"));
    EXPECT_EQ(rows.back().text, LoadString(8000));
    // An event outside the table selects the first row ("인증 성공").
    logic.m_nInitEvent = 8;
    EXPECT_EQ(logic.InitialEventRow(), 0);
    logic.m_nInitEvent = 97;
    EXPECT_EQ(logic.EventRows()[static_cast<size_t>(logic.InitialEventRow())].text, LoadString(11713));
}

// Compose either fills the record or names the first field it refuses. The priority is read for
// both kinds of event, the other four numbers only for a signal event.
TEST_F(EventDialogLogicTest, ComposedRecordAndRefusedNumbers) {
    struct Case {
        const char* name;
        bool signal;
        // In the order priority, delay, on time, off time, repeat count.
        CEventDialogLogic::Texts texts;
        int refusedField; // 0: composed
        QString message;  // the start of the range message: the field and what was typed
    };
    // The limits differ by field: the delay is signed 16 bits, the two times and the repeat count
    // are unsigned 16 bits, and the priority is unsigned 32 bits, so 4000000000 is accepted there.
    const std::vector<Case> cases{
        {"signal event", true, {"7", "-300", "70", "80", "65535"}, 0, {}},
        {"stop event ignores the waveform", false, {"4000000000", "x", "", "", ""}, 0, {}},
        {"delay beyond int16",
         true,
         {"1", "32768", "0", "0", "1"},
         1595,
         QStringLiteral("지연(ms): 32768은(는) 허용 범위를 벗어났습니다.\n-32768에서 32767 사이")},
        {"70000 ms on time",
         true,
         {"1", "0", "70000", "0", "1"},
         1597,
         QStringLiteral("켜짐(ms): 70000은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이")},
        {"negative off time",
         true,
         {"1", "0", "0", "-1", "1"},
         1598,
         QStringLiteral("꺼짐(ms): -1은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이")},
        {"repeat beyond uint16",
         true,
         {"1", "0", "0", "0", "65536"},
         1596,
         QStringLiteral("반복 횟수: 65536은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이")},
        {"priority not a number",
         false,
         {"a", "", "", "", ""},
         1576,
         QStringLiteral("우선 순위: a은(는) 허용 범위를 벗어났습니다.\n0에서 4294967295 사이")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEventDialogLogic logic(c.signal);
        OutputEventRecord record;
        // The filler makes untouched bytes visible: the zero checks below hold only if Compose
        // clears those bytes itself, and a refusal must leave the filler in place.
        record.fill(0xAB);
        const auto refusal = logic.Compose(2, 49, c.texts, record);
        EXPECT_EQ(refusal.field, c.refusedField);
        EXPECT_TRUE(refusal.message.startsWith(c.message)) << refusal.message.toStdString();
        if (c.refusedField != 0) {
            EXPECT_EQ(record[0], 0xAB); // nothing composed
            continue;
        }
        // The first argument sits in the upper half and the event in the lower: 2 * 65536 + 49 =
        // 131121.
        EXPECT_EQ(ReadBlockField(record.data(), 0, 4, false), (2 << 16) | 49);
        EXPECT_EQ(ReadBlockField(record.data(), 16, 4, false), c.texts.priority.toLongLong());
        if (c.signal) {
            // Read as signed; the same two bytes read unsigned would give 65236.
            EXPECT_EQ(ReadBlockField(record.data(), 8, 2, true), -300);
            EXPECT_EQ(ReadBlockField(record.data(), 10, 2, false), 70);
            EXPECT_EQ(ReadBlockField(record.data(), 12, 2, false), 80);
            EXPECT_EQ(ReadBlockField(record.data(), 14, 2, false), 65535);
        } else {
            // Bytes 8 to 15 hold the waveform of a signal event. A stop event leaves them zero,
            // even with a delay text of "x" that is no number.
            EXPECT_TRUE(
                std::all_of(record.begin() + 8, record.begin() + 16, [](uint8_t b) { return b == 0; }));
        }
        // Reserved bytes (and the caller's bytes 4-6) are zero.
        EXPECT_TRUE(std::all_of(record.begin() + 4, record.begin() + 8, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(record.begin() + 20, record.end(), [](uint8_t b) { return b == 0; }));
    }
}

} // namespace
