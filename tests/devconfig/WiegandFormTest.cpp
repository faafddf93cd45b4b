// The terminal Wiegand page against simulated terminals: what it shows of a block, the wizard's
// Finish and Cancel against the cache, defaults and read again, the four silent read attempts and
// the box after them, and apply to other terminals.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/WiegandForm.h"
#include "devconfig/WiegandGrid.h"
#include "core/StringTable.h"

using namespace devconfigtest;

namespace {

constexpr uint16_t kWiegandBlockType = 66;

std::vector<uint8_t> CustomWiegandBlock(uint32_t carried) {
    std::vector<uint8_t> b(kTQWiegandConfigSize, 0);
    WriteBlockField(b.data(), 0, 4, carried);
    WriteBlockField(b.data(), 4, 4, carried + 1);
    WriteBlockField(b.data(), 8, 4, 3);     // custom
    WriteBlockField(b.data(), 12, 4, 10);   // total bits
    WriteBlockField(b.data(), 16, 4, 2);    // fields
    WriteBlockField(b.data(), 20, 4, 0b10); // field 1 is the ID
    WriteBlockField(b.data(), 24, 4, 1);    // field 0: 1..4
    WriteBlockField(b.data(), 28, 4, 4);
    WriteBlockField(b.data(), 32, 4, 5); // field 1: 5..8
    WriteBlockField(b.data(), 36, 4, 4);
    WriteBlockField(b.data(), 120, 4, 1); // one even parity bit at 0
    WriteBlockField(b.data(), 252, 4, 7); // field 0's fixed value
    return b;
}

class WiegandFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(WiegandFormTest, ShowsTheBlockAndTheWizardWorksOnTheCache) {
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, kWiegandBlockType, CustomWiegandBlock(0x55));
    CWiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    const WiegandPageControls& c = form.Controls();
    EXPECT_EQ(c.formatName, LoadString(5102));
    EXPECT_EQ(c.bitMap, QStringLiteral("EAAA AIII  IX"));
    EXPECT_EQ(c.totalBits, 10);
    EXPECT_EQ(c.idBits, 4);
    EXPECT_EQ(c.facilityCode, LoadString(30003));
    EXPECT_EQ(c.fields, QStringList({QStringLiteral("Field 0"), QStringLiteral("Field 1")}));
    EXPECT_EQ(c.fieldValue, QStringLiteral("7"));
    form.OnFieldSelect(1);
    EXPECT_EQ(form.Controls().fieldValue, QStringLiteral("0"));

    // Cancel after the wizard changed the kind: the cached block comes back, nothing is sent.
    m_sim.clearFrames();
    form.runWizard = [](uint8_t* block) {
        std::fill_n(block + 8, kTQWiegandConfigSize - 8, uint8_t(0));
        WriteBlockField(block, 8, 4, 1);
        return 2;
    };
    EXPECT_EQ(form.OnChangeFormat(), 0);
    EXPECT_EQ(form.Controls().formatName, LoadString(5102));
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->wiegand.data(), 8, 4, true), 3);
    // Finish keeps it in the page (the store holds the terminal's until it is written); Apply writes it
    // with the carried words as read.
    form.runWizard = [](uint8_t* block) {
        std::fill_n(block + 8, kTQWiegandConfigSize - 8, uint8_t(0));
        WriteBlockField(block, 8, 4, 1);
        WriteBlockField(block, 12, 4, 26);
        WriteBlockField(block, 252, 4, 99);
        return 12325;
    };
    EXPECT_EQ(form.OnChangeFormat(), 1);
    EXPECT_EQ(form.Controls().facilityCode, QStringLiteral("99"));
    EXPECT_TRUE(form.Controls().fields.isEmpty());
    EXPECT_EQ(ReadBlockField(form.Block(), 8, 4, true), 1);
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->wiegand.data(), 8, 4, true), 3);
    EXPECT_TRUE(Commands(m_sim, 1, {kCmdWriteConfig}).empty());
    EXPECT_EQ(form.Form().OnApply(), 1);
    const ConfigStore store = StoreOf(m_sim, 1);
    ASSERT_FALSE(store.writes.empty());
    const std::vector<uint8_t>& w = store.writes.back().second;
    ASSERT_EQ(w.size(), 300u);
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 0x55);
    EXPECT_EQ(ReadBlockField(w.data(), 4, 4, false), 0x56);
    EXPECT_EQ(ReadBlockField(w.data(), 252, 4, false), 99);
}

TEST_F(WiegandFormTest, AFixedValueOver32BitsIsRefusedNamingTheFieldAndTheStoredValueIsKept) {
    const QString range =
        QStringLiteral("은(는) 허용 범위를 벗어났습니다.\n0에서 4294967295 사이의 숫자를 입력하십시오.");
    struct Case {
        const char* name;
        int field;
        QString text, message;
    };
    const Case cases[] = {
        // once stored as 0
        {"33 bits", 0, QStringLiteral("4294967296"),
         QStringLiteral("Field 0 Alt. Value: 4294967296") + range},
        {"21 digits", 0, QStringLiteral("100000000000000000007"),
         QStringLiteral("Field 0 Alt. Value: 100000000000000000007") + range},
        {"a letter", 0, QStringLiteral("7x"), QStringLiteral("Field 0 Alt. Value: 7x") + range},
        {"the facility code", 0, QStringLiteral("5000000000"), QStringLiteral("FC Code: 5000000000") + range},
    };
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, kWiegandBlockType, CustomWiegandBlock(0x55));
    CWiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.clearFrames();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name =
            c.message.startsWith(QStringLiteral("FC")) ? LoadString(48673) : FixedValueFieldName(c.field);
        bool stored = true;
        form.runWizard = [&](uint8_t* block) {
            stored =
                StoreTypedFixedValue(CWiegandRecord(block, WiegandLayout::Terminal()), c.field, c.text, name);
            return 12325; // Finish keeps what the record holds
        };
        m_prompter.AnswerMessage(IDOK);
        form.OnChangeFormat();
        EXPECT_FALSE(stored);
        EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1), c.message);
        EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->wiegand.data(), 252, 4, false), 7);
        EXPECT_EQ(form.Controls().fieldValue, QStringLiteral("7"));
    }
    EXPECT_TRUE(Commands(m_sim, 1, {kCmdWriteConfig}).empty());
    EXPECT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(ReadBlockField(StoreOf(m_sim, 1).writes.back().second.data(), 252, 4, false), 7);

    // The largest 32-bit number and an empty field (0) are taken.
    for (const auto& [text, value] :
         {std::pair{QStringLiteral("4294967295"), 4294967295LL}, std::pair{QString(), 0LL}}) {
        form.runWizard = [&](uint8_t* block) {
            EXPECT_TRUE(StoreTypedFixedValue(CWiegandRecord(block, WiegandLayout::Terminal()), 0, text,
                                             FixedValueFieldName(0)));
            return 12325;
        };
        form.OnChangeFormat();
        EXPECT_EQ(ReadBlockField(form.Block(), 252, 4, false), value);
    }
}

TEST_F(WiegandFormTest, DefaultsThenReadAgainAndApplyToOthers) {
    Connected(m_sim, m_port, 2);
    SetBlock(m_sim, 2, kWiegandBlockType, CustomWiegandBlock(0x22));
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, kWiegandBlockType, CustomWiegandBlock(0x11));
    CWiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_EQ(form.Controls().formatName, LoadString(5100));
    EXPECT_EQ(form.Controls().bitMap, QStringLiteral("EAAA AAAA  AIII IIII  IIII IIII  IO"));
    EXPECT_EQ(ReadBlockField(form.Block(), 0, 4, false), 0);
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->wiegand.data(), 0, 4, false), 0x11)
        << "the store took the defaults";
    EXPECT_TRUE(m_sim.frames().empty());
    EXPECT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(form.Controls().formatName, LoadString(5102));
    EXPECT_EQ(ReadTypes(m_sim, 1), std::vector<int>({kWiegandBlockType}));

    // Terminal 2's page read its block once; after a write to it the store holds what was written
    // (or reads it again).
    ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(2)->bWiegandLoaded, 1);
    ChooseDevices({2});
    EXPECT_EQ(form.Form().OnApplyToOthers(), 1);
    const ConfigStore store = StoreOf(m_sim, 2);
    ASSERT_FALSE(store.writes.empty());
    EXPECT_EQ(ReadBlockField(store.writes.back().second.data(), 0, 4, false), 0x11);
    if (FindTalonisConfig(2)->bWiegandLoaded) {
        EXPECT_TRUE(std::equal(FindTalonisConfig(2)->wiegand.begin(), FindTalonisConfig(2)->wiegand.end(),
                               store.blocks.at(kWiegandBlockType).begin()));
    }
}

TEST_F(WiegandFormTest, FourFailedReadsAskAndIgnoreNeverShowsAnotherTerminalsBlock) {
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, kWiegandBlockType, CustomWiegandBlock(0x11));
    CWiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);

    Connected(m_sim, m_port, 2);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 101;
    m_sim.setFaults(faults);
    m_sim.clearFrames();
    // Retry gives four more attempts; Ignore shows terminal 2's own (never read) copy, and the read
    // counts as failed: nothing of it is written.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(form.Form().Refresh(), 0);
    EXPECT_TRUE(form.Form().ReadFailed());
    EXPECT_EQ(ReadTypes(m_sim, 2).size(), 8u);
    ASSERT_EQ(m_prompter.Messages().size(), 2);
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(LoadString(2119) + QStringLiteral("\r\n")));
    EXPECT_EQ(form.Controls().formatName, QString());
    EXPECT_EQ(FindTalonisConfig(2)->bWiegandLoaded, 0);
    EXPECT_EQ(ReadBlockField(form.Block(), 0, 4, false), 0);

    // Abort: disabled, and the read failure reported.
    int enabled = -1;
    form.onEnable = [&](int e) { enabled = e; };
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(form.Form().Refresh(), 0);
    EXPECT_EQ(enabled, 0);
    m_sim.setFaults({});
}

} // namespace
