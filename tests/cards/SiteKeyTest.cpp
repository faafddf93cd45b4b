// Site keys: the key-text rule, and the Mifare key change over simulated terminals.
#include "cards/CardSettings.h"
#include "cards/SiteKeyDevices.h"
#include "tests/devconfig/DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

TEST(SiteKeyText, TheKeyRule) {
    struct Case {
        const char* text;
        bool valid;
        uint64_t value;
    };
    // Whole decimal digits, blanks around them aside: a text that is not a number is no key (before,
    // its missing digits made it key 0).
    const Case cases[] = {
        {"", true, 0xFFFFFFFFFFFFull}, // empty: the transport key
        {"281474976710655", true, 0xFFFFFFFFFFFFull},
        {"281474976710656", false, 0},
        {"-1", false, 0},
        {"-0", false, 0},
        {"+42", false, 0},
        {"abc", false, 0},
        {"otherkey", false, 0},
        {"123abc", false, 0},
        {"1 2", false, 0},
        {"   ", false, 0},
        {"99999999999999999999999", false, 0},
        {"00123", true, 123},
        {"0000000000000000000042", true, 42},
        {" \t42 ", true, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(c.valid, CheckSiteKeyField(text));
        if (c.valid) {
            EXPECT_EQ(SiteKeyFromValue(c.value), SiteKeyFromText(text));
            EXPECT_EQ(text, text.trimmed()) << "the field keeps its digits alone";
        }
    }
    EXPECT_EQ((SiteKey{0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB}),
              SiteKeyFromText(QStringLiteral("188897262065272")));

    // A confirmation is compared as text: 00123 does not confirm 123.
    QString key = QStringLiteral("123");
    QString confirmation = QStringLiteral("00123");
    const SiteKeyCheck check =
        CheckKeyAndConfirmation(key, confirmation, SiteKeyField::New, SiteKeyField::Confirmation);
    EXPECT_EQ(SiteKeyField::Confirmation, check.field);
    EXPECT_EQ(kSiteKeyMismatchId, check.messageId);
    // Blanks around a key do not make its confirmation differ.
    key = QStringLiteral(" 123");
    confirmation = QStringLiteral("123 ");
    EXPECT_TRUE(
        CheckKeyAndConfirmation(key, confirmation, SiteKeyField::New, SiteKeyField::Confirmation).ok());
}

class MifareSiteKeyTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        for (uint32_t id : {1u, 2u, 3u}) {
            Add(id, m_port, kFamilyTalonis, 8);
            Connected(m_sim, m_port, id, "TQM-100");
            std::vector<uint8_t> config(128, 0);
            config[0] = uint8_t(0x40 + id);
            config[16] = 7; // an old use-secondary word
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                t.state<portavia::sim::MifareStore>().configuration = config;
            });
        }
    }
    portavia::sim::MifareStore Mifare(uint32_t id) {
        return m_sim.with(
            id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::MifareStore>(); });
    }
    // Terminal `id` refuses every Mifare configuration write; the others store it.
    void RefuseMifareConfigOf(uint32_t id) {
        m_sim.setHandler(176, [id](portavia::sim::CommandContext& ctx) {
            if (ctx.terminal().id() == id) {
                ctx.reply(105);
                return;
            }
            ctx.reply(0);
            if (auto data = ctx.receive(2000)) {
                ctx.terminal().state<portavia::sim::MifareStore>().configuration = data->data;
                ctx.reply(0);
            }
        });
    }
    static std::array<uint8_t, 6> KeyAt(const portavia::sim::MifareStore& m, int slot) {
        std::array<uint8_t, 6> key{};
        std::copy_n(m.keys.begin() + 6 * slot, 6, key.begin());
        return key;
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(MifareSiteKeyTest, StopsAtTheFailingDeviceAndPutsTheRememberedOneBack) {
    RefuseMifareConfigOf(2);
    ASSERT_EQ(kConnectOk, ConnectInSession(g_DeviceMap.Lookup(1)));
    CMifareSiteKeyLogic logic;
    QStringList results;
    logic.hooks.showResults = [&](const QString& text) { results << text; };
    logic.m_strCurrent = QString();
    logic.m_strNew = logic.m_strConfirm = QStringLiteral("4660");
    logic.m_bUseSecondary = true;
    logic.m_strSecondary = logic.m_strSecondaryConfirm = QStringLiteral("22136");

    EXPECT_FALSE(logic.OnOK());
    const SiteKey transport{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const SiteKey primary{0x34, 0x12, 0, 0, 0, 0};
    const SiteKey secondary{0x78, 0x56, 0, 0, 0, 0};
    for (uint32_t id : {1u, 2u}) {
        SCOPED_TRACE(id);
        const auto m = Mifare(id);
        EXPECT_EQ(transport, KeyAt(m, 0));
        EXPECT_EQ(primary, KeyAt(m, 1));
        EXPECT_EQ(secondary, KeyAt(m, 2));
    }
    EXPECT_EQ(1u, ConfigWord(Mifare(1).configuration.data(), kConfigUseSecondary));
    EXPECT_EQ(0x41, Mifare(1).configuration[0]);
    EXPECT_EQ(7u, ConfigWord(Mifare(2).configuration.data(), kConfigUseSecondary));
    EXPECT_EQ(SiteKey{}, KeyAt(Mifare(3), 1));
    EXPECT_EQ(1u, InSession([] { return theApp.m_Connection->nDeviceID; }));
    ASSERT_EQ(3, int(logic.Results().size()));
    EXPECT_EQ(TargetLine::Written, logic.Results()[0].kind);
    EXPECT_EQ(TargetLine::Aborted, logic.Results()[1].kind);
    EXPECT_FALSE(logic.Results()[1].detail.isEmpty()); // the SDK's text
    EXPECT_EQ(TargetLine::NotVisited, logic.Results()[2].kind);
    EXPECT_EQ(1, results.size());
}

TEST_F(MifareSiteKeyTest, WithoutTheSecondaryKeyTheDevicesGetKeyZeroAndWordZero) {
    CMifareSiteKeyLogic logic;
    logic.m_strCurrent = QStringLiteral("1");
    logic.m_strNew = logic.m_strConfirm = QStringLiteral("2");
    logic.m_strSecondary = QStringLiteral("not checked");
    EXPECT_TRUE(logic.OnOK());
    for (uint32_t id : {1u, 2u, 3u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SiteKey{}, KeyAt(Mifare(id), 2));
        EXPECT_EQ((SiteKey{2, 0, 0, 0, 0, 0}), KeyAt(Mifare(id), 1));
        EXPECT_EQ(0u, ConfigWord(Mifare(id).configuration.data(), kConfigUseSecondary));
    }
}

// Every run says how it ended: the per-device lines and how many took the keys, or, without a
// terminal or Quillet Plus reader, box 2559.
TEST_F(MifareSiteKeyTest, TheRunSaysHowManyTookTheKeysOrThatThereWasNoDevice) {
    CMifareSiteKeyLogic logic;
    QStringList results;
    logic.hooks.showResults = [&](const QString& text) { results << text; };
    logic.m_strNew = logic.m_strConfirm = QStringLiteral("4660");
    EXPECT_TRUE(logic.OnOK());
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0].count(LoadString(4509)), 3) << results[0].toStdString(); // "쓰기 성공"
    EXPECT_TRUE(results[0].endsWith(CommandCount(48918, 3, 3))) << results[0].toStdString();
    EXPECT_EQ(LastCommandOutcome(), CommandCount(48918, 3, 3));

    for (uint32_t id : {1u, 2u, 3u}) {
        ASSERT_EQ(UnregisterDeviceRecord(g_DeviceMap.Lookup(int(id))), 1);
    }
    ASSERT_EQ(g_DeviceMap.GetCount(), 0);
    m_prompter.AnswerMessage(IDOK);
    EXPECT_TRUE(logic.OnOK());
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2559)});
    EXPECT_EQ(results.size(), 1);
}

// The terminals and Quillet Plus readers the run passes over are named, each with why: a model
// without Mifare (terminal or reader), or a model never read (the type is the one the search gave).
// The count says how many Mifare devices took the keys and how many devices were passed over; with
// none of them Mifare the run still names them rather than saying there was no device.
TEST_F(MifareSiteKeyTest, TheRunNamesEachDevicePassedOverAndWhy) {
    g_DeviceMap.Lookup(2)->nDeviceType = 7; // its model text was read: no Mifare
    Add(4, m_port, kFamilyTalonis, 7);      // added by the search, never connected
    m_sim.addTerminal(5, 16);
    ASSERT_EQ(kConnectOk, ConnectInSession(Add(5, m_port, kFamilyQL2Reader, 16)));
    Add(6, m_port, kFamilyModuleReader, 2); // another run's kind: not named
    CMifareSiteKeyLogic logic;
    QStringList results;
    logic.hooks.showResults = [&](const QString& text) { results << text; };
    logic.m_strNew = logic.m_strConfirm = QStringLiteral("4660");
    EXPECT_TRUE(logic.OnOK());
    ASSERT_EQ(results.size(), 1);
    const auto line = [](uint32_t id, const QString& outcome) {
        return QString::asprintf(LoadString(40204).toUtf8().constData(), id, outcome.toUtf8().constData());
    };
    const auto skipped = [](int reasonId) { return LoadString(47101) + " (" + LoadString(reasonId) + ")"; };
    const QString count =
        QStringLiteral("사이트키 설정(Mifare): Mifare 장치 2대 중 2대 완료, 건너뛴 장치 3대");
    EXPECT_EQ(results[0], line(1, LoadString(4509)) + line(3, LoadString(4509)) + line(2, skipped(48981)) +
                              line(4, skipped(48983)) + line(5, skipped(48982)) + count);
    EXPECT_EQ(LastCommandOutcome(), count);

    for (uint32_t id : {1u, 3u}) {
        g_DeviceMap.Lookup(int(id))->nDeviceType = 7;
    }
    EXPECT_TRUE(logic.OnOK());
    ASSERT_EQ(results.size(), 2);
    EXPECT_TRUE(results[1].endsWith(QStringLiteral("Mifare 장치 0대 중 0대 완료, 건너뛴 장치 5대")))
        << results[1].toStdString();
    EXPECT_TRUE(m_prompter.Messages().isEmpty());
}

TEST_F(MifareSiteKeyTest, BadFieldsStopBeforeAnyDevice) {
    CMifareSiteKeyLogic logic;
    logic.m_strCurrent = QStringLiteral("-5");
    EXPECT_EQ(SiteKeyField::Current, logic.Check().field);
    logic.m_strCurrent = QString();
    logic.m_strNew = QStringLiteral("5");
    logic.m_strConfirm = QStringLiteral("6");
    EXPECT_FALSE(logic.OnOK());
    EXPECT_EQ((std::vector<int>{2068, 2069}), m_status.ids);
    EXPECT_EQ(TransportKeyText(), logic.m_strCurrent);
    EXPECT_EQ(SiteKey{}, KeyAt(Mifare(1), 1));
}

} // namespace
