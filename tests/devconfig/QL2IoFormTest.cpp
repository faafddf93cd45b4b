// The reader input/output form against simulated readers: devices by the RS-485 settings, edits
// kept in the form until "적용", a write that stays inside the input and output parts, defaults
// that send zero parts, a slave reader disabled, and apply to others failing midway.
#include "QL2ReaderSupport.h"

#include "devconfig/OutputEvent.h"
#include "devconfig/QL2IO.h"

using namespace ql2test;

namespace {

std::vector<uint8_t> N1IoBlock(uint8_t seed, uint32_t mode, uint8_t sio, uint32_t slave, uint32_t events) {
    std::vector<uint8_t> block = ReaderBlock(seed, mode, sio, slave);
    WriteBlockField(block.data(), 1056, 4, events);
    return block;
}

OutputEventRecord N1Event(int code, int source) {
    OutputEvent e;
    e.code = code;
    e.source = source;
    e.priority = 3;
    e.delay = 100;
    e.onMs = 200;
    e.offMs = 300;
    e.repeat = 2;
    return e.ToRecord();
}

class QL2IoFormTest : public ReaderFixture {};

TEST_F(QL2IoFormTest, ApplyWritesTheEditedPartsOnlyAndEditsWaitForIt) {
    Registry();
    const std::vector<uint8_t> block = N1IoBlock(5, 1, 0b0001, 22, 0);
    Hold(5, block);
    FindQL2Config(5)->bIoLoaded.Clear();
    CQL2IoForm form;
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
    std::vector<int> devices;
    for (const ListRow& row : form.Editor().facts.DeviceRows()) {
        devices.push_back(row.data);
    }
    EXPECT_EQ(devices, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(form.Schedules().size(), 2u);

    CIoEditor& ed = form.Editor();
    ed.SelectInputDevice(2); // SIO0
    ed.SelectInputPort(3);
    ed.StoreInput({2, 500, 1, 21}, 0);
    ed.SelectOutputDevice(1); // the slave's relay 0
    ASSERT_EQ(ed.AddEvent(N1Event(0x33, 2), true), 0);
    // Nothing of it is in the cache before "적용".
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), 1056, 4, false), 0);

    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> written = Held(5);
    EXPECT_TRUE(ChangedOutside(block, written, {ql2::kInputPart, ql2::kOutputPart}).empty());
    EXPECT_EQ(U32At(written, 224 + 96 + 3 * 32), 2u);
    EXPECT_EQ(ReadBlockField(written.data(), 224 + 96 + 3 * 32 + 4, 2, false), 500);
    EXPECT_EQ(U32At(written, 224 + 96 + 3 * 32 + 8), 21u);
    EXPECT_EQ(U32At(written, 1056), 1u);
    EXPECT_EQ(written[1060 + 4], 1); // output device: the slave
    EXPECT_EQ(written[1060 + 6], 1); // a start event
    EXPECT_EQ(Exchanges(5), (std::vector<uint16_t>{kCmdReadConfig, kCmdWriteConfig}));
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), 1056, 4, false), 1);

    // Flag set: another visit reads no block, and unapplied edits are gone.
    ed.DeleteAll(true);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_TRUE(ReadTypes(m_sim, 5).empty());
    EXPECT_EQ(form.Editor().Events().Count(), 1);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
}

TEST_F(QL2IoFormTest, DevicesSlaveModeFullTableAndDefaults) {
    struct Case {
        const char* name;
        uint32_t mode;
        std::vector<int> devices;
        int enabled;
    };
    const Case cases[] = {
        {"no RS-485", 0, {0}, 1},
        {"PC connection", 3, {0}, 1},
        {"slave", 2, {0}, 0},
        {"host, SIO1 and SIO3", 1, {0, 1, 3, 5}, 1},
    };
    Registry();
    for (const Case& c : cases) {
        Hold(5, N1IoBlock(5, c.mode, 0b1010, 22, 183));
        FindQL2Config(5)->bIoLoaded.Clear();
        CQL2IoForm form;
        int enabled = -1;
        form.onEnable = [&](int on) { enabled = on; };
        ASSERT_EQ(form.Form().Refresh(), 1) << c.name;
        EXPECT_EQ(enabled, c.enabled) << c.name;
        std::vector<int> devices;
        for (const ListRow& row : form.Editor().facts.DeviceRows()) {
            devices.push_back(row.data);
        }
        EXPECT_EQ(devices, c.devices) << c.name;
    }
    // 183 events fill the table: no event of either list is added.
    CQL2IoForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(form.Editor().AddEvent(N1Event(0x01, 0), true), -1);
    EXPECT_EQ(form.Editor().AddEvent(N1Event(0x01, 0), false), -1);
    // A count past the 184 slots is walked as 184.
    Hold(5, N1IoBlock(5, 0, 0, 0, 5000));
    FindQL2Config(5)->bIoLoaded.Clear();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(form.Editor().Events().Count(), 184);
    Hold(5, N1IoBlock(5, 1, 0b1010, 22, 183));
    FindQL2Config(5)->bIoLoaded.Clear();
    ASSERT_EQ(form.Form().Refresh(), 1);

    // Defaults reach the cache only; the next "적용" sends zero parts, the emergency area included.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> written = Held(5);
    for (int i = ql2::kInputPart.offset; i < ql2::kOutputPart.offset + ql2::kOutputPart.length; ++i) {
        ASSERT_EQ(written[static_cast<size_t>(i)], 0) << i;
    }
    EXPECT_EQ(written[7584], ReaderBlock(5)[7584]);
}

TEST_F(QL2IoFormTest, ApplyToOthersFailingMidwayStopsAndSaysSo) {
    Registry();
    Reader(9, 16, ReaderBlock(9));
    for (uint32_t id : {6u, 7u, 9u}) {
        Connect(id);
    }
    Connect(5);
    CQL2IoForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.Editor().StoreInput({4, 50, 0, 254}, 5);
    const std::vector<uint8_t> old7 = Held(7);
    const std::vector<uint8_t> old9 = Held(9);
    RefuseWrite(m_sim, 7, 80); // reader 7 reads but takes no write
    ChooseDevices({6, 7, 8, 9});
    m_prompter.AnswerMessage(IDABORT);
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    const uint8_t* sent = form.Form().Working(kQL2InputArea);
    EXPECT_TRUE(std::equal(sent, sent + ql2::kInputPart.length, Held(6).begin() + ql2::kInputPart.offset));
    EXPECT_EQ(FindQL2Config(6)->bConfigLoaded, 0);
    // The edits sent to others did not reach the reader's own cache (only "적용" moves them).
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), 224, 4, false), U32At(ReaderBlock(5), 224));
    EXPECT_EQ(Held(7), old7);
    EXPECT_EQ(FindQL2Config(7)->bConfigLoaded, 1);
    EXPECT_EQ(Held(9), old9);
    EXPECT_TRUE(Commands(m_sim, 9, {kCmdReadConfig, kCmdWriteConfig}).empty());
    EXPECT_TRUE(Commands(m_sim, 8, {kCmdReadConfig, kCmdWriteConfig}).empty());
    const auto& lines = form.Form().Results();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].kind, TargetLine::Written);
    EXPECT_EQ(lines[1].kind, TargetLine::Aborted);
    EXPECT_EQ(lines[2].kind, TargetLine::NotTarget);
    EXPECT_EQ(lines[3].kind, TargetLine::NotVisited);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(QStringLiteral("9")));
    EXPECT_EQ(CurrentDeviceId(), 5u);
}

} // namespace
