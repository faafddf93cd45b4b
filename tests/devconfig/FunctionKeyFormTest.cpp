// The function-key page: the type-50 schedules only above firmware 1.3, each terminal keeping its
// own type-50 bytes past the page's part, the fixed key, 16-byte names, an ignored key-block
// failure that still writes the schedules, the keys taken from the program's events, and the kind
// rules of the T&A key dialog; the type-50 block written back at the size the terminal sent it.
#include "DevConfigTestSupport.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/TnaRecords.h"
#include "devconfig/BlockModel.h"
#include "devconfig/FunctionKeyForm.h"

using namespace devconfigtest;

namespace {

// The one value that varies is the mode at offset 12. These tests pass 1070 where a key's schedule
// is to be edited and 1072 where the fixed key is.
std::vector<uint8_t> FkOpMode(int tnaMode) {
    std::vector<uint8_t> b(32, 0);
    WriteBlockField(b.data(), 8, 4, 1060); // the T&A key switch off does not gate the page
    WriteBlockField(b.data(), 12, 4, tnaMode);
    return b;
}

// Type-49 layout for 16 keys: a used byte per key from 0, a door byte per key from 16, and a
// 16-byte name per key from 64, so 64 + 16 x 16 = 320. Only key 0 is set up. The 0x3C filler in
// 32..63 belongs to no key field and shows whether a write carries those bytes back unchanged.
std::vector<uint8_t> FkTnaEvent() {
    std::vector<uint8_t> b(320, 0);
    b[0] = 1;
    b[16] = 1;
    std::memcpy(b.data() + 64, "IN", 2);
    std::fill(b.begin() + 32, b.begin() + 64, uint8_t(0x3C));
    return b;
}

// Type-50 layout: the fixed key's index at 0, then one 4-byte schedule per key from 8, so key k
// sits at 8 + 4k and the page's part ends at 8 + 64 = 72. Everything after that keeps the fill
// byte, which tells one terminal's tail from another's.
std::vector<uint8_t> FkTnaEventEx(uint8_t fill) {
    std::vector<uint8_t> b(6528, fill);
    WriteBlockField(b.data(), 0, 4, 0);
    for (int k = 0; k < 16; ++k) {
        WriteBlockField(b.data(), 8 + 4 * k, 4, 253);
    }
    return b;
}

class FunctionKeyFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    void TearDown() override {
        // The event map is global, so events added by one test would otherwise reach the defaults
        // of the next.
        g_UserEventMap.RemoveAll();
        DevConfigFixture::TearDown();
    }
    // The terminal set up last is the one the page shows, so tests that also need a copy target
    // create the target first.
    void Terminal(uint32_t id, int firmware, int tnaMode, uint8_t exFill) {
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->nFirmwareVersion = firmware;
        SetBlock(m_sim, id, 48, FkOpMode(tnaMode));
        SetBlock(m_sim, id, 49, FkTnaEvent());
        SetBlock(m_sim, id, 50, FkTnaEventEx(exFill));
    }
    // Searches from the newest write back, because a test may apply more than once. An empty
    // result means the terminal accepted no write of that type, which the callers check with
    // empty().
    std::vector<uint8_t> LastWrite(uint32_t id, uint16_t type) {
        const ConfigStore store = StoreOf(m_sim, id);
        for (auto it = store.writes.rbegin(); it != store.writes.rend(); ++it) {
            if (it->first == type) {
                return it->second;
            }
        }
        return {};
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

// 1300 is the highest firmware still without schedules; the other tests use 1310. Type 50 must be
// neither read nor written here, while the type-49 block still goes out whole.
TEST_F(FunctionKeyFormTest, FirmwareThirteenHasNoSchedulesAndNoTypeFifty) {
    Terminal(1, 1300, 1070, 0x11);
    m_sim.clearFrames();
    CFunctionKeyForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_TRUE(form.Schedules().empty());
    EXPECT_EQ(form.KeyLine(0), QStringLiteral("F1 : IN [R]"));
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<int> reads = ReadTypes(m_sim, 1);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 50), 0);
    EXPECT_TRUE(LastWrite(1, 50).empty());
    const std::vector<uint8_t> w = LastWrite(1, 49);
    ASSERT_EQ(w.size(), 320u);
    EXPECT_TRUE(std::all_of(w.begin() + 32, w.begin() + 64, [](uint8_t v) { return v == 0x3C; }));
}

TEST_F(FunctionKeyFormTest, FixedKeyAndSchedulesReachEachTerminalOverItsOwnBlock) {
    Terminal(2, 1310, 1072, 0x22);
    Terminal(1, 1310, 1072, 0x11);
    CFunctionKeyForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_FALSE(form.Schedules().empty());
    form.OnKeySelect(6); // "3"
    form.Controls().used = 1;
    form.OnUsed(1);
    EXPECT_TRUE(form.FixedEnabled());
    EXPECT_FALSE(form.ScheduleEnabled());
    form.OnFixedKey(1);
    // If the index were cleared here, the written field at offset 0 would not be 6 below.
    form.OnFixedKey(0); // switching it off keeps the index
    ASSERT_EQ(form.Form().OnApply(), 1);
    std::vector<uint8_t> w = LastWrite(1, 50);
    ASSERT_EQ(w.size(), 6528u);
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 6);
    EXPECT_TRUE(std::all_of(w.begin() + 72, w.end(), [](uint8_t v) { return v == 0x11; }));
    // Key 6 was unused in the block the terminal sent, so this byte comes from OnUsed(1).
    EXPECT_EQ(LastWrite(1, 49)[6], 1);

    ChooseDevices({2});
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    w = LastWrite(2, 50);
    ASSERT_EQ(w.size(), 6528u);
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 6);
    // A tail of 0x11 here would mean that terminal 1's block had been copied over terminal 2's own
    // bytes.
    EXPECT_TRUE(std::all_of(w.begin() + 72, w.end(), [](uint8_t v) { return v == 0x22; }));
}

// The terminal sizes its type-50 block itself: the page takes it as sent, from the 72 bytes it uses
// up to 6528, and writes it back at that size, to the page's terminal and to a target of "다른 장치에
// 적용" alike, with the page's bytes over the first 72 and the rest the terminal's own. A shorter
// answer is refused with -106: the page reads nothing and writes nothing.
TEST_F(FunctionKeyFormTest, ScheduleBlockGoesBackAtTheSizeTheTerminalSent) {
    struct Row {
        size_t size;
        bool whole;
    };
    uint32_t id = 10;
    // 72 and 71 sit on either side of the smallest accepted size. Each row takes two new ids (11
    // and 12, then 13 and 14), so nothing stored for an earlier row can satisfy a later one.
    for (const Row row : {Row{72, true}, Row{1000, true}, Row{6528, true}, Row{71, false}, Row{40, false}}) {
        SCOPED_TRACE(row.size);
        const uint32_t target = ++id;
        const uint32_t shown = ++id;
        for (const uint32_t t : {target, shown}) {
            Terminal(t, 1310, 1072, uint8_t(t));
            // The id doubles as the fill byte, so the tail of each written block names the
            // terminal it came from.
            std::vector<uint8_t> ex = FkTnaEventEx(uint8_t(t));
            ex.resize(row.size);
            SetBlock(m_sim, t, 50, ex);
        }
        CFunctionKeyForm form;
        if (!row.whole) {
            EXPECT_EQ(form.Form().Refresh(), 0);
            EXPECT_EQ(form.Form().LastFailureCode(), kBlockSizeMismatch);
            EXPECT_EQ(form.Form().OnApply(), 0);
            // No type is written at all: the refused type-50 answer also holds back the key block.
            EXPECT_TRUE(StoreOf(m_sim, shown).writes.empty());
            continue;
        }
        ASSERT_EQ(form.Form().Refresh(), 1);
        const CTalonisConfig* element = FindTalonisConfig(shown);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->nTnaEventExSize, int(row.size));
        form.OnKeySelect(6);
        form.Controls().used = 1;
        form.OnUsed(1);
        form.OnFixedKey(1);
        ASSERT_EQ(form.Form().OnApply(), 1);
        ChooseDevices({target});
        ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
        for (const uint32_t t : {shown, target}) {
            SCOPED_TRACE(t);
            const std::vector<uint8_t> w = LastWrite(t, 50);
            ASSERT_EQ(w.size(), row.size);
            EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 6);
            // For the 72-byte row this range is empty and passes trivially; there the size check
            // above does the work.
            EXPECT_TRUE(std::all_of(w.begin() + 72, w.end(), [t](uint8_t v) { return v == uint8_t(t); }));
            EXPECT_EQ(StoreOf(m_sim, t).blocks.at(50), w);
            // The store holds what the terminal now holds, at its size.
            const CTalonisConfig* written = FindTalonisConfig(t);
            ASSERT_NE(written, nullptr);
            // The writes must leave the store marked as loaded with the new bytes, for the copy
            // target as well as for the shown terminal.
            EXPECT_NE(written->bTnaEventExLoaded, 0);
            EXPECT_EQ(written->nTnaEventExSize, int(row.size));
            EXPECT_TRUE(std::equal(w.begin(), w.end(), written->tnaEventEx.begin()));
        }
    }
}

// A name may fill its 16-byte field completely, leaving no room for a terminating zero. Both
// writing and reading must therefore stop at 16 bytes rather than look for an end mark.
TEST_F(FunctionKeyFormTest, AutoModeScheduleOfAnUnusedKeyAndSixteenByteNames) {
    Terminal(1, 1310, 1070, 0x11);
    CFunctionKeyForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.OnKeySelect(0);
    EXPECT_TRUE(form.ScheduleEnabled());
    form.OnScheduleSelect(254);
    const QString sixteen = QStringLiteral("가나다라마A"); // 5 x 3 + 1 bytes
    ASSERT_TRUE(form.OnNameChange(sixteen));
    EXPECT_FALSE(form.OnNameChange(QString()));                       // clearing keeps the name
    EXPECT_FALSE(form.OnNameChange(QStringLiteral("가나다라마AB"))); // 17 bytes
    form.OnKeySelect(1);
    form.OnUsed(0);
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> ev = LastWrite(1, 49);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(ev.data() + 64), 16), sixteen.toUtf8());
    // Key 1's name starts at 64 + 16 = 80, so a terminator written after the full name would land
    // here.
    EXPECT_EQ(ev[80], 0); // key 1's field follows untouched
    const std::vector<uint8_t> ex = LastWrite(1, 50);
    EXPECT_EQ(ReadBlockField(ex.data(), 8, 4, false), 254);
    // Key 1's schedule is at 8 + 4 x 1 = 12. Marking the key unused leaves its 253 in place, and
    // key 0's change to 254 does not spill over.
    EXPECT_EQ(ReadBlockField(ex.data(), 12, 4, false), 253);
    form.Form().OnReadAgain();
    EXPECT_EQ(FunctionKeyName(form.TnaEvent(), 0), sixteen);
}

// Ignoring the failure lets the remaining block go out, but OnApply still returns 0 because not
// everything was written.
TEST_F(FunctionKeyFormTest, IgnoredKeyBlockFailureStillWritesTheSchedules) {
    Terminal(1, 1310, 1070, 0x11);
    CFunctionKeyForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Set after Refresh, so the page is already loaded and only the write of type 49 fails.
    RefuseWrite(m_sim, 1, 49);
    m_prompter.AnswerMessage(IDIGNORE); // asked at the first failure
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_EQ(LastWrite(1, 50).size(), 6528u);
    EXPECT_TRUE(LastWrite(1, 49).empty());
}

TEST_F(FunctionKeyFormTest, ResultOfApplyStaysShown) {
    Terminal(1, 1310, 1070, 0x11);
    CFunctionKeyForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    VisibleStatus status;
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(status.Showing(), LoadString(4509));
    RefuseWrite(m_sim, 1, 49);
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(form.Form().OnApply(), 0);
    // The 4512 text is a format string, filled in here with the number 1.
    EXPECT_EQ(status.Showing(), QString::asprintf(LoadString(4512).toUtf8().constData(), 1u));
}

// Keys 0 to 3 have a program event and become used with its name; the other twelve become unused.
// Nothing is applied, so the checks read the page's own working block.
TEST_F(FunctionKeyFormTest, DefaultsTakeTheProgramsEvents) {
    Terminal(1, 1310, 1070, 0x11);
    const char* names[] = {"출근", "퇴근", "외근", "복귀"};
    for (int k = 0; k < 4; ++k) {
        auto event = std::make_unique<CUserEventData>();
        event->nIndex = k;
        event->strName = QString::fromUtf8(names[k]);
        g_UserEventMap.SetAt(k, std::move(event));
    }
    CFunctionKeyForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    const uint8_t* b = form.TnaEvent();
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(b[k], k < 4 ? 1 : 0) << k;
    }
    EXPECT_EQ(b[16], 1); // the door byte of the key stays as the terminal had it
    EXPECT_EQ(FunctionKeyName(b, 3), QString::fromUtf8("복귀"));
    EXPECT_EQ(form.KeyLine(5), QStringLiteral("2 : ") + QString::fromUtf8("사용 안함"));
}

// Kind 1 makes work time follow the used flag, so the first row's stored 0 becomes 1 and the
// second row's 1 becomes 0. Kind 2 clears work time, and kinds 3 and 4 clear the no-late check.
// Kind 0 shows both checks off but leaves the stored values at 1.
TEST(TnaKeyDialogRules, KindRulesForceAndEnableTheChecks) {
    struct Case {
        int kind, used, workTime, noLate;
        TnaKeyChecks shown;
        int storedWorkTime, storedNoLate;
    } cases[] = {
        {1, 1, 0, 1, {1, 1, false, true}, 1, 1},
        {1, 0, 1, 1, {0, 1, false, false}, 0, 1},
        {2, 1, 1, 1, {0, 1, false, true}, 0, 1},
        {3, 1, 0, 1, {1, 0, false, false}, 1, 0},
        {4, 1, 1, 1, {1, 0, true, false}, 1, 0},
        {0, 1, 1, 1, {0, 0, false, false}, 1, 1},
    };
    for (const Case& c : cases) {
        CTnaKeyEvents events;
        // A reference into the table, so the checks on e below see what UpdateChecks stored, apart
        // from what it returned for display.
        TnaKeyEvent& e = events.Events()[3];
        e = {c.used, QStringLiteral("x"), c.kind, c.workTime, c.noLate};
        const TnaKeyChecks shown = events.UpdateChecks(3);
        EXPECT_EQ(shown.workTime, c.shown.workTime) << c.kind << c.used;
        EXPECT_EQ(shown.noLateEarly, c.shown.noLateEarly) << c.kind << c.used;
        EXPECT_EQ(shown.workTimeEnabled, c.shown.workTimeEnabled) << c.kind << c.used;
        EXPECT_EQ(shown.noLateEarlyEnabled, c.shown.noLateEarlyEnabled) << c.kind << c.used;
        EXPECT_EQ(e.workTime, c.storedWorkTime) << c.kind << c.used;
        EXPECT_EQ(e.noLateEarly, c.storedNoLate) << c.kind << c.used;
    }
}

} // namespace
