// The access controller view's logic and its relay and switch forms against the simulated
// controller: the request lists of a read and a write worked out from the call tables, the rate
// step, failures, "apply to other devices" and the rights.
#include "devconfig/QlacInfo.h"

#include "DevConfigTestSupport.h"
#include "core/StringTable.h"
#include "module/QlacSim.h"
#include "tests/common/SessionHelpers.h"

#include <functional>

using namespace devconfigtest;

namespace {

using portavia::sim::QlacRequest;
using portavia::sim::QlacSim;

// One request as (command, param, size, data, flag).
using QlacWire = std::tuple<int, uint32_t, uint32_t, uint32_t, int>;

std::vector<QlacWire> QlacWires(const std::vector<QlacRequest>& requests, size_t from) {
    std::vector<QlacWire> wires;
    for (size_t i = from; i < requests.size(); ++i) {
        const QlacRequest& r = requests[i];
        wires.emplace_back(r.command, r.param, r.size, r.data, r.flag);
    }
    return wires;
}

// The requests of the setting calls, from the SDK's call tables.
QlacWire GetAlarmOn(uint32_t number, uint32_t relay, int group) {
    return {1, 0x101, number, relay, group};
}
QlacWire GetAlarmOff(uint32_t relay) {
    return {1, 1, 0, relay, 1};
}
QlacWire GetSetting(uint32_t setting, uint32_t index) {
    return {1, setting, 0, index, 0};
}
QlacWire SetAlarmOn(uint32_t on, uint32_t off, uint32_t repeat, uint32_t number, uint32_t relay, int group) {
    return {2, on << 8 | 1, off << 8 | 1, repeat << 16 | number << 8 | relay, group};
}
QlacWire SetAlarmOff(uint32_t first, uint32_t second, uint32_t relay) {
    return {2, 1, 0, first << 16 | second << 8 | relay, 0};
}

// Keeps the texts of the status pop-up too.
class QlacStatusTexts : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int) override { texts << text; }
    QStringList texts;
};

class QlacFormsTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        SetMainFrameSink(&m_texts);
        m_sim->With([](auto& s, auto&) {
            s.relayCount = 5;
            s.baud = 115200;
            return 0;
        });
        g_SelectedNodeKind = 2;
        AddController(30, m_sim->Port());
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(30)), kConnectOk);
    }

    CDeviceRecord* AddController(uint32_t id, int port) {
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.nProtocol = kFamilyQLACon;
        record.nDeviceType = 6;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strBaudrate = QStringLiteral("115200");
        record.bNew = 1;
        EXPECT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(int(id));
    }
    size_t Mark() { return m_sim->Requests().size(); }
    std::vector<QlacWire> Since(size_t mark) { return QlacWires(m_sim->Requests(), mark); }
    QString Sent(int id, uint32_t device) {
        return QString::asprintf(LoadString(id).toUtf8().constData(), unsigned(device));
    }

    std::unique_ptr<QlacSim> m_sim = QlacSim::Create();
    QlacStatusTexts m_texts;
    CQlacInfoLogic m_view;
};

TEST_F(QlacFormsTest, AColdRefreshReadsEverythingOnceInOneDoorMode) {
    m_sim->With([](auto& s, auto&) {
        s.opmode = 0;
        s.baud = 4800; // a rate the list does not hold
        s.unlock[1] = 3000;
        s.switches[10] = {6, 2, 500};   // function, contact, minimum time
        s.status[6] = {1, 1500, 60000}; // contact, held-open, relock
        s.alarmOff[1] = 0x04;
        s.alarmOff[2] = 0x01;
        return 0;
    });
    g_QLAConConfigCache.FindById(30)->bOpModeLoaded.Clear(); // the connection read the mode: a cold cache
    const size_t mark = Mark();
    m_view.Refresh();

    std::vector<QlacWire> expected = {{3, 0, 0, 0, 0}, {6, 0, 0, 0, 0}, GetSetting(4, 1)};
    for (uint32_t relay = 3; relay <= 5; ++relay) {
        for (uint32_t number = 1; number <= 8; ++number) {
            expected.push_back(GetAlarmOn(number, relay, 0));
        }
        for (uint32_t number = 1; number <= 7; ++number) {
            expected.push_back(GetAlarmOn(number, relay, 1));
        }
        expected.push_back(GetAlarmOn(8, relay, 1)); // the event the page does not list, kept as read
        expected.push_back(GetAlarmOff(relay));
    }
    for (auto [setting, index] : {std::pair{5u, 6u}, {2u, 10u}, {3u, 8u}, {2u, 11u}, {2u, 12u}, {2u, 13u}}) {
        expected.push_back(GetSetting(setting, index));
    }
    EXPECT_EQ(Since(mark), expected);

    const CQLAConConfig* config = m_view.Config();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->bOpModeLoaded + config->bRelayLoaded + config->bSwitchLoaded, 3);
    EXPECT_EQ(m_view.Shown().rateIndex, -1) << "4800 is kept as read, outside the list";
    EXPECT_EQ(m_view.Shown().rate, 4800);
    const QlacRelaySettings relay = CachedRelaySettings(*config);
    EXPECT_EQ(relay.doorTime[0], 3000);
    EXPECT_EQ(relay.alarm[0][3].stop, 1); // bit 2 of the first byte
    EXPECT_EQ(relay.alarm[0][9].stop, 1); // bit 0 of the second byte
    EXPECT_EQ(relay.alarm[0][1].stop, 0);
    const QlacSwitchSettings switches = CachedSwitchSettings(*config);
    EXPECT_EQ(switches.general[0].function, 6);
    EXPECT_EQ(switches.general[0].contact, 2);
    EXPECT_EQ(switches.general[0].minTime, 500);
    EXPECT_EQ(switches.status[0].relockTime, 60000);
    EXPECT_EQ(switches.status[0].heldOpenTime, 1500);
    EXPECT_TRUE(m_view.Shown().applyEnabled && m_view.Shown().reloadEnabled);

    // The next selection takes everything from the cache; "다시 가져오기" reads it all again.
    const size_t again = Mark();
    m_view.Refresh();
    EXPECT_TRUE(Since(again).empty());
    m_view.OnReload();
    EXPECT_EQ(Since(again).size(), expected.size());
}

TEST_F(QlacFormsTest, ATimeOutOfItsRangeIsRefusedNamingTheEditAndTheCacheKeepsItsValue) {
    m_sim->With([](auto& s, auto&) {
        s.opmode = 0;
        s.unlock[1] = 3000;
        s.status[6] = {1, 1500, 60000};
        s.switches[10] = {6, 2, 500};
        return 0;
    });
    m_view.Refresh();
    CQlacRelayForm& relay = m_view.Relay();
    CQlacSwitchForm& switches = m_view.Switch();
    ASSERT_TRUE(relay.Refresh(m_view.Context()));
    ASSERT_TRUE(switches.Refresh(m_view.Context()));
    relay.ChooseRelay(2); // an alarm relay with a ticked event: its three edits take values
    relay.ChooseEvent(3);
    relay.SetEventEnabled(true);
    ASSERT_TRUE(relay.SetOnTime(QStringLiteral("100")));

    const QString range =
        QStringLiteral("은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이의 숫자를 입력하십시오.");
    struct Case {
        QString message;
        std::function<bool()> type; // chooses the relay or switch, types the text
    };
    // Each once kept the old value in silence while the edit showed what was typed.
    const Case cases[] = {
        {QStringLiteral("문열림 지속시간: 70000") + range,
         [&] { return relay.ChooseRelay(0), relay.SetDoorTime(QStringLiteral("70000")); }},
        {QStringLiteral("문열림 지속시간: 30a") + range,
         [&] { return relay.ChooseRelay(0), relay.SetDoorTime(QStringLiteral("30a")); }},
        {QStringLiteral("켜짐시간: 65536") + range,
         [&] {
             return relay.ChooseRelay(2), relay.ChooseEvent(3), relay.SetOnTime(QStringLiteral("65536"));
         }},
        {QStringLiteral("꺼짐시간: -1") + range, [&] { return relay.SetOffTime(QStringLiteral("-1")); }},
        {QStringLiteral("반복횟수: 99999") + range, [&] { return relay.SetRepeat(QStringLiteral("99999")); }},
        {QStringLiteral("자동잠김시간: 65536") + range,
         [&] { return switches.ChooseSwitch(0), switches.SetRelockTime(QStringLiteral("65536")); }},
        {QStringLiteral("장시간 문열림 시간: 1x") + range,
         [&] { return switches.SetHeldOpenTime(QStringLiteral("1x")); }},
        {QStringLiteral("최소입력시간: 100000") + range,
         [&] { return switches.ChooseSwitch(2), switches.SetExitMinTime(QStringLiteral("100000")); }},
        {QStringLiteral("최소입력시간: 70000") + range,
         [&] { return switches.ChooseSwitch(1), switches.SetGeneralMinTime(QStringLiteral("70000")); }},
    };
    const CQLAConConfig* config = m_view.Config();
    ASSERT_NE(config, nullptr);
    const CQLAConConfig before = *config;
    const size_t mark = Mark();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        m_prompter.AnswerMessage(IDOK);
        EXPECT_FALSE(c.type());
        EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1), c.message);
    }
    EXPECT_TRUE(m_prompter.Exhausted());
    EXPECT_TRUE(Since(mark).empty()) << "nothing reaches the controller";
    // The page keeps every value; the cache holds what the controller holds, edits never.
    const QlacRelaySettings r = relay.Working();
    const QlacSwitchSettings s = switches.Working();
    EXPECT_TRUE(config->relay == before.relay && config->switches == before.switches)
        << "the cache keeps every value";
    EXPECT_EQ(r.doorTime[0], 3000);
    EXPECT_EQ(r.alarm[1][3].onTime, 100);
    EXPECT_EQ(s.status[0].relockTime, 60000);
    EXPECT_EQ(s.status[0].heldOpenTime, 1500);
    EXPECT_EQ(s.general[0].minTime, 500);
}

TEST_F(QlacFormsTest, ApplyInTwoDoorModeSendsTheGoldenList) {
    m_view.Refresh();
    m_view.OnModeChanged(1); // the page's choice: nothing sent, the cache keeps the controller's mode
    EXPECT_EQ(m_view.Shown().mode, 1);
    EXPECT_EQ(m_view.Config()->nOpMode, 0);
    CQlacRelayForm& relay = m_view.Relay();
    ASSERT_TRUE(relay.Refresh(m_view.Context()));
    relay.ChooseRelay(1);
    ASSERT_TRUE(relay.SetDoorTime(QStringLiteral("4000")));
    relay.ChooseRelay(2); // alarm relay 1, controller relay 4
    relay.ChooseEvent(3);
    relay.SetEventEnabled(true);
    ASSERT_TRUE(relay.SetOnTime(QStringLiteral("100")));
    ASSERT_TRUE(relay.SetOffTime(QStringLiteral("200")));
    ASSERT_TRUE(relay.SetRepeat(QStringLiteral("3")));
    relay.ChooseEvent(5);
    relay.SetEventEnabled(true);
    relay.SetEventEnabled(false);     // unticked again: no entry for it
    ASSERT_TRUE(relay.MoveToStop(9)); // "1번 문 강제열림"
    CQlacSwitchForm& switches = m_view.Switch();
    ASSERT_TRUE(switches.Refresh(m_view.Context()));
    switches.ChooseSwitch(4); // general switch 3, switch 12
    switches.SetFunctionPosition(5);
    ASSERT_TRUE(switches.SetGeneralMinTime(QStringLiteral("700")));
    switches.ChooseSwitch(5); // general switch 4: "기능 해제"
    switches.SetFunctionPosition(0);

    // Door 2, switches 7 and 9 were never read in one-door mode: the write reads them from the
    // controller once its mode is set, and they keep its values where not edited.
    m_sim->With([](auto& s, auto&) {
        s.status[7] = {1, 2500, 7000};
        s.rte[9] = {1, 700};
        return 0;
    });
    QlacRelaySettings r = relay.Working();
    QlacSwitchSettings s = switches.Working();
    s.status[1] = {7000, 1, {}, 2500};
    s.exit[1] = {700, 1, {}};
    const size_t mark = Mark();
    EXPECT_EQ(m_view.OnApply(), 1);
    std::vector<QlacWire> sent = Since(mark);
    const auto firstRead =
        std::find_if(sent.begin(), sent.end(), [](const QlacWire& w) { return std::get<0>(w) == 1; });
    EXPECT_EQ(firstRead - sent.begin(), 1) << "the two-door parts are read right after the mode is set";
    std::erase_if(sent, [](const QlacWire& w) { return std::get<0>(w) == 1; }); // the reads
    const std::vector<QlacWire> expected = {
        {3, 1, 0, 0, 1},
        {2, uint32_t(r.doorTime[0]) << 8 | 4, 0, 1, 0},
        {2, 4000u << 8 | 4, 0, 2, 0},
        SetAlarmOn(0, 0, 0, 0, 4, 0),
        SetAlarmOn(0, 0, 0, 0, 4, 1),
        SetAlarmOn(100, 200, 3, 3, 4, 0),
        SetAlarmOff(0x00, 0x01, 4),
        SetAlarmOn(0, 0, 0, 0, 5, 0),
        SetAlarmOn(0, 0, 0, 0, 5, 1),
        SetAlarmOff(r.alarm[2][0].stop, 0, 5) /* nothing stops alarm relay 2 */,
        {2, uint32_t(s.status[0].relockTime) << 8 | 5, s.status[0].contact,
         uint32_t(s.status[0].heldOpenTime) << 8 | 6, 0},
        {2, uint32_t(s.status[1].relockTime) << 8 | 5, s.status[1].contact,
         uint32_t(s.status[1].heldOpenTime) << 8 | 7, 0},
        {2, uint32_t(s.exit[0].minTime) << 8 | 3, s.exit[0].contact, 8, 0},
        {2, uint32_t(s.exit[1].minTime) << 8 | 3, s.exit[1].contact, 9, 0},
        {2, 700u << 8 | 2, 6u << 8 | s.general[2].contact, 12, 0},
    };
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(m_texts.ids.back(), 4509);
    EXPECT_EQ(m_view.Config()->nOpMode, 1) << "the mode the controller confirmed";
    EXPECT_EQ(m_view.Config()->bOpModeLoaded, 1);
}

TEST_F(QlacFormsTest, ReleasingASwitchsFunctionIsRefusedRatherThanReportedAsWritten) {
    m_sim->With([](auto& s, auto&) {
        s.switches[12] = {6, 2, 700}; // function, contact, minimum time
        return 0;
    });
    m_view.Refresh();
    CQlacSwitchForm& switches = m_view.Switch();
    ASSERT_TRUE(switches.Refresh(m_view.Context()));
    switches.ChooseSwitch(4); // general switch 3, switch 12
    ASSERT_EQ(switches.Working().general[2].function, 6);
    m_prompter.AnswerMessage(IDOK);
    switches.SetFunctionPosition(0); // "기능 해제", which is never sent
    EXPECT_EQ(m_prompter.Messages().value(0), LoadString(49810));
    EXPECT_EQ(switches.Working().general[2].function, 6);
    EXPECT_EQ(CachedSwitchSettings(*m_view.Config()).general[2].function, 6)
        << "the cache would say 0 while the controller keeps 6";
    // "적용" writes what the controller will hold: function 6 of switch 12.
    const size_t mark = Mark();
    EXPECT_EQ(m_view.OnApply(), 1);
    const std::vector<QlacWire> sent = Since(mark);
    EXPECT_NE(std::find(sent.begin(), sent.end(), QlacWire{2, 700u << 8 | 2, 6u << 8 | 2, 12, 0}),
              sent.end());
}

TEST_F(QlacFormsTest, TheRateIsStoredAndTheLinkReopenedBeforeTheSwitchesAndARefusalIsReported) {
    m_view.Refresh();
    m_view.OnRateChosen(2);
    const size_t mark = Mark();
    EXPECT_EQ(m_view.OnApply(), 1);
    const auto wires = Since(mark);
    size_t rateAt = wires.size(), firstSwitch = wires.size();
    for (size_t i = 0; i < wires.size(); ++i) {
        const auto& [command, param, size, data, flag] = wires[i];
        if (command == 6 && param == 38400 && flag == 1) {
            rateAt = std::min(rateAt, i);
        }
        if (command == 2 && (param & 0xFF) == 5 && firstSwitch == wires.size()) {
            firstSwitch = i;
        }
    }
    EXPECT_LT(rateAt, firstSwitch);
    EXPECT_EQ(m_view.Config()->nBaudRate, 38400);
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strBaudrate FROM tb_localdevice WHERE nDeviceID=30"), "38400");
    InSession([&] { EXPECT_EQ(theApp.m_Connection->BaudText(), QStringLiteral("38400")); });

    // A controller that refuses the rate: the settings go out, then 4512.
    m_sim->With([](auto&, auto& faults) {
        faults.replyFlagFor[6] = 0x75;
        return 0;
    });
    m_view.OnRateChosen(3);
    EXPECT_EQ(m_view.OnApply(), 0);
    EXPECT_EQ(m_texts.texts.last(), Sent(4512, 30));
    EXPECT_EQ(m_view.Config()->nBaudRate, 38400);
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strBaudrate FROM tb_localdevice WHERE nDeviceID=30"), "38400");
}

TEST_F(QlacFormsTest, AControllerFallingSilentKeepsTheEarlierSettingsAndTheEdits) {
    m_view.Refresh();
    m_view.OnModeChanged(1);
    m_view.Relay().SetContext(m_view.Context());
    m_view.Relay().ChooseRelay(0);
    ASSERT_TRUE(m_view.Relay().SetDoorTime(QStringLiteral("2500")));
    // The mode, the reads of the two-door parts never read in one-door mode (2 doors, alarm
    // relays 1 and 2 with 16 events and a stop list each, 6 switches) and door 1 reach it, then it
    // answers nothing more.
    constexpr int kTwoDoorReads = 2 + 2 * 17 + 6;
    m_sim->With([n = Mark()](auto&, auto& faults) {
        faults.silentAfter = int(n) + 2 + kTwoDoorReads;
        return 0;
    });
    EXPECT_EQ(m_view.OnApply(), 0);
    EXPECT_EQ(m_texts.texts.last(), Sent(4512, 30));
    m_sim->With([](auto& s, auto&) {
        EXPECT_EQ(s.opmode, 1);
        EXPECT_EQ(s.unlock[1], 2500u); // door 1's time
        return 0;
    });
    // The page keeps its edits; the cache holds the mode the controller confirmed and no longer
    // counts the relay part, written in part, as read.
    EXPECT_EQ(m_view.Relay().Working().doorTime[0], 2500);
    EXPECT_EQ(m_view.Shown().mode, 1);
    EXPECT_EQ(m_view.Config()->nOpMode, 1);
    EXPECT_EQ(m_view.Config()->bOpModeLoaded, 1);
    EXPECT_EQ(m_view.Config()->bRelayLoaded, 0);
}

TEST_F(QlacFormsTest, AFailedRelayReadEndsTheRefreshWith2173) {
    g_QLAConConfigCache.FindById(30)->bOpModeLoaded.Clear();
    // Mode, rate and door 1 answer; the first alarm read does not.
    m_sim->With([n = Mark()](auto&, auto& faults) {
        faults.silentAfter = int(n) + 3;
        return 0;
    });
    const size_t mark = Mark();
    m_view.Refresh();
    EXPECT_EQ(m_texts.ids.back(), 2173);
    EXPECT_TRUE(m_view.Shown().relayReadFailed);
    EXPECT_FALSE(m_view.Shown().applyEnabled);
    EXPECT_EQ(m_view.Config()->bRelayLoaded + m_view.Config()->bSwitchLoaded, 0);
    EXPECT_EQ(Since(mark).size(), 4u) << "no switch read after the failed relay read";
}

TEST_F(QlacFormsTest, ApplyToOthersListsEveryChosenDeviceAndCachesTheModeWritten) {
    auto second = QlacSim::Create();
    AddController(31, second->Port());
    AddController(32, 1); // nothing listens
    // A controller that takes the mode and then falls silent: reached, but its write fails.
    auto refusing = QlacSim::Create();
    ASSERT_EQ(ConnectInSession(AddController(33, refusing->Port())), kConnectOk);
    const int connectRequests = int(refusing->Requests().size());
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(30)), kConnectOk);
    refusing->With([connectRequests](auto&, auto& faults) {
        faults.silentAfter = 2 * connectRequests + 1;
        return 0;
    });
    Add(40, 1, kFamilyTalonis, 8);
    m_view.Refresh();
    m_view.OnModeChanged(1);
    m_view.OnRateChosen(0); // not sent to the others, not taken by the shown controller's record
    ChooseDevices({31, 32, 33, 40});
    EXPECT_EQ(m_view.OnApplyToOthers(), 0);
    ASSERT_EQ(m_results.size(), 1);
    const QString& text = m_results[0];
    EXPECT_EQ(text.count(QStringLiteral("ID:")), 4) << text.toStdString();
    EXPECT_TRUE(text.contains(LoadString(47101)));
    EXPECT_TRUE(text.contains(LoadString(47102)));
    // The refusing controller's line names the failure with the SDK's text.
    EXPECT_TRUE(text.contains(LoadString(69602) + QStringLiteral(" ("))) << text.toStdString();
    EXPECT_EQ(g_QLAConConfigCache.FindById(33)->bRelayLoaded, 0);
    second->With([](auto& s, auto&) {
        EXPECT_EQ(s.opmode, 1);
        EXPECT_EQ(s.baud, 115200) << "the sim's own rate: no rate step on other controllers";
        return 0;
    });
    const CQLAConConfig* target = g_QLAConConfigCache.FindById(31);
    EXPECT_EQ(target->nOpMode, 1);
    // The relay and switch parts it confirmed were taken as written over its line (which the
    // shown controller's connect has closed since: its page reads again); its rate was not written,
    // so its mode and rate are read again on its own page.
    EXPECT_NE(target->bRelayLoaded.Link().serial, 0u);
    EXPECT_NE(target->bSwitchLoaded.Link().serial, 0u);
    EXPECT_EQ(target->bOpModeLoaded, 0);
    EXPECT_EQ(g_DeviceMap.Lookup(30)->strBaudrate, QStringLiteral("115200"));
    InSession(
        [&] { EXPECT_EQ(theApp.m_Connection->nDeviceID, 30u) << "the shown controller is current again"; });
}

TEST(QlacFormRules, GroupsTitlesAndEdits) {
    struct RelayCase {
        int r, mode;
        CQlacRelayForm::Kind kind;
        int switched;
        const char* title;
    } relays[] = {
        {1, 0, CQlacRelayForm::Alarm, 3, "3번 경보 설정"},
        {1, 1, CQlacRelayForm::Door, 2, "2번 문 열림 설정"},
        {2, 1, CQlacRelayForm::Alarm, 4, "1번 경보 설정"},
        {3, 0, CQlacRelayForm::Alarm, 5, "2번 경보 설정"},
        {0, 0, CQlacRelayForm::Door, 1, "1번 문 열림 설정"},
    };
    for (const RelayCase& c : relays) {
        SCOPED_TRACE(c.r * 10 + c.mode);
        CQlacRelayForm form;
        form.SetContext({c.mode, nullptr});
        form.ChooseRelay(c.r);
        EXPECT_EQ(form.CurrentKind(), c.kind);
        EXPECT_EQ(CQlacRelayForm::SwitchedRelay(c.r, c.mode), c.switched);
        EXPECT_EQ(c.kind == CQlacRelayForm::Door ? form.DoorTitle() : form.AlarmTitle(),
                  QString::fromUtf8(c.title));
        EXPECT_EQ(c.kind == CQlacRelayForm::Door ? form.AlarmTitle() : form.DoorTitle(), LoadString(7412));
    }
    struct SwitchCase {
        int k, mode;
        CQlacSwitchForm::Kind kind;
        const char* title;
    } switches[] = {
        {1, 0, CQlacSwitchForm::General, "일반 스위치 설정"},
        {1, 1, CQlacSwitchForm::Status, "2번 문 상태 설정"},
        {3, 1, CQlacSwitchForm::Exit, "2번 문 나가기 버튼 설정"},
        {2, 0, CQlacSwitchForm::Exit, "1번 문 나가기 버튼 설정"},
    };
    for (const SwitchCase& c : switches) {
        SCOPED_TRACE(c.k * 10 + c.mode);
        CQlacSwitchForm form;
        form.SetContext({c.mode, nullptr});
        form.ChooseSwitch(c.k);
        EXPECT_EQ(form.CurrentKind(), c.kind);
        const QString title = c.kind == CQlacSwitchForm::Status ? form.StatusTitle()
                              : c.kind == CQlacSwitchForm::Exit ? form.ExitTitle()
                                                                : form.GeneralTitle();
        EXPECT_EQ(title, QString::fromUtf8(c.title));
    }

    // A stored code the one-door list lacks shows "기능 해제" and stays until a function is chosen.
    CQlacSwitchForm general;
    general.SetContext({0, nullptr});
    general.ChooseSwitch(4);
    general.Working().general[2].function = 2;
    EXPECT_EQ(general.FunctionPosition(), 0);
    EXPECT_EQ(general.Working().general[2].function, 2);
    general.SetContext({1, nullptr});
    EXPECT_EQ(general.FunctionPosition(), 2);
    EXPECT_FALSE(general.SetGeneralMinTime(QStringLiteral("65536"))); // the range message (console)
    EXPECT_TRUE(general.SetGeneralMinTime(QStringLiteral("65535")));

    // Unticking an event clears its values; ">>" without an event changes nothing.
    CQlacRelayForm relay;
    relay.SetContext({0, nullptr});
    relay.ChooseRelay(2);
    relay.ChooseEvent(4);
    relay.SetEventEnabled(true);
    relay.SetOnTime(QStringLiteral("10"));
    relay.SetOffTime(QStringLiteral("20"));
    relay.SetRepeat(QStringLiteral("2"));
    relay.SetEventEnabled(false);
    const QlacAlarmSlot& slot = relay.Working().alarm[1][4];
    EXPECT_EQ(slot.enabled + slot.onTime + slot.offTime + slot.repeat, 0);
    const auto before = relay.EventSlots(true);
    EXPECT_FALSE(relay.MoveToStop(0));
    EXPECT_EQ(relay.EventSlots(true), before);
}

TEST_F(QlacFormsTest, WritesAndRelaySwitchingNeedManageRight64) {
    struct Case {
        const char* name;
        int manage, view;
        bool allowed;
    } cases[] = {
        {"manage 64", 64, 0, true},
        {"view 128 only", 0, 128, false},
        {"other manage rights", 0x7FFFFFFF & ~64, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        theApp.m_nManageAuthority = c.manage;
        theApp.m_nViewAuthority = c.view;
        m_view.Refresh();
        EXPECT_EQ(m_view.Shown().applyEnabled, c.allowed);
        m_view.Relay().SetContext(m_view.Context());
        m_view.Relay().ChooseRelay(1);
        ChooseDevices({30});
        const size_t mark = Mark();
        m_view.OnApply();
        m_view.OnApplyToOthers();
        m_view.Relay().SetRelay(1);
        EXPECT_EQ(Since(mark).empty(), !c.allowed);
        m_sim->With([&](auto& s, auto&) {
            EXPECT_EQ(s.relays.count(3) == 1, c.allowed) << "one door: relay index 1 switches relay 3";
            s.relays.clear();
            return 0;
        });
    }
    theApp.m_nViewAuthority = 0;
}

} // namespace
