// The reader door form against simulated readers: the relays and readers the RS-485 settings offer,
// the door-mode limits, a read-modify-write that stays inside the door part, the plain box on every
// failed write, door names and cached door parts only for readers written, defaults, read once.
#include "tests/common/ConfigStoreTestAccess.h"
#include "QL2ReaderSupport.h"

#include "core/StringTable.h"
#include "devconfig/QL2DoorSetup.h"

using namespace ql2test;

namespace {

// Drives the door form and its model through refresh, apply, apply to others, read again and
// defaults, then compares three places: the block a simulated reader holds, the cached copy in its
// config record and the form's own page. Most form tests prepare the registry first and refresh
// the form before they act, because the actions work on what the refresh loaded. Answers to
// message boxes are queued before the call that asks, and clearFrames marks the point from which
// commands are counted. The row data compared here are the values stored in the block, in list
// order.
std::vector<int> N1RowData(const std::vector<ListRow>& rows) {
    std::vector<int> data;
    for (const ListRow& r : rows) {
        data.push_back(r.data);
    }
    return data;
}

class QL2DoorFormTest : public ReaderFixture {};

TEST_F(QL2DoorFormTest, RelaysReadersAndModeByTheRs485Settings) {
    struct Case {
        const char* name;
        QL2Rs485 rs485;
        std::vector<int> relays;
        std::vector<int> readers;
        uint32_t storedMode;
        int shownMode;
        bool twoDoors;
    };
    // The settings are the mode, a bit mask of SIO boards and the slave. A relay value has its
    // device in the high byte and its relay in the low byte: SIO board n starts at 0x0200 + n *
    // 0x100, so mask 0b0101 gives 0x0200 and 0x0201 for board 0, 0x0400 and 0x0401 for board 2.
    // The last two rows store mode 2 but expect 0, since neither connection allows two doors.
    const Case cases[] = {
        {"host, SIO0 and SIO2", {1, 0b0101, 0}, {0xFFFF, 0x0000, 0x0200, 0x0201, 0x0400, 0x0401}, {0, 1}, 2, 2, true},
        {"host with a slave", {1, 0, 22}, {0xFFFF, 0x0000, 0x0100}, {0, 1, 2}, 1, 1, true},
        {"slave", {2, 0b0001, 22}, {0xFFFF}, {0}, 1, 0, false},
        {"PC connection", {3, 0b0001, 22}, {0xFFFF, 0x0000}, {0, 1}, 2, 0, false},
        {"none", {0, 0, 0}, {0xFFFF, 0x0000}, {0, 1}, 2, 0, false},
    };
    for (const Case& c : cases) {
        CDoorModel m;
        std::vector<uint8_t> door(kDoorStructSize, 0);
        m.Attach(door.data());
        m.facts = QL2DoorFacts(c.rs485, 9);
        // The stored mode goes in unchanged even where the settings forbid it. The limit is
        // applied when EffectiveMode is asked, which is why storedMode and shownMode are separate
        // columns.
        m.SetDeviceWord(kDoorMode, c.storedMode);
        EXPECT_EQ(N1RowData(m.RelayRows()), c.relays) << c.name;
        EXPECT_EQ(N1RowData(m.ReaderRows()), c.readers) << c.name;
        EXPECT_EQ(m.EffectiveMode(), c.shownMode) << c.name;
        EXPECT_EQ(m.Enables(m.EffectiveMode()).radioTwo, c.twoDoors) << c.name;
    }
    // Relay 1 of SIO board 1: its own exit button and door sensor.
    CDoorModel m;
    m.facts = QL2DoorFacts({1, 0b0010, 0}, 9);
    EXPECT_EQ(m.ButtonRows(0x0301)[1].text, TextOf(30097, 1, 1));
    EXPECT_EQ(m.SensorRows(0x0301)[1].text, TextOf(30098, 1, 1));
    // Row 0 is there even without a relay, so the button and sensor of a chosen relay are looked
    // up from row 1 on.
    EXPECT_EQ(m.ButtonRows(kNoRelay).size(), 1u);
}

TEST_F(QL2DoorFormTest, ApplyWritesOnlyTheDoorPartAndStoresTheNames) {
    std::vector<uint8_t> block = ReaderBlock(5, 3); // PC connection mode
    WriteBlockField(block.data(), 7720, 4, 2);      // two doors: not possible in this mode
    WriteBlockField(block.data(), 7716, 4, 150);    // 2 minutes 30 seconds
    WriteBlockField(block.data(), 7584 + 16, 4, 0); // open time 0
    Registry();
    Hold(5, block);
    // With the flag still set the refresh could be served from the cache and would miss the block
    // just placed in the reader.
    FindQL2Config(5)->bDoorLoaded.Clear();
    CQL2DoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(form.Rs485().mode, 3);
    EXPECT_EQ(form.Model().EffectiveMode(), 0);
    // Whole minutes are shown, so 150 seconds become 2. The apply stores 2 * 60 = 120, and the odd
    // 30 seconds are lost even though nobody edited the field.
    EXPECT_EQ(form.Model().ApbResetMinutes(), 2);
    ASSERT_EQ(form.ScheduleRows().size(), 5u);
    EXPECT_EQ(N1RowData(form.ScheduleRows()), (std::vector<int>{0, 254, 253, 21, 22}));
    // The choice is passed as the schedule's value, not as its row: 21 is row 3 of the list above
    // and arrives as 21 in the second door's struct, at 7648 + 24.
    form.SetDoorChoice(1, kDoorUnlockSchedule, 21);
    form.names = {QStringLiteral("정문"), QStringLiteral("후문")};
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> written = Held(5);
    EXPECT_TRUE(ChangedOutside(block, written, {ql2::kDoorPart}).empty());
    EXPECT_EQ(U32At(written, 7720), 0u);
    EXPECT_EQ(U32At(written, 7716), 120u);
    // An open time of 0 is not written back; the form replaces it with 3, the same value its
    // defaults use.
    EXPECT_EQ(U32At(written, 7584 + 16), 3u);
    EXPECT_EQ(U32At(written, 7648 + 24), 21u);
    EXPECT_EQ(U32At(written, 7584 + 12), U32At(block, 7584 + 12)); // not the form's
    EXPECT_EQ(StoredNames(5), "정문/후문");
    EXPECT_EQ(m_rebuilds, 1);
    EXPECT_EQ(m_status.ids.back(), 4509);
}

TEST_F(QL2DoorFormTest, ReadOnceAndTheModeFromAFreshReadWithoutTheBlockFlag) {
    Registry(1);
    CQL2DoorForm form;
    struct Case {
        const char* name;
        int blockFlag, doorFlag;
        std::vector<int> reads;
    };
    // The cache is used only if both flags are set. A set door flag does not help when the block
    // copy itself is unknown, so the last row still reads block 80 once.
    const Case cases[] = {
        {"both flags set", 1, 1, {}},
        {"door part unread", 1, 0, {80}},
        {"block copy unknown", 0, 1, {80}},
    };
    for (const Case& c : cases) {
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(5)->bConfigLoaded, c.blockFlag);
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(5)->bDoorLoaded, c.doorFlag);
        m_sim.clearFrames();
        ASSERT_EQ(form.Form().Refresh(), 1) << c.name;
        EXPECT_EQ(ReadTypes(m_sim, 5), c.reads) << c.name;
        EXPECT_EQ(FindQL2Config(5)->bDoorLoaded, 1) << c.name;
    }
    // "다시 가져오기" clears the flag and reads once, without a new connection.
    ConfigStoreTestAccess::SetLoaded(FindQL2Config(5)->bConfigLoaded, 1);
    // Both flags are set at this point, and the first case shows that a plain refresh then reads
    // nothing. The single read below is therefore due to OnReadAgain.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
}

TEST_F(QL2DoorFormTest, EveryFailedWriteShowsItsBoxAndAFailedRereadIsAnAttempt) {
    Registry();
    CQL2DoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.names = {QStringLiteral("a"), QStringLiteral("b")};
    const std::string before = StoredNames(5);
    RefuseWrite(m_sim, 5, 80);
    // Answers in the order they are asked for: write 1 fails (OK), write 2 fails (OK), the
    // question (Retry), write 3 fails (OK), the question again (Abort). Three writes give three
    // plain boxes and two questions, five in all. After Retry a single failure is enough to ask
    // again.
    for (int answer : {IDOK, IDOK, IDRETRY, IDOK, IDABORT}) {
        m_prompter.AnswerMessage(answer);
    }
    EXPECT_EQ(form.Form().OnApply(), 0);
    ASSERT_EQ(m_prompter.asked.size(), 5u);
    EXPECT_EQ(m_prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_OK));
    EXPECT_EQ(m_prompter.asked[2].style & MB_BUTTONMASK, unsigned(MB_ABORTRETRYIGNORE));
    EXPECT_EQ(StoredNames(5), before);
    EXPECT_EQ(m_rebuilds, 0);

    // A re-read that fails shows no plain box but counts: repeated once, then the question; Ignore
    // ends with 4512 and keeps the names back, the door list is rebuilt all the same.
    m_sim.with(5, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().refuseWriteOf.clear(); });
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    m_prompter.asked.clear();
    m_prompter.AnswerMessage(IDIGNORE);
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApply(), 0);
    m_sim.setFaults({});
    EXPECT_EQ(Commands(m_sim, 5, {kCmdReadConfig}).size(), 2u);
    // Without a fresh copy of the block there is nothing to merge the door part into, so no write
    // may be sent.
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_EQ(m_prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_ABORTRETRYIGNORE));
    EXPECT_EQ(StoredNames(5), before);
    // The abort above left the count at 0, so this one rebuild belongs to the Ignore.
    EXPECT_EQ(m_rebuilds, 1);
}

TEST_F(QL2DoorFormTest, ApplyToOthersWritesReadersOnlyAndGivesThemTheDoorPart) {
    Registry();
    CQL2DoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    for (uint32_t id : {6u, 7u}) {
        Connect(id);
        // The flags are set beforehand so that the checks on reader 6 start from a known state.
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(id)->bDoorLoaded, 1);
    }
    // Connecting to 6 and 7 made them current; the form must start its walk from the reader it was
    // refreshed for, and return to it.
    Connect(5);
    const std::vector<uint8_t> old7 = Held(7);
    form.SetDoorChoice(0, kDoorUnlockSchedule, 254);
    form.names = {QStringLiteral("N0"), QStringLiteral("N1")};
    RefuseWrite(m_sim, 7, 80);
    ChooseDevices({6, 7, 8});
    // All three answers are for reader 7: a plain box for each of two failed writes, then Abort at
    // the question. Reader 6 takes its write and asks nothing.
    for (int answer : {IDOK, IDOK, IDABORT}) {
        m_prompter.AnswerMessage(answer);
    }
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    // Reader 6 was written: its record has the names, its cached door part is the one written.
    EXPECT_EQ(U32At(Held(6), 7584 + 24), 254u);
    EXPECT_EQ(StoredNames(6), "N0/N1");
    EXPECT_EQ(ReadBlockField(FindQL2Config(6)->config.data(), 7584 + 24, 4, false), 254);
    EXPECT_EQ(FindQL2Config(6)->bDoorLoaded, 1);
    // The source reader loses its own flag, so its next refresh reads the door part again.
    EXPECT_EQ(FindQL2Config(5)->bDoorLoaded, 0);
    // Reader 7 refused: old block, no names; the terminal was never asked.
    EXPECT_EQ(Held(7), old7);
    EXPECT_NE(StoredNames(7), "N0/N1");
    EXPECT_TRUE(Commands(m_sim, 8, {kCmdReadConfig, kCmdWriteConfig}).empty());
    ASSERT_EQ(form.Form().Results().size(), 3u);
    EXPECT_EQ(form.Form().Results()[0].kind, TargetLine::Written);
    EXPECT_EQ(form.Form().Results()[1].kind, TargetLine::Aborted);
    // The terminal is listed as no target although the walk had already ended at reader 7.
    EXPECT_EQ(form.Form().Results()[2].kind, TargetLine::NotTarget);
    EXPECT_EQ(m_results.size(), 1);
    EXPECT_EQ(CurrentDeviceId(), 5u);
}

TEST_F(QL2DoorFormTest, CancelRefreshesAndABusyReaderStopsTheWalk) {
    Registry();
    CQL2DoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Cancel: the remembered reader again, the form refreshed, nothing written.
    DevConfigHooks().selectDevices = [] { return 0; };
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    EXPECT_EQ(CurrentDeviceId(), 5u);

    // Reader 6 answers its first request "busy with another job": 60189, the walk stops there.
    FindQL2Config(6)->bSysInfoLoaded.Clear();
    ChooseDevices({6, 7});
    portavia::sim::Faults faults;
    // Unlike code 100, which is repeated and then put to the user, this reply ends the walk at
    // once. One OK is enough, and reader 7 stays NotVisited although it could have been written.
    faults.replyCodeFor[kCmdReadConfig] = 203;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDOK);
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    m_sim.setFaults({});
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(60189));
    EXPECT_TRUE(Commands(m_sim, 7, {kCmdReadConfig, kCmdWriteConfig}).empty());
    ASSERT_EQ(form.Form().Results().size(), 2u);
    EXPECT_EQ(form.Form().Results()[0].kind, TargetLine::Busy);
    EXPECT_EQ(form.Form().Results()[1].kind, TargetLine::NotVisited);
    EXPECT_EQ(m_rebuilds, 0);
    EXPECT_EQ(CurrentDeviceId(), 5u);
}

TEST_F(QL2DoorFormTest, DefaultsKeepHeldOpenTimesAndNamesAndStayInThePage) {
    std::vector<uint8_t> block = ReaderBlock(5, 1);
    // The two doors get different held-open times, so a default that mixed them up or reset them
    // would show in the page.
    WriteBlockField(block.data(), 7584 + 20, 4, 25);
    WriteBlockField(block.data(), 7648 + 20, 4, 40);
    Registry();
    Hold(5, block);
    FindQL2Config(5)->bDoorLoaded.Clear();
    CDeviceRecord* record = g_DeviceMap.Lookup(5);
    record->strDoor1Name = QStringLiteral("keep");
    record->strDoor2Name = QStringLiteral("me");
    CQL2DoorForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    // Reads the form's working page. The cache is checked separately below, since defaults may
    // change the first but not the second.
    const auto page = [&form](int offset) { return PageField(form.Form(), offset); };
    EXPECT_EQ(page(7584 + kDoorRelay), 0xFFFFu);
    EXPECT_EQ(page(7648 + kDoorLockSchedule), 0u);
    EXPECT_EQ(page(7584 + kDoorOpenTime), 3u);
    EXPECT_EQ(page(7584 + kDoorHeldOpen), 25u);
    EXPECT_EQ(page(7648 + kDoorHeldOpen), 40u);
    EXPECT_EQ(page(7584 + 12), U32At(block, 7584 + 12));
    EXPECT_EQ(page(7720), 0u);
    // The store keeps what the reader holds until "적용".
    const std::vector<uint8_t> cached(FindQL2Config(5)->config.begin(), FindQL2Config(5)->config.end());
    EXPECT_EQ(U32At(cached, 7584 + kDoorRelay), U32At(block, 7584 + kDoorRelay));
    EXPECT_EQ(form.names[0], QStringLiteral("keep"));
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
}

} // namespace
