// The emergency table's save: only the table's bytes change on a terminal and on a Quillet Plus
// reader, another family or a block too short for the table gets 4512 and nothing written; the
// callers' protocol reads the table once; edits keep within 16 bits.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/EmergencyIO.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Each byte follows from its offset (1, 8, 15 and so on, cut to 8 bits), so a byte that was
// changed or shifted differs from its neighbours. The pattern repeats after 256 bytes.
std::vector<uint8_t> Filled(size_t size) {
    std::vector<uint8_t> b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return b;
}

class EmergencyIOTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

// The edit goes to unit 2, input 3, and the unit is switched before saving, so the write must
// carry the whole table and not just the entry on show. Bytes outside the table must come from the
// block the device holds.
TEST_F(EmergencyIOTest, SavingChangesOnlyTheTableOfATerminalsOutputBlock) {
    Connected(m_sim, m_port, 1);
    const std::vector<uint8_t> before = Filled(6528);
    SetBlock(m_sim, 1, 98, before);
    CEmergencyIOLogic logic;
    logic.SetUnit(2);
    logic.SetInput(3);
    ASSERT_TRUE(logic.SetFieldText(kEmOnMs, QStringLiteral("65535")));
    logic.SetUnit(1);
    EXPECT_EQ(logic.Input(), 0); // a unit change shows its input 0
    EXPECT_EQ(logic.Save(), 1);
    const ConfigStore store = StoreOf(m_sim, 1);
    ASSERT_EQ(store.writes.size(), 1u);
    const std::vector<uint8_t>& after = store.writes[0].second;
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        // The table takes 512 bytes, 5892 to 6403. Inside it the old bytes are not expected,
        // because this logic was never filled from the block.
        const bool inTable = i >= 5892 && i < 6404;
        if (!inTable) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    // Entries are 32 bytes, four inputs to a unit: unit 2, input 3 is entry 11, which starts at
    // 5892 + 352 = 6244.
    EXPECT_EQ(ReadBlockField(after.data(), 5892 + (2 * 4 + 3) * 32 + kEmOnMs, 2, false), 65535);
}

TEST_F(EmergencyIOTest, ANumberTheFieldCannotHoldIsRefusedNamingTheFieldAndKeptOutOfTheTable) {
    const QString range =
        QStringLiteral("은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이의 숫자를 입력하십시오.");
    // The values lie just outside 16 bits or would look valid once cut: 4294967296 is 2^32 and
    // leaves 0 in 32 bits.
    struct Case {
        EmergencyField field;
        QString text, message;
    } cases[] = {
        {kEmInputMs, QStringLiteral("65536"), QStringLiteral("입력 시간(ms): 65536") + range},
        {kEmOnMs, QStringLiteral("4294967296"), QStringLiteral("켜짐(ms): 4294967296") + range},
        {kEmOffMs, QStringLiteral("70000"), QStringLiteral("꺼짐(ms): 70000") + range}, // once stored as 4464
        {kEmRepeat, QStringLiteral("-1"), QStringLiteral("반복 횟수: -1") + range},
    };
    Connected(m_sim, m_port, 1);
    const std::vector<uint8_t> before = Filled(6528);
    SetBlock(m_sim, 1, 98, before);
    CEmergencyIOLogic logic;
    // The logic starts with the same table bytes as the device, so the save at the end must
    // reproduce the block exactly unless a refused number slipped in.
    std::memcpy(logic.m_Table.data(), before.data() + 5892, kEmergencyTableSize);
    logic.SetUnit(1);
    logic.SetInput(2);
    m_sim.clearFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        const int kept = logic.Field(c.field);
        m_prompter.AnswerMessage(IDOK);
        EXPECT_FALSE(logic.SetFieldText(c.field, c.text));
        // Messages pile up over the loop, so only the newest belongs to this case.
        EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1), c.message);
        EXPECT_EQ(logic.Field(c.field), kept);
    }
    EXPECT_TRUE(m_sim.frames().empty());
    // "저장" writes the table as the device held it.
    EXPECT_EQ(logic.Save(), 1);
    const ConfigStore store = StoreOf(m_sim, 1);
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(store.writes[0].second, before);
}

TEST_F(EmergencyIOTest, AQuilletPlusReaderGetsItsTableAt6948) {
    m_sim.addTerminal(5, 16);
    CDeviceRecord* reader = Add(5, m_port, kFamilyQL2Reader, 16);
    const std::vector<uint8_t> before = Filled(12288);
    SetBlock(m_sim, 5, 80, before);
    ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    CEmergencyIOLogic logic;
    // No unit or input is chosen, so the edit lands in the first entry, at 6948 with no entry
    // offset added.
    logic.SetField(kEmRepeat, 3);
    EXPECT_EQ(logic.Save(), 1);
    const ConfigStore store = StoreOf(m_sim, 5);
    ASSERT_EQ(store.writes.size(), 1u);
    const std::vector<uint8_t>& after = store.writes[0].second;
    for (size_t i = 0; i < after.size(); ++i) {
        // Here the 512 bytes of the table run from 6948 to 7459.
        if (i < 6948 || i >= 7460) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(ReadBlockField(after.data(), 6948 + kEmRepeat, 2, false), 3);
}

TEST_F(EmergencyIOTest, RefusedSavesWriteNothing) {
    Connected(m_sim, m_port, 1);
    // The table starts at 5892, inside these 6000 bytes, but needs 6404. A check of the start
    // alone would let this block through.
    SetBlock(m_sim, 1, 98, std::vector<uint8_t>(6000, 1)); // ends before the table does
    CEmergencyIOLogic logic;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(logic.Save(), 0);
    EXPECT_TRUE(StoreOf(m_sim, 1).writes.empty());

    // No terminal or reader current (published as the session ends).
    InSession([] {
        theApp.m_bConnected = 0;
        theApp.m_Connection->nDeviceID = 0;
    });
    m_prompter.AnswerMessage(IDOK);
    m_sim.clearFrames();
    EXPECT_EQ(logic.Save(), 0);
    EXPECT_TRUE(m_sim.frames().empty());
    // One box for each of the two refusals.
    EXPECT_EQ(m_prompter.asked.size(), 2u);
}

TEST_F(EmergencyIOTest, TheCallerReadsTheTableOnceIntoItsCache) {
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, 98, Filled(6528));
    EmergencySource source = TerminalEmergencySource(1);
    ASSERT_NE(source.cachedTable, nullptr);
    m_sim.clearFrames();
    EXPECT_EQ(LoadEmergencyTable(source), 1);
    // The cache begins with the table, not with the block: byte 5892 of the pattern is 29, while
    // byte 0 is 1.
    EXPECT_EQ(source.cachedTable[0], Filled(6528)[5892]);
    EXPECT_EQ(FindTalonisConfig(1)->bOutputLoaded, 0); // the flag stays as it was
    // With the flag set, the next load must be served from the cache, which the empty frame list
    // proves.
    ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(1)->bOutputLoaded, 1);
    m_sim.clearFrames();
    EXPECT_EQ(LoadEmergencyTable(source), 1);
    EXPECT_TRUE(m_sim.frames().empty());

    // Without this the load would again use the cache and never meet the failing reply.
    FindTalonisConfig(1)->bOutputLoaded.Clear();
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(LoadEmergencyTable(source), 0);
    EXPECT_EQ(m_prompter.Messages().value(0), QString::asprintf(LoadString(4511).toUtf8().constData(), 1u));
}

} // namespace
