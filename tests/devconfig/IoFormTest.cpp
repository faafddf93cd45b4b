// The input/output form against simulated terminals: the serial block read on every visit, the two
// blocks once; the enable gates; the input entries and tamper words; the event table's limits and
// rules; a three-terminal copy whose second terminal refuses its output block.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/IoForm.h"
#include "terminal/TerminalTableCommands.h"

using namespace devconfigtest;

namespace {

std::vector<uint8_t> IoSerial(uint32_t speed, uint32_t inUse, std::array<uint8_t, 4> sio, uint32_t slave,
                              uint32_t role) {
    std::vector<uint8_t> b(kSerialBlockSize, 0);
    WriteBlockField(b.data(), 0, 4, speed);
    WriteBlockField(b.data(), 8, 4, inUse);
    std::copy(sio.begin(), sio.end(), b.begin() + 12);
    WriteBlockField(b.data(), 16, 4, slave);
    WriteBlockField(b.data(), 20, 4, role);
    return b;
}

OutputEventRecord IoEvent(int code, int source, uint32_t priority = 1) {
    OutputEvent e;
    e.code = code;
    e.source = source;
    e.priority = priority;
    e.delay = 5;
    e.onMs = 100;
    e.offMs = 200;
    e.repeat = 3;
    return e.ToRecord();
}

std::vector<uint8_t> IoLastWrite(const ConfigStore& store, uint16_t type) {
    std::vector<uint8_t> last;
    for (const auto& [t, bytes] : store.writes) {
        if (t == type) {
            last = bytes;
        }
    }
    return last;
}

class IoFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    CDeviceRecord* Terminal(uint32_t id, int firmware = 1400) {
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->nFirmwareVersion = firmware;
        return r;
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(IoFormTest, SerialBlockEveryVisitInputsAndOutputsOnce) {
    Terminal(1);
    CIoForm io;
    m_sim.clearFrames();
    ASSERT_EQ(io.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{18, 97, 98}));
    EXPECT_TRUE(FindTalonisConfig(1)->bInputLoaded && FindTalonisConfig(1)->bOutputLoaded);
    m_sim.clearFrames();
    ASSERT_EQ(io.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{18}));
    // "다시 가져오기" reads both blocks again without a new connection.
    m_sim.clearFrames();
    ASSERT_EQ(io.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{18, 97, 98}));
    // A refused serial read fails the visit (4511) although the blocks are cached.
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    EXPECT_EQ(io.Form().Refresh(), 0);
}

TEST_F(IoFormTest, EnabledOnlyAboveFirmware13AndNotAsRs485Slave) {
    struct Case {
        int firmware;
        uint32_t role;
        int enabled;
        bool schedulesRead;
    };
    const Case cases[] = {{1300, 1, 0, true}, {1310, 1, 1, true}, {1400, 2, 0, false}, {1400, 0, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firmware * 10 + static_cast<int>(c.role));
        Terminal(1, c.firmware);
        SetBlock(m_sim, 1, 18, IoSerial(9600, 1, {0, 0, 0, 0}, 0, c.role));
        CIoForm io;
        int enabled = -1;
        io.onEnable = [&](int e) { enabled = e; };
        m_sim.clearFrames();
        EXPECT_EQ(io.Form().Refresh(), 1); // shown, also when it may not be edited
        EXPECT_EQ(enabled, c.enabled);
        const auto frames = m_sim.frames();
        const bool schedules = std::any_of(frames.begin(), frames.end(), [](const auto& f) {
            return f.header.command != kCmdReadConfig && f.header.command != kCmdWriteConfig;
        });
        EXPECT_EQ(schedules, c.schedulesRead);
    }
}

TEST_F(IoFormTest, DeviceRowsAndWhatTheEventDialogsAreTold) {
    struct Case {
        std::vector<uint8_t> serial;
        std::vector<int> rows;
        int dialogRole;
    };
    const std::vector<Case> cases{
        {IoSerial(9600, 1, {0, 1, 0, 1}, 0, 1), {0, 3, 5}, 1},
        {IoSerial(9600, 1, {1, 0, 0, 0}, 22, 1), {0, 1, 2}, 1},
        {IoSerial(9600, 1, {1, 0, 0, 0}, 22, 2), {0}, 2},
        {IoSerial(9600, 0, {1, 0, 0, 0}, 22, 1), {0}, 3},
        {IoSerial(0, 1, {1, 0, 0, 0}, 22, 1), {0, 1, 2}, 0},
    };
    for (const Case& c : cases) {
        const IoFacts facts = IoFacts::FromSerial(c.serial.data(), 9);
        std::vector<int> rows;
        for (const ListRow& row : facts.DeviceRows()) {
            rows.push_back(row.data);
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(facts.DialogRole(), c.dialogRole);
    }
    const IoFacts facts = IoFacts::FromSerial(cases[0].serial.data(), 9);
    EXPECT_EQ(facts.DeviceRows()[1].text, QStringLiteral("SIO1"));
    EXPECT_EQ(facts.DeviceRows()[0].text, QStringLiteral("[9]"));
}

TEST_F(IoFormTest, InputEntriesAndTamperWordsStayInThePageAndTheStoreKeepsTheTerminals) {
    Terminal(1);
    std::vector<uint8_t> input(kInputBlockSize, 0xEE);
    SetBlock(m_sim, 1, 97, input);
    CIoForm io;
    ASSERT_EQ(io.Form().Refresh(), 1);
    CIoEditor& ed = io.Editor();
    struct Case {
        int device, port, entryAt, tamperAt;
    };
    const Case cases[] = {{0, 1, 64, 0}, {1, 0, 640, 608}, {3, 3, 96 + 128 + 96, -1}};
    for (const Case& c : cases) {
        ed.SelectInputDevice(c.device);
        ed.SelectInputPort(c.port);
        ed.StoreInput({2, 1500, 1, 7}, 4);
        const uint8_t* element = io.Form().Working(kIoInputArea);
        EXPECT_EQ(ReadBlockField(element, c.entryAt, 4, false), 2);
        EXPECT_EQ(ReadBlockField(element, c.entryAt + 4, 2, true), 1500);
        EXPECT_EQ(ReadBlockField(element, c.entryAt + 6, 2, true), 1);
        EXPECT_EQ(ReadBlockField(element, c.entryAt + 8, 4, false), 7);
        EXPECT_EQ(element[c.entryAt + 12], 0xEE); // reserved bytes as read
        if (c.tamperAt >= 0) {
            EXPECT_EQ(ReadBlockField(element, c.tamperAt, 4, false), 4);
        }
    }
    EXPECT_EQ(ReadBlockField(io.Form().Working(kIoInputArea), 4, 4, false), 0xEEEEEEEEu); // reserved
    // The store holds what the terminal holds; a refresh of the same terminal (a tab change) shows
    // the page's edits again, a read again drops them.
    EXPECT_TRUE(std::all_of(FindTalonisConfig(1)->input.begin(), FindTalonisConfig(1)->input.end(),
                            [](uint8_t b) { return b == 0xEE; }));
    ASSERT_EQ(io.Form().Refresh(), 1);
    EXPECT_EQ(ReadBlockField(io.Form().Working(kIoInputArea), 64, 4, false), 2);
    ASSERT_EQ(io.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadBlockField(io.Form().Working(kIoInputArea), 64, 4, false), 0xEEEEEEEEu);
    // A port the terminal does not have becomes 0; an SIO module has four and no tamper.
    ed.SelectInputDevice(0);
    ed.SelectInputPort(3);
    EXPECT_EQ(ed.InputPort(), 0);
    ed.SelectInputDevice(2);
    EXPECT_FALSE(ed.HasTamper());
    EXPECT_EQ(ed.Tamper(), 0);
}

TEST_F(IoFormTest, EventTableLimitReplaceEqualAndDeleteAllAcrossOutputs) {
    std::vector<uint8_t> block(kOutputBlockSize, 0);
    CIoEditor ed;
    std::vector<uint8_t> inputs(kInputBlockSize, 0);
    ed.Attach(inputs.data(), block.data());
    ed.facts.deviceId = 9;
    // The terminal's relay: one start and one stop event; SIO0 relay 1: a start event.
    EXPECT_EQ(ed.AddEvent(IoEvent(1, 0), true), 0);
    EXPECT_EQ(ed.AddEvent(IoEvent(2, 0), false), 1);
    ed.SelectOutputDevice(2);
    ed.SelectOutputPort(1);
    EXPECT_EQ(ed.AddEvent(IoEvent(49, 255), true), 2);
    EXPECT_EQ(ed.Events().At(2).device, 2);
    EXPECT_EQ(ed.Events().At(2).port, 1);
    // The same event for the same output and list replaces timing and priority.
    EXPECT_EQ(ed.AddEvent(IoEvent(49, 255, 7), true), 2);
    EXPECT_EQ(ed.Events().Count(), 3);
    EXPECT_EQ(ed.Events().At(2).priority, 7u);
    // A stop event keeps no timing.
    EXPECT_EQ(ed.Events().At(1).delay, 0);
    EXPECT_EQ(ed.Events().At(1).repeat, 0);
    EXPECT_EQ(ed.RowText(1), LoadString(11701) + QStringLiteral("[9]"));
    EXPECT_EQ(ed.RowText(2), LoadString(11708));

    // "모두 삭제" of the start list while SIO0 relay 1 is shown removes the terminal's start event too.
    ed.DeleteAll(true);
    EXPECT_EQ(ed.Events().Count(), 1);
    EXPECT_EQ(ed.Events().At(0).code, 2);
    EXPECT_TRUE(
        std::all_of(block.begin() + 4 + 32, block.begin() + 4 + 184 * 32, [](uint8_t b) { return b == 0; }));
    ed.DeleteEvent(0);
    EXPECT_EQ(ed.Events().Count(), 0);

    // 183 events fit, in either list; the next add of either kind is refused.
    for (int i = 0; i < 183; ++i) {
        ASSERT_EQ(ed.AddEvent(IoEvent(1 + i % 7, i / 7), i % 2 == 0), i);
    }
    EXPECT_EQ(ed.AddEvent(IoEvent(99, 0), true), -1);
    EXPECT_EQ(ed.AddEvent(IoEvent(99, 0), false), -1);
    // A count beyond the slots is walked as the slots.
    WriteBlockField(block.data(), 0, 4, 5000);
    EXPECT_EQ(ed.Events().Count(), 184);
    // Without manage right 64 the table does not change.
    WriteBlockField(block.data(), 0, 4, 2);
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    EXPECT_EQ(ed.AddEvent(IoEvent(99, 0), true), -2);
    ed.DeleteAll(true);
    ed.DeleteEvent(0);
    EXPECT_EQ(ed.Events().Count(), 2);
}

TEST_F(IoFormTest, DefaultsZeroBothBlocksUnwrittenAndReadAgainBringsTheTerminalsBack) {
    Terminal(1);
    std::vector<uint8_t> input(kInputBlockSize, 0);
    WriteBlockField(input.data(), 32, 4, 3);
    SetBlock(m_sim, 1, 97, input);
    CIoForm io;
    ASSERT_EQ(io.Form().Refresh(), 1);
    m_sim.clearFrames();
    ASSERT_EQ(io.Form().OnDefaults(), 1);
    EXPECT_EQ(io.Editor().Entry().function, 0);
    // The defaults are the page's until "적용": the store keeps what the terminal holds.
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->input.data(), 32, 4, false), 3);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{18}));
    EXPECT_TRUE(Commands(m_sim, 1, {kCmdWriteConfig}).empty());
    ASSERT_EQ(io.Form().OnReadAgain(), 1);
    EXPECT_EQ(io.Editor().Entry().function, 3);
}

// Three terminals written from terminal 1; the second refuses its output block and the box gets
// the answer given.
class IoMidwayTest : public IoFormTest {
  protected:
    std::vector<TargetLine> CopyAnswering(int answer) {
        for (uint32_t id : {2u, 3u, 4u}) {
            Terminal(id);
        }
        Terminal(1);
        m_oldOutput.assign(kOutputBlockSize, 0);
        WriteBlockField(m_oldOutput.data(), 0, 4, 1);
        SetBlock(m_sim, 3, 98, m_oldOutput);
        CIoForm io;
        EXPECT_EQ(io.Form().Refresh(), 1);
        io.Editor().StoreInput({1, 50, 1, 254}, 5);
        io.Editor().AddEvent(IoEvent(3, 0), true);
        for (uint32_t id : {2u, 3u, 4u}) {
            ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(id)->bInputLoaded, 1);
            ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(id)->bOutputLoaded, 1);
        }
        RefuseWrite(m_sim, 3, 98);
        ChooseDevices({2, 3, 4});
        m_prompter.AnswerMessage(answer);
        io.Form().OnApplyToOthers();
        return io.Form().Results();
    }
    // What the store holds of a terminal's inputs and outputs is what the terminal holds, or counts as
    // not read (its page reads it again).
    void ExpectStoreHoldsOnlyWhatTheTerminalHolds(uint32_t id) {
        const CTalonisConfig* element = FindTalonisConfig(id);
        const ConfigStore held = StoreOf(m_sim, id);
        if (element->bInputLoaded) {
            EXPECT_TRUE(std::equal(element->input.begin(), element->input.end(), held.blocks.at(97).begin()))
                << "terminal " << id << ": the store holds inputs the terminal does not";
        }
        if (element->bOutputLoaded) {
            EXPECT_TRUE(
                std::equal(element->output.begin(), element->output.end(), held.blocks.at(98).begin()))
                << "terminal " << id << ": the store holds outputs the terminal does not";
        }
    }
    void ExpectFirstTwo(const std::vector<TargetLine>& lines) {
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0].kind, TargetLine::Written);
        EXPECT_EQ(IoLastWrite(StoreOf(m_sim, 2), 97)[32], 1);
        EXPECT_EQ(ReadBlockField(IoLastWrite(StoreOf(m_sim, 2), 98).data(), 0, 4, false), 1);
        // The first holds what was written, in the store as well.
        ExpectStoreHoldsOnlyWhatTheTerminalHolds(2);
        EXPECT_TRUE(FindTalonisConfig(2)->bInputLoaded && FindTalonisConfig(2)->bOutputLoaded);
        // The second holds the new inputs and its old outputs and is enabled again; the store holds
        // the inputs it confirmed and forgets the outputs it refused, which its own page reads again.
        const ConfigStore second = StoreOf(m_sim, 3);
        EXPECT_EQ(second.blocks.at(97)[32], 1);
        EXPECT_EQ(second.blocks.at(98), m_oldOutput);
        EXPECT_EQ(Commands(m_sim, 3, {kCmdDisable, kCmdEnable}).back(), kCmdEnable);
        ExpectStoreHoldsOnlyWhatTheTerminalHolds(3);
        EXPECT_TRUE(FindTalonisConfig(3)->bInputLoaded);
        EXPECT_FALSE(FindTalonisConfig(3)->bOutputLoaded);
        EXPECT_EQ(m_results.size(), 1);
        EXPECT_EQ(CurrentDeviceId(), 1u);
    }
    std::vector<uint8_t> m_oldOutput;
};

TEST_F(IoMidwayTest, AbortLeavesTheThirdUntouched) {
    const std::vector<TargetLine> lines = CopyAnswering(IDABORT);
    ExpectFirstTwo(lines);
    EXPECT_EQ(lines[1].kind, TargetLine::Aborted);
    EXPECT_EQ(lines[2].kind, TargetLine::NotVisited);
    EXPECT_TRUE(StoreOf(m_sim, 4).writes.empty());
}

TEST_F(IoMidwayTest, IgnoreWritesTheThirdAndNamesTheOutputBlock) {
    const std::vector<TargetLine> lines = CopyAnswering(IDIGNORE);
    ExpectFirstTwo(lines);
    EXPECT_EQ(lines[1].kind, TargetLine::Ignored);
    EXPECT_TRUE(lines[1].detail.contains(QStringLiteral(" 98:"))) << lines[1].detail.toStdString();
    EXPECT_EQ(lines[2].kind, TargetLine::Written);
    EXPECT_EQ(IoLastWrite(StoreOf(m_sim, 4), 98).size(), size_t(kOutputBlockSize));
}

} // namespace

namespace {

// The terminal's own schedules for the schedule lists, from the classic or the extended table: the
// name at its place in each record, an unnamed schedule as "이름 없음".
TEST_F(IoFormTest, TerminalSchedulesOfBothModels) {
    Terminal(1);
    const auto record = [](size_t size, uint32_t id, size_t nameAt, const char* name) {
        portavia::sim::TableRecord r(size, 0);
        WriteBlockField(r.data(), 0, 4, id);
        std::memcpy(r.data() + nameAt, name, std::strlen(name));
        return r;
    };
    m_sim.with(1, [&](portavia::sim::SimTerminal& t) {
        auto& tables = t.state<portavia::sim::AccessTableStore>();
        tables.schedules.records[3] = record(180, 3, 148, "주간");
        tables.schedules.records[4] = record(180, 4, 148, "");
        tables.schedulesEx.records = {record(232, 9, 4, "야간"), record(232, 10, 4, "")};
    });
    struct Case {
        int extended;
        std::vector<std::pair<int, QString>> expected;
    };
    const Case cases[] = {
        {0, {{3, QStringLiteral("주간")}, {4, LoadString(30082)}}},
        {1, {{9, QStringLiteral("야간")}, {10, LoadString(30082)}}},
    };
    for (const Case& c : cases) {
        theApp.UseAccessGroupEx = c.extended;
        std::vector<std::pair<int, QString>> schedules{{77, QStringLiteral("old")}};
        ASSERT_EQ(ReadTerminalSchedules(schedules), 0);
        EXPECT_EQ(schedules, c.expected);
    }
    theApp.UseAccessGroupEx = 0;
    // A failed read leaves the list as it was.
    portavia::sim::Faults faults;
    faults.replyCode = 100;
    m_sim.setFaults(faults);
    std::vector<std::pair<int, QString>> kept{{77, QStringLiteral("old")}};
    EXPECT_NE(ReadTerminalSchedules(kept), 0);
    EXPECT_EQ(kept.size(), 1u);
}

} // namespace
