// The operation-mode tab of a Quillet Plus reader against simulated readers: the cached block and the
// Mifare words, what "적용" writes, the duplicate rule of the mode schedules, the ISO text by
// firmware, the defaults and the clock.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2ParamForm.h"
#include "platform/Clock.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/SessionHelpers.h"

#include <ctime>

using namespace devconfigtest;
using namespace ql2param;

namespace {

constexpr uint16_t kQL2ParamMifareRead = 177;
constexpr uint16_t kQL2ParamMifareWrite = 176;

std::vector<uint8_t> QL2ParamBlock(uint8_t seed) {
    std::vector<uint8_t> block(kQl2ConfigBlockSize);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>((i * 11 + seed) & 0xFF);
    }
    const int schedules[4] = {21, 253, 253, 22};
    for (int k = 0; k < 4; ++k) {
        WriteBlockField(block.data(), kModeCodes + 4 * k, 4, 9); // codes the reader mangled
        WriteBlockField(block.data(), kModeSchedules + 4 * k, 4, schedules[k]);
        block[static_cast<size_t>(kDualAuth + k)] = k == 1 ? 1 : 0;
    }
    WriteBlockField(block.data(), kLevel, 4, 2);
    WriteBlockField(block.data(), kSpeed, 4, 1);
    WriteBlockField(block.data(), kInputTime, 4, 7);
    WriteBlockField(block.data(), kTimeLimit, 4, 0);
    WriteBlockField(block.data(), kIso, 4, 1);
    WriteBlockField(block.data(), kFakeFinger, 4, 1);
    return block;
}

class QL2ParamFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
        for (auto [id, type] : {std::pair{5u, 16u}, std::pair{6u, 17u}}) {
            m_sim.addTerminal(id, type);
            SetFirmware(id, "1.12");
            SetBlock(m_sim, id, 80, QL2ParamBlock(uint8_t(id)));
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                std::vector<portavia::sim::TableRecord> records;
                for (int sid : {21, 22}) {
                    portavia::sim::TableRecord r(232, 0);
                    WriteBlockField(r.data(), 0, 4, sid);
                    std::memcpy(r.data() + 4, sid == 21 ? "Day" : "", sid == 21 ? 3 : 0);
                    records.push_back(r);
                }
                t.state<portavia::sim::AccessTableStore>().schedulesEx.records = records;
                std::vector<uint8_t> mifare(128);
                for (size_t i = 0; i < mifare.size(); ++i) {
                    mifare[i] = static_cast<uint8_t>(0xA0 + i);
                }
                WriteBlockField(mifare.data(), 4, 4, 0); // Mifare used
                WriteBlockField(mifare.data(), 8, 4, 0); // templates on the card
                t.state<portavia::sim::MifareStore>().configuration = mifare;
            });
            Add(id, m_port, kFamilyQL2Reader, static_cast<int>(type));
        }
        Connect(5);
    }
    void SetFirmware(uint32_t id, const char* version) {
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        std::memcpy(info.data() + ql2::kSysInfoFirmware, "V", 1);
        std::memcpy(info.data() + ql2::kSysInfoFirmware + 1, version, std::strlen(version));
        std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
        SetBlock(m_sim, id, 81, info);
    }
    void Connect(uint32_t id) {
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
        FindQL2Config(id)->bConfigLoaded.Clear();
    }
    std::vector<uint8_t> Held(uint32_t id) { return StoreOf(m_sim, id).blocks.at(80); }
    size_t BlockReads(uint32_t id) const {
        const std::vector<int> types = ReadTypes(m_sim, id);
        return static_cast<size_t>(std::count(types.begin(), types.end(), 80));
    }
    std::vector<uint8_t> HeldMifare(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(QL2ParamFormTest, ShowsTheReaderAndWritesBackOnlyItsFields) {
    CQL2ParamForm form;
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(BlockReads(5), 1u); // (the firmware check reads the type-81 block)
    EXPECT_TRUE(Commands(m_sim, 5, {kQL2ParamMifareRead}).empty()); // type 16: no Mifare
    EXPECT_FALSE(form.Enables().mifare);
    const QL2ParamControls& c = form.Controls();
    ASSERT_EQ(form.Schedules().size(), 4u);
    EXPECT_EQ(form.Schedules()[3].second, LoadString(30082));
    EXPECT_EQ(c.modeRows, (std::array<int, 4>{2, 1, 1, 3}));
    EXPECT_EQ(c.dual, (std::array<int, 4>{0, 1, 0, 0}));
    EXPECT_EQ(c.optionRows, (std::array<int, 5>{2, 1, 6, 0, 0})); // fake-finger check "사용"
    EXPECT_EQ(c.isoText, LoadString(30002));

    // A second refresh takes the cache; "적용" writes the fake-finger check on again, the mode codes
    // as 0-3, and nothing outside the form's fields.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(BlockReads(5), 0u);
    form.OnDualAuthChanged(3, 1);
    form.OnFingerprintOptionChanged(3, 10); // time limit 10 s
    EXPECT_EQ(PageField(form.Form(), kTimeLimit), 10u);
    EXPECT_NE(ReadBlockField(FindQL2Config(5)->config.data(), kTimeLimit, 4, true), 10)
        << "an edit reached the store before it was written";
    const std::vector<uint8_t> before = Held(5);
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> after = Held(5);
    for (size_t i = 0; i < after.size(); ++i) {
        const bool own = (i >= 32 && i < 68) || (i >= 160 && i < 168) || (i >= 172 && i < 188);
        if (!own) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ReadBlockField(after.data(), kModeCodes + 4 * k, 4, true), k);
    }
    EXPECT_EQ(after[kDualAuth + 3], 1);
    EXPECT_EQ(ReadBlockField(after.data(), kTimeLimit, 4, true), 10);
    EXPECT_EQ(ReadBlockField(after.data(), kFakeFinger, 4, true), 1);
    EXPECT_EQ(ReadBlockField(after.data(), kInputTime, 4, true), 7);
    EXPECT_TRUE(Commands(m_sim, 5, {kQL2ParamMifareRead, kQL2ParamMifareWrite}).empty());
}

TEST_F(QL2ParamFormTest, ModeScheduleDuplicateRule) {
    CQL2ParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Positions in the list: 0 "항상 적용" (254), 1 "사용 안함" (253), 2 schedule 21, 3 schedule 22.
    struct Case {
        std::array<int, 4> bound; // positions the four combos hold
        int row;
        int choice;
        bool accepted;
    };
    const Case cases[] = {
        {{2, 1, 1, 3}, 1, 1, true},  // "사용 안함" always
        {{2, 1, 1, 3}, 1, 0, false}, // "항상 적용" while others hold schedules
        {{1, 1, 1, 1}, 0, 0, true},  // "항상 적용" while all others are unused
        {{0, 1, 1, 1}, 1, 2, false}, // a schedule while another mode is "항상 적용"
        {{2, 1, 1, 1}, 1, 2, false}, // two modes may not share a schedule
        {{2, 1, 1, 1}, 1, 3, true},
    };
    for (const Case& c : cases) {
        form.Controls().modeRows = c.bound;
        if (!c.accepted) {
            m_prompter.AnswerMessage(IDOK);
        }
        m_prompter.asked.clear();
        EXPECT_EQ(form.OnModeScheduleChanged(c.row, c.choice), c.accepted) << c.row << " " << c.choice;
        if (c.accepted) {
            EXPECT_EQ(form.Controls().modeRows[static_cast<size_t>(c.row)], c.choice);
            EXPECT_EQ(static_cast<int>(PageField(form.Form(), kModeSchedules + 4 * c.row)),
                      form.Schedules()[static_cast<size_t>(c.choice)].first);
        } else {
            EXPECT_EQ(m_prompter.Messages().value(0), LoadString(40215));
            EXPECT_EQ(form.Controls().modeRows, c.bound);
        }
    }
}

TEST_F(QL2ParamFormTest, IsoTextFollowsTheFirmware) {
    struct Case {
        const char* firmware;
        int iso;
        int text;
    };
    const Case cases[] = {{"1.08", 1, 245}, {"1.09", 1, 30002}, {"1.09", 0, 30003}};
    for (const Case& c : cases) {
        SetFirmware(5, c.firmware);
        std::vector<uint8_t> block = QL2ParamBlock(5);
        WriteBlockField(block.data(), kIso, 4, c.iso);
        SetBlock(m_sim, 5, 80, block);
        FindQL2Config(5)->bConfigLoaded.Clear();
        CQL2ParamForm form;
        ASSERT_EQ(form.Form().Refresh(), 1);
        EXPECT_EQ(form.Controls().isoText, LoadString(c.text)) << c.firmware << " " << c.iso;
    }
}

TEST_F(QL2ParamFormTest, MifareWordsOfTheMifareModelAndApplyToOthers) {
    Connect(6);
    CQL2ParamForm form;
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(Commands(m_sim, 6, {kQL2ParamMifareRead}).size(), 1u);
    EXPECT_EQ(form.Controls().templateOnCard, 1);
    EXPECT_EQ(form.Controls().mifareOff, 0);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1); // the Mifare flag is set: not read again
    EXPECT_TRUE(Commands(m_sim, 6, {kQL2ParamMifareRead}).empty());

    form.OnMifareOffChanged(1);
    form.OnTemplateOnCardChanged(0);
    std::vector<uint8_t> expected = HeldMifare(6);
    WriteBlockField(expected.data(), 4, 4, 1);
    WriteBlockField(expected.data(), 8, 4, 1);
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(HeldMifare(6), expected);

    // Apply to others: the type-16 reader gets the block part only; its store holds the block as
    // written (or reads it again).
    Connect(5);
    ConfigStoreTestAccess::SetLoaded(FindQL2Config(5)->bConfigLoaded, 1);
    Connect(6);
    ChooseDevices({5});
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    EXPECT_EQ(BlockReads(5), 1u); // one attempt: the block read afresh, patched and written
    EXPECT_FALSE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    EXPECT_TRUE(Commands(m_sim, 5, {kQL2ParamMifareWrite}).empty());
    EXPECT_EQ(ReadBlockField(Held(5).data(), kModeSchedules, 4, true), 21);
    if (FindQL2Config(5)->bConfigLoaded) {
        EXPECT_TRUE(
            std::equal(FindQL2Config(5)->config.begin(), FindQL2Config(5)->config.end(), Held(5).begin()));
    }
    EXPECT_EQ(CurrentDeviceId(), 6u);

    // "다시 가져오기" reads the block and the Mifare words again.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(BlockReads(6), 1u);
    EXPECT_EQ(Commands(m_sim, 6, {kQL2ParamMifareRead}).size(), 1u);
}

// The Mifare words are a part of the page's read: a reader that refuses them is not read, and "적용"
// and "다른 장치에 적용" lay nothing over its Mifare configuration (or its block) with 4511 on the
// page, until a read succeeds.
TEST_F(QL2ParamFormTest, ARefusedMifareReadRefusesEveryWrite) {
    Connect(6);
    const std::vector<uint8_t> mifare = HeldMifare(6);
    const std::vector<uint8_t> block = Held(6);
    CQL2ParamForm form;
    portavia::sim::Faults faults;
    faults.replyCodeFor[kQL2ParamMifareRead] = 100;
    m_sim.setFaults(faults);
    EXPECT_EQ(form.Form().Refresh(), 0);
    m_sim.setFaults({});
    EXPECT_TRUE(form.Form().ReadFailed());
    EXPECT_EQ(form.Form().StatusLine(), QString::asprintf(LoadString(4511).toUtf8().constData(), 6u));
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApply(), 0);
    ChooseDevices({5});
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    EXPECT_TRUE(Commands(m_sim, 6, {kCmdWriteConfig, kQL2ParamMifareWrite}).empty());
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig, kQL2ParamMifareWrite}).empty());
    EXPECT_EQ(HeldMifare(6), mifare);
    EXPECT_EQ(Held(6), block);

    // Read whole, "적용" with no edit gives the reader back what it holds.
    ASSERT_EQ(form.Form().Refresh(), 1);
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(HeldMifare(6), mifare);
}

// Read whole, then the Mifare words come cut short when read again for "적용": nothing is written
// over them (their missing words would go as zeros), and the write fails.
TEST_F(QL2ParamFormTest, MifareWordsReadShortForTheWriteAreNotWrittenBack) {
    Connect(6);
    const std::vector<uint8_t> mifare = HeldMifare(6);
    CQL2ParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.with(6, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configurationReplySize = 100;
    });
    m_prompter.AnswerMessage(IDABORT);
    m_status.ids.clear();
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 4509) == m_status.ids.end());
    EXPECT_EQ(HeldMifare(6), mifare);
}

// An ignored failure wrote nothing of what failed: "적용" ends with 4512, and the page keeps the edit.
TEST_F(QL2ParamFormTest, IgnoredWriteFailureIsNoSuccess) {
    struct Case {
        const char* name;
        uint32_t reader;
        bool refuseMifare; // else the block
    };
    const Case cases[] = {{"block of a type-16 reader", 5, false},
                          {"Mifare words of a type-17 reader", 6, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connect(c.reader);
        CQL2ParamForm form;
        ASSERT_EQ(form.Form().Refresh(), 1);
        form.OnFingerprintOptionChanged(0, 1); // security level "안전"
        portavia::sim::Faults faults;
        if (c.refuseMifare) {
            faults.replyCodeFor[kQL2ParamMifareWrite] = 100;
        } else {
            RefuseWrite(m_sim, c.reader, 80);
        }
        m_sim.setFaults(faults);
        m_prompter.AnswerMessage(IDIGNORE);
        m_status.ids.clear();
        EXPECT_EQ(form.Form().OnApply(), 0);
        EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 4509) == m_status.ids.end());
        EXPECT_EQ(PageField(form.Form(), kLevel), 1u);
        m_sim.setFaults({});
    }
}

TEST_F(QL2ParamFormTest, DefaultsStayInThePageUntilApply) {
    Connect(6);
    CQL2ParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_TRUE(Commands(m_sim, 6, {kCmdWriteConfig, kQL2ParamMifareWrite}).empty());
    const QL2ParamControls& c = form.Controls();
    EXPECT_EQ(c.modeRows, (std::array<int, 4>{0, 1, 1, 1}));
    EXPECT_EQ(c.dual, (std::array<int, 4>{}));
    EXPECT_EQ(c.optionRows[2], 9); // 10 s input time
    EXPECT_EQ(c.optionRows[3], 3); // 3 s time limit
    EXPECT_EQ(c.optionRows[4], 0); // the fake-finger check keeps its value
    EXPECT_EQ(c.mifareOff, 0);
    EXPECT_EQ(c.templateOnCard, 0);
    EXPECT_EQ(PageField(form.Form(), kModeSchedules), 254u);
    EXPECT_EQ(PageField(form.Form(), kModeSchedules + 12), 253u);
    EXPECT_EQ(ReadBlockField(form.MifareCopy(), 8, 4, true), 1);
    // The store keeps what the reader holds.
    EXPECT_EQ(std::vector<uint8_t>(FindQL2Config(6)->config.begin(), FindQL2Config(6)->config.end()),
              Held(6));
}

TEST_F(QL2ParamFormTest, ClockShowsTheReadersFieldsAndSyncSendsThePcTime) {
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    tzset();
    CQL2ParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // A summer date comes back with the fields it was set with: no daylight-saving hour.
    form.Controls().date = QDate(2026, 7, 1);
    form.Controls().time = QTime(12, 34, 56);
    ASSERT_EQ(form.OnSetTime(), 1);
    form.Controls().date = QDate();
    ASSERT_EQ(form.OnGetTime(), 1);
    EXPECT_EQ(form.Controls().date, QDate(2026, 7, 1));
    EXPECT_LE(std::abs(form.Controls().time.secsTo(QTime(12, 34, 56))), 2);

    // With the sync box ticked the reader gets the PC's time, not the pickers'.
    SetClock([] { return QDateTime(QDate(2026, 3, 9), QTime(8, 0, 0)); });
    form.OnSyncToPcChanged(1);
    form.Controls().date = QDate(2020, 1, 1);
    ASSERT_EQ(form.OnSetTime(), 1);
    ASSERT_EQ(form.OnGetTime(), 1);
    EXPECT_EQ(form.Controls().date, QDate(2026, 3, 9));
    EXPECT_LE(std::abs(form.Controls().time.secsTo(QTime(8, 0, 0))), 2);
    // Without the manage right the reader's clock is not set.
    theApp.m_nManageAuthority = 128;
    m_sim.clearFrames();
    EXPECT_EQ(form.OnSetTime(), 0);
    EXPECT_TRUE(m_sim.frames().empty());
    SetClock(nullptr);
    if (oldTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", oldTz);
    }
    tzset();
}

} // namespace
