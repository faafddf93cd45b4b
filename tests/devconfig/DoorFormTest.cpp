// The door set-up form against simulated terminals: the rows a relay brings, the limits of the door
// mode, what "적용" writes, the OK box on every failed write, door names stored only for terminals
// whose write succeeded, defaults and the block read on every visit after "다시 가져오기".
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/DoorForm.h"
#include "frame/DeviceRegistry.h"

using namespace devconfigtest;

namespace {

std::vector<uint8_t> DoorSerial(uint32_t inUse, std::array<uint8_t, 4> sio, uint32_t slave, uint32_t role) {
    std::vector<uint8_t> b(kSerialBlockSize, 0);
    WriteBlockField(b.data(), 0, 4, 9600);
    WriteBlockField(b.data(), 8, 4, inUse);
    std::copy(sio.begin(), sio.end(), b.begin() + 12);
    WriteBlockField(b.data(), 16, 4, slave);
    WriteBlockField(b.data(), 20, 4, role);
    return b;
}

std::vector<int> DoorRowData(const std::vector<ListRow>& rows) {
    std::vector<int> data;
    for (const ListRow& r : rows) {
        data.push_back(r.data);
    }
    return data;
}

class DoorFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        m_rebuilds = 0;
        DevConfigHooks().rebuildDoorList = [this] { ++m_rebuilds; };
    }
    // A terminal with a row in tb_localdevice.
    CDeviceRecord* Terminal(uint32_t id) {
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->bNew = 1;
        EXPECT_EQ(InsertLocalDevice(r), 1);
        ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(id)->bDoorLoaded, 1); // as the connection leaves it
        return r;
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    int m_rebuilds = 0;
};

TEST_F(DoorFormTest, RowsOfTheRelaysReadersAndTheirInputs) {
    CDoorModel m;
    m.facts = DoorFacts::FromSerial(DoorSerial(1, {0, 1, 0, 0}, 0, 1).data(), 9);
    EXPECT_EQ(DoorRowData(m.RelayRows()), (std::vector<int>{0xFFFF, 0, 768, 769}));
    EXPECT_EQ(m.RelayRows()[1].text, QStringLiteral("[9] ") + TextOf(30096, 0));
    EXPECT_EQ(DoorRowData(m.ReaderRows()), (std::vector<int>{0, 1}));
    // Relay 1 of SIO1 (769): its own exit button and door sensor.
    EXPECT_EQ(m.ButtonRows(769)[1].text, TextOf(30097, 1, 1));
    EXPECT_EQ(m.SensorRows(769)[1].text, TextOf(30098, 1, 1));
    EXPECT_EQ(m.SensorRows(0)[1].text, QStringLiteral("[9] ") + TextOf(30095, 1));
    EXPECT_EQ(m.ButtonRows(0xFFFF).size(), 1u);

    m.facts = DoorFacts::FromSerial(DoorSerial(1, {1, 0, 0, 0}, 22, 1).data(), 9);
    EXPECT_EQ(DoorRowData(m.RelayRows()), (std::vector<int>{0xFFFF, 0, 256, 512, 513}));
    EXPECT_EQ(DoorRowData(m.ReaderRows()), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(m.SensorRows(256)[1].text, QStringLiteral("[22] ") + TextOf(30095, 1));

    // A mode word the form does not know counts as no door.
    std::vector<uint8_t> block(kDoorBlockSize, 0);
    m.Attach(block.data());
    WriteBlockField(block.data(), kDoorMode, 4, 7);
    EXPECT_EQ(m.EffectiveMode(), 0);

    // A slave: no relay, no reader; every control of the doors disabled.
    m.facts = DoorFacts::FromSerial(DoorSerial(1, {1, 0, 0, 0}, 22, 2).data(), 9);
    EXPECT_EQ(DoorRowData(m.RelayRows()), (std::vector<int>{0xFFFF}));
    EXPECT_EQ(DoorRowData(m.ReaderRows()), (std::vector<int>{0}));
    const DoorEnables slave = m.Enables(m.EffectiveMode());
    EXPECT_FALSE(slave.radioOne || slave.door[0] || slave.relays);

    // Without a slave the inside readers and the anti-passback stay disabled.
    m.facts = DoorFacts::FromSerial(DoorSerial(0, {0, 0, 0, 0}, 0, 1).data(), 9);
    const DoorEnables alone = m.Enables(1);
    EXPECT_TRUE(alone.door[0] && alone.outsideReaders);
    EXPECT_FALSE(alone.insideReaders || alone.apbKind || alone.apbReset || alone.radioTwo || alone.door[1]);
}

TEST_F(DoorFormTest, ApplyWritesWhatIsShownAndStoresTheNames) {
    Terminal(1);
    SetBlock(m_sim, 1, 18, DoorSerial(0, {0, 0, 0, 0}, 0, 1)); // no RS-485
    std::vector<uint8_t> door(kDoorBlockSize, 0);
    WriteBlockField(door.data(), kDoorMode, 4, 2);
    WriteBlockField(door.data(), kDoorApbReset, 4, 90);
    WriteBlockField(door.data(), 44, 4, 0x11223344); // reserved
    WriteBlockField(door.data(), 64 + kDoorHeldOpen, 4, 40);
    FindTalonisConfig(1)->bDoorLoaded.Clear();
    SetBlock(m_sim, 1, 96, door);
    CDoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(form.Model().EffectiveMode(), 0);
    EXPECT_EQ(form.Model().ApbResetMinutes(), 1);
    EXPECT_EQ(form.Model().OpenTimeShown(0), 3);
    form.names = {QStringLiteral("정문"), QStringLiteral("후문")};
    EXPECT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> written = StoreOf(m_sim, 1).blocks.at(96);
    EXPECT_EQ(ReadBlockField(written.data(), kDoorMode, 4, false), 0);
    EXPECT_EQ(ReadBlockField(written.data(), kDoorApbReset, 4, false), 60);
    EXPECT_EQ(ReadBlockField(written.data(), kDoorOpenTime, 4, false), 3);
    EXPECT_EQ(ReadBlockField(written.data(), 44, 4, false), 0x11223344);
    EXPECT_EQ(ReadBlockField(written.data(), 64 + kDoorHeldOpen, 4, false), 40);
    EXPECT_EQ(StoredNames(1), "정문/후문");
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(m_status.ids.back(), 4509);
}

TEST_F(DoorFormTest, EveryFailedWriteShowsItsBoxAndAbortStoresNoNames) {
    Terminal(1);
    CDoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    RefuseWrite(m_sim, 1, 96);
    form.names = {QStringLiteral("a"), QStringLiteral("b")};
    m_prompter.AnswerMessage(IDOK);    // first failure: its box, then the silent retry
    m_prompter.AnswerMessage(IDOK);    // second failure: its box
    m_prompter.AnswerMessage(IDRETRY); // then the question
    m_prompter.AnswerMessage(IDOK);
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(form.Form().OnApply(), 0);
    const auto& asked = m_prompter.asked;
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[0].style & MB_BUTTONMASK, unsigned(MB_OK));
    EXPECT_EQ(asked[2].style & MB_BUTTONMASK, unsigned(MB_ABORTRETRYIGNORE));
    EXPECT_NE(StoredNames(1), "a/b");
    EXPECT_EQ(m_rebuilds, 0);
    EXPECT_EQ(Commands(m_sim, 1, {kCmdDisable, kCmdEnable}).back(), kCmdEnable);
}

TEST_F(DoorFormTest, NamesReachOnlyTheTerminalsWritten) {
    for (uint32_t id : {2u, 3u, 4u}) {
        Terminal(id);
    }
    Add(5, m_port, kFamilyQL2Reader, 16);
    Terminal(1);
    CDoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.names = {QStringLiteral("N0"), QStringLiteral("N1")};
    RefuseWrite(m_sim, 3, 96);
    ChooseDevices({2, 3, 4, 5});
    for (int answer : {IDOK, IDOK, IDIGNORE}) {
        m_prompter.AnswerMessage(answer);
    }
    EXPECT_EQ(form.Form().OnApplyToOthers(), 1);
    EXPECT_EQ(StoredNames(2), "N0/N1");
    EXPECT_NE(StoredNames(3), "N0/N1");
    EXPECT_EQ(StoredNames(4), "N0/N1");
    // Terminal 2's store holds the door block it confirmed (or reads it again); the door block
    // terminal 3 refused is read again on its next visit.
    if (FindTalonisConfig(2)->bDoorLoaded) {
        const std::vector<uint8_t> held = StoreOf(m_sim, 2).blocks.at(96);
        EXPECT_TRUE(std::equal(held.begin(), held.end(), FindTalonisConfig(2)->door.begin()));
    }
    EXPECT_EQ(FindTalonisConfig(3)->bDoorLoaded, 0);
    EXPECT_EQ(form.Form().Results()[3].kind, TargetLine::NotTarget);
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(CurrentDeviceId(), 1u);
}

TEST_F(DoorFormTest, DefaultsKeepHeldOpenTimesAndNamesAndAReadAgainReadsOnEveryVisit) {
    Terminal(1);
    std::vector<uint8_t> door(kDoorBlockSize, 0);
    WriteBlockField(door.data(), kDoorHeldOpen, 4, 25);
    WriteBlockField(door.data(), kDoorRelay, 4, 0);
    SetBlock(m_sim, 1, 96, door);
    CDoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1); // the block as the connection cached it
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{18, 96}));
    EXPECT_EQ(FindTalonisConfig(1)->bDoorLoaded, 0);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{18, 96}));

    ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(1)->bDoorLoaded, 1);
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    const CDoorModel& m = form.Model();
    EXPECT_EQ(m.Word(0, kDoorRelay), kNoRelay);
    EXPECT_EQ(m.Word(0, kDoorEvent), 1800u);
    EXPECT_EQ(m.Word(1, kDoorUnlockSchedule), 255u);
    EXPECT_EQ(m.Word(0, kDoorHeldOpen), 25u);
    // The defaults are the page's until "적용": the store keeps what the terminal holds.
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->door.data(), kDoorRelay, 4, false), 0u);
    EXPECT_TRUE(StoreOf(m_sim, 1).writes.empty());
}

} // namespace
