// The access controller page writes what the controller holds now with only the user's edits laid
// over it: the cache holds what was read over the controller's line (or what a confirmed write sent),
// never a choice the page did not apply. Each row drives the page against simulated controllers as a
// user would (the connects do their own reads as the program does them) and compares what the
// controller holds afterwards, value by value, with what it should hold. Each fault row has a control
// row without the step that made the page write other values.
#include "devconfig/QlacInfo.h"

#include "DevConfigTestSupport.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "frame/DeviceOps.h"
#include "module/QlacSim.h"
#include "tests/common/SessionHelpers.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

using namespace devconfigtest;

namespace {

using portavia::sim::QlacSim;
using portavia::sim::QlacState;

constexpr uint32_t kShown = 30; // the controller whose page is used
constexpr uint32_t kOther = 31; // another controller, on a line of its own
constexpr uint32_t kThird = 32;

template <class Map, class Key> auto ValueOr(const Map& map, const Key& key) {
    const auto found = map.find(key);
    return found != map.end() ? found->second : typename Map::mapped_type{};
}

// Every setting a controller answers for, as it answers the reads: mode and rate, both doors,
// switches 6..13, and for alarm relays 3..5 every event entry and the two stop bytes.
std::string Held(const QlacState& s) {
    std::ostringstream out;
    out << "mode=" << s.opmode << " baud=" << s.baud;
    for (int door = 1; door <= 2; ++door) {
        out << " door" << door << '=' << ValueOr(s.unlock, door);
    }
    for (int sw = 6; sw <= 7; ++sw) {
        const auto v = ValueOr(s.status, sw);
        out << " status" << sw << '=' << v[0] << ',' << v[1] << ',' << v[2];
    }
    for (int sw = 8; sw <= 9; ++sw) {
        const auto v = ValueOr(s.rte, sw);
        out << " rte" << sw << '=' << v[0] << ',' << v[1];
    }
    for (int sw = 10; sw <= 13; ++sw) {
        const auto v = ValueOr(s.switches, sw);
        out << " switch" << sw << '=' << v[0] << ',' << v[1] << ',' << v[2];
    }
    for (int relay = 3; relay <= 5; ++relay) {
        for (const auto& [key, v] : s.alarmOn) {
            if (std::get<0>(key) == relay) {
                out << " alarm" << relay << '/' << std::get<1>(key) << '/' << std::get<2>(key) << '=' << v.on
                    << ',' << v.off << ',' << v.repeat;
            }
        }
        const auto found = s.alarmOffByRelay.find(relay);
        out << " stop" << relay << '='
            << (found != s.alarmOffByRelay.end() ? found->second[0] : s.alarmOff[1]) << ','
            << (found != s.alarmOffByRelay.end() ? found->second[1] : s.alarmOff[2]);
    }
    return out.str();
}

QlacState StateOf(QlacSim& sim) {
    return sim.With([](QlacState& s, auto&) { return s; });
}

// A controller in one-door mode with a value in every setting, door 2 and switches 7 and 9 (which
// only two doors use) included, and an event entry and stop bits on each alarm relay.
void Fill(QlacState& s, uint32_t id, int base) {
    s.controllerId = static_cast<int32_t>(id);
    s.relayCount = 5;
    s.opmode = 0;
    s.baud = 115200;
    s.unlock[1] = uint32_t(3000 + base);
    s.unlock[2] = uint32_t(4000 + base);
    s.status[6] = {1, uint32_t(1500 + base), uint32_t(60000 + base)};
    s.status[7] = {1, uint32_t(2500 + base), uint32_t(7000 + base)};
    s.rte[8] = {1, uint32_t(300 + base)};
    s.rte[9] = {1, uint32_t(700 + base)};
    s.switches[10] = {6, 2, uint32_t(500 + base)};
    s.switches[11] = {3, 1, uint32_t(510 + base)};
    s.switches[12] = {4, 0, uint32_t(520 + base)};
    s.switches[13] = {5, 1, uint32_t(530 + base)};
    s.alarmOn[{3, 0, 1}] = {uint32_t(100 + base), 200, 3};
    s.alarmOn[{4, 1, 2}] = {uint32_t(110 + base), 210, 4};
    s.alarmOn[{5, 0, 8}] = {uint32_t(120 + base), 220, 5};
    s.alarmOffByRelay[3] = {0x04, 0x01};
    s.alarmOffByRelay[4] = {0x10, 0x02};
}

// The window's status pop-up: when it shows `writing` the first time, onWriting runs.
class WritingLineSink : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int milliseconds) override {
        StatusRecorder::ShowStatusMessage(text, milliseconds);
        if (text == writing && shown++ == 0 && onWriting) {
            onWriting();
        }
    }
    QString writing;
    std::function<void()> onWriting;
    int shown = 0;
};

class QlacHeldValues;
struct HeldRow {
    const char* name;
    std::function<void(QlacHeldValues&)> run;
};

void PrintTo(const HeldRow& row, std::ostream* out) {
    *out << row.name;
}

class QlacHeldValues : public DevConfigFixture, public ::testing::WithParamInterface<HeldRow> {
  public:
    void SetUp() override {
        DevConfigFixture::SetUp();
        g_SelectedNodeKind = 2;
        m_shown->With([](auto& s, auto&) { return Fill(s, kShown, 0), 0; });
        m_other->With([](auto& s, auto&) { return Fill(s, kOther, 7), 0; });
        m_third->With([](auto& s, auto&) { return Fill(s, kThird, 9), 0; });
        AddController(kShown, m_shown->Port());
        AddController(kOther, m_other->Port());
        AddController(kThird, m_third->Port());
    }

    void AddController(uint32_t id, int port) {
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("ctl%1").arg(id);
        record.nProtocol = kFamilyQLACon;
        record.nDeviceType = 6;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strBaudrate = QStringLiteral("115200");
        record.bNew = 1;
        EXPECT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
    }
    // A click on the controller in the device tree: its connect (a line of its own), then its page.
    void Show(uint32_t id) {
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(id))), kConnectOk);
        m_page.Refresh();
        ASSERT_TRUE(m_page.Shown().applyEnabled) << "controller " << id << " read";
    }
    void EditDoorTime(const char* text) {
        m_page.Relay().ChooseRelay(0);
        ASSERT_TRUE(m_page.Relay().SetDoorTime(QString::fromLatin1(text)));
    }
    void EditRelockTime(const char* text) {
        m_page.Switch().ChooseSwitch(0);
        ASSERT_TRUE(m_page.Switch().SetRelockTime(QString::fromLatin1(text)));
    }

    // "적용" with no edit or with edits; the controller then holds `expected`.
    void ApplyAndExpect(QlacSim& sim, const QlacState& expected) {
        EXPECT_EQ(m_page.OnApply(), 1);
        EXPECT_EQ(Held(StateOf(sim)), Held(expected));
    }

    // What a one-door target holds after "다른 장치에 적용" from a one-door source: door 1, switches 6, 8
    // and 10..13 and the listed events of alarm relays 3..5 as the source has them; everything else,
    // the target's entries for the unlisted event (8 of group 1) and that event's stop bit included,
    // as the target had it.
    static QlacState PagePartOver(const QlacState& source, QlacState expected) {
        expected.unlock[1] = source.unlock.at(1);
        expected.status[6] = source.status.at(6);
        expected.rte[8] = source.rte.at(8);
        for (int sw = 10; sw <= 13; ++sw) {
            expected.switches[sw] = source.switches.at(sw);
        }
        std::erase_if(expected.alarmOn, [](const auto& entry) {
            return std::get<2>(entry.first) != 8 || std::get<1>(entry.first) != 1;
        });
        for (const auto& [key, v] : source.alarmOn) {
            if (std::get<1>(key) != 1 || std::get<2>(key) != 8) {
                expected.alarmOn[key] = v;
            }
        }
        for (int relay = 3; relay <= 5; ++relay) {
            const auto bytes = [](const QlacState& s, int r) {
                const auto found = s.alarmOffByRelay.find(r);
                return found != s.alarmOffByRelay.end()
                           ? found->second
                           : std::array<uint32_t, 2>{s.alarmOff[1], s.alarmOff[2]};
            };
            const auto own = bytes(expected, relay);
            const auto from = bytes(source, relay);
            expected.alarmOffByRelay[relay] = {from[0], (from[1] & 0x7F) | (own[1] & 0x80)};
        }
        return expected;
    }

    // ---- Rows ----

    // A mode chosen on the page and not applied, then another controller (or the same page shown
    // again on its line), then back: the page shows and writes the mode read from the controller.
    void ModeChosenNotApplied(bool chosen, bool otherController, bool edit) {
        Show(kShown);
        if (chosen) {
            m_page.OnModeChanged(1);
        }
        if (otherController) {
            Show(kOther);
            Show(kShown);
        } else {
            m_page.Refresh();
        }
        EXPECT_EQ(m_page.Shown().mode, 0) << "the controller's own mode";
        QlacState expected = StateOf(*m_shown);
        if (edit) {
            EditDoorTime("3500");
            expected.unlock[1] = 3500;
        }
        ApplyAndExpect(*m_shown, expected);
    }

    // An edit left unapplied, the page shown again, then another field edited and applied.
    void EditLeftUnapplied(bool left) {
        Show(kShown);
        if (left) {
            EditDoorTime("3500");
        }
        m_page.Refresh();
        QlacState expected = StateOf(*m_shown);
        EditRelockTime("1234");
        expected.status[6][2] = 1234;
        ApplyAndExpect(*m_shown, expected);
    }

    // An entry for an event the page does not list (event 8 of group 1) and its stop bit (0x80 of
    // the second byte); the control row has an entry for a listed event (7 of group 1) and its bit.
    void AlarmEntryBeyondTheList(bool unlisted) {
        m_shown->With([unlisted](auto& s, auto&) {
            s.alarmOn[{3, 1, unlisted ? 8 : 7}] = {150, 250, 2};
            s.alarmOffByRelay[3] = {0x01, unlisted ? 0x80u : 0x40u};
            return 0;
        });
        Show(kShown);
        ApplyAndExpect(*m_shown, StateOf(*m_shown));
    }

    // "다른 장치에 적용" from a controller with an entry for the unlisted event on relay 5 to one with
    // such an entry on relay 4 (fault row), or neither has one (control row): the target takes the
    // source's listed events and keeps its own unlisted entries and stop bits.
    void TargetsUnlistedEntries(bool unlisted) {
        if (unlisted) {
            m_shown->With([](auto& s, auto&) {
                s.alarmOn[{5, 1, 8}] = {60, 70, 1};
                s.alarmOffByRelay[5] = {0x00, 0x80};
                return 0;
            });
            m_other->With([](auto& s, auto&) {
                s.alarmOn[{4, 1, 8}] = {150, 250, 2};
                s.alarmOffByRelay[4] = {0x10, 0x82};
                return 0;
            });
        }
        const QlacState expected = PagePartOver(StateOf(*m_shown), StateOf(*m_other));
        Show(kShown);
        ChooseDevices({kOther});
        ASSERT_EQ(m_page.OnApplyToOthers(), 1);
        EXPECT_EQ(Held(StateOf(*m_other)), Held(expected));
    }

    // "다른 장치에 적용" to a controller whose connect did not get its mode (its reply to the connect's
    // mode read was spoiled on the line: fault row) or did (control row). The write reads the mode
    // over the line open now before it writes the page's, and the target takes the page's part over
    // what it holds. When that read fails too, the target is not written and is listed as failed.
    void TargetModeNotReadAtConnect(int spoiledReads) {
        m_other->With([spoiledReads](auto&, auto& faults) { return faults.modeReadsSpoiled = spoiledReads; });
        const bool neverRead = spoiledReads > 1;
        const QlacState before = StateOf(*m_other);
        const QlacState expected = neverRead ? before : PagePartOver(StateOf(*m_shown), before);
        Show(kShown);
        ChooseDevices({kOther});
        ASSERT_EQ(m_page.OnApplyToOthers(), neverRead ? 0 : 1);
        if (neverRead) {
            ASSERT_EQ(m_page.Results().size(), 1u);
            EXPECT_EQ(m_page.Results()[0].kind, TargetLine::Aborted);
            ASSERT_EQ(m_results.size(), 1) << "the failed target is shown";
            EXPECT_TRUE(m_results[0].contains(LoadString(69602))) << m_results[0].toStdString();
        } else {
            EXPECT_EQ(m_other->With([](auto&, auto& faults) { return faults.modeReadsSpoiled; }), 0)
                << "the connect asked for the mode";
            const auto requests = m_other->Requests();
            const auto modeReads = std::count_if(requests.begin(), requests.end(),
                                                 [](const auto& r) { return r.command == 3 && r.flag == 0; });
            EXPECT_EQ(modeReads, spoiledReads + 1)
                << "the connect's, and the write's when the connect got none";
        }
        EXPECT_EQ(Held(StateOf(*m_other)), Held(expected));
    }

    // "다른 장치에 적용" to two controllers twice; the second time the first target stops answering
    // after the door time (fault row) or takes everything (control row). Then that target's own page,
    // "적용" with no edit: it keeps what it holds.
    void TargetWrittenInPart(bool inPart) {
        Show(kShown);
        EditDoorTime("3500");
        ChooseDevices({kOther, kThird});
        ASSERT_EQ(m_page.OnApplyToOthers(), 1);
        EditDoorTime("3600");
        EditRelockTime("1111");
        if (inPart) {
            m_other->With([](auto&, auto& faults) { return faults.writesAnswered = 1; }); // door 1 only
        }
        m_results.clear();
        EXPECT_EQ(m_page.OnApplyToOthers(), inPart ? 0 : 1);
        m_other->With([](auto&, auto& faults) { return faults.writesAnswered = -1; });
        const QlacState held = StateOf(*m_other);
        EXPECT_EQ(ValueOr(held.unlock, 1), 3600u);
        // The first walk wrote the shown controller's relock time; the second did not reach it.
        EXPECT_EQ(ValueOr(held.status, 6)[2], inPart ? 60000u : 1111u);
        Show(kOther);
        ApplyAndExpect(*m_other, held);
    }

    // The controller shown, another controller on another line, then the controller again, whose
    // values changed meanwhile (fault row) or did not (control row).
    void ReopenedAfterAnotherLine(bool changed) {
        Show(kShown);
        Show(kOther);
        if (changed) {
            m_shown->With([](auto& s, auto&) {
                s.unlock[1] = 9000;
                s.status[6] = {0, 800, 5000};
                s.rte[8] = {0, 250};
                s.switches[10] = {7, 0, 900};
                s.alarmOn.erase({3, 0, 1});
                s.alarmOn[{4, 0, 5}] = {90, 80, 7};
                s.alarmOffByRelay[4] = {0x20, 0x04};
                return 0;
            });
        }
        Show(kShown);
        ApplyAndExpect(*m_shown, StateOf(*m_shown));
    }

    // The page left as it was while its line was closed and another opened under it (another
    // controller connected and then this one again, the page not shown again); the controller's values
    // changed meanwhile (fault row) or did not (control row). One edit, "적용": only that value
    // changes.
    void LineReopenedUnderThePage(bool changed) {
        Show(kShown);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kOther))), kConnectOk);
        if (changed) {
            m_shown->With([](auto& s, auto&) {
                s.unlock[1] = 9000;
                s.status[6] = {0, 800, 5000};
                s.alarmOn[{5, 1, 3}] = {40, 50, 6};
                return 0;
            });
        }
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kShown))), kConnectOk);
        EditRelockTime("1234");
        QlacState expected = StateOf(*m_shown);
        expected.status[6][2] = 1234;
        ApplyAndExpect(*m_shown, expected);
    }

    // "적용" after the page was read; between the page's last look at what it read and the write's
    // step (when the writing line shows) a walk's worker asks another controller on the module line,
    // and the controller restarted with other values meanwhile (fault row), or nothing comes between
    // them (control row). One edit: only that value changes.
    void LineMovedBeforeTheWrite(bool moved) {
        Show(kShown);
        EditRelockTime("1234");
        WritingLineSink sink;
        sink.writing = QString::asprintf(LoadString(4510).toUtf8().constData(), unsigned(kShown));
        if (moved) {
            sink.onWriting = [this] {
                std::thread([this] {
                    m_shown->RestartWithOtherValues([](QlacState& s) {
                        s.unlock[1] = 9000;
                        s.status[6] = {0, 800, 5000};
                        s.switches[10] = {7, 0, 900};
                        s.alarmOn[{4, 0, 5}] = {90, 80, 7};
                        s.alarmOffByRelay[4] = {0x20, 0x04};
                    });
                    CDeviceSession session(CDeviceSession::Background);
                    CQuietConnect quiet;
                    EXPECT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kOther))), kConnectOk);
                }).join();
            };
        }
        QlacState expected = StateOf(*m_shown);
        if (moved) {
            expected.unlock[1] = 9000;
            expected.status[6] = {0, 800, 5000};
            expected.switches[10] = {7, 0, 900};
            expected.alarmOn[{4, 0, 5}] = {90, 80, 7};
            expected.alarmOffByRelay[4] = {0x20, 0x04};
        }
        expected.status[6][2] = 1234;
        SetMainFrameSink(&sink);
        EXPECT_EQ(m_page.OnApply(), 1);
        SetMainFrameSink(nullptr);
        EXPECT_EQ(sink.shown, 1) << "the writing line";
        EXPECT_EQ(Held(StateOf(*m_shown)), Held(expected));
    }

    // Open all doors after a mode chosen on the page and not applied: the controller's doors follow
    // the mode read from it (one door: relay 1 only).
    void AllDoorsAfterModeChosen(bool chosen) {
        Show(kShown);
        if (chosen) {
            m_page.OnModeChanged(1);
        }
        EXPECT_EQ(SetAllDoors(1), 1);
        EXPECT_EQ(m_shown->With([](auto& s, auto&) { return s.relays; }), (std::map<int, int>{{1, 1}}));
    }

    std::unique_ptr<QlacSim> m_shown = QlacSim::Create();
    std::unique_ptr<QlacSim> m_other = QlacSim::Create();
    std::unique_ptr<QlacSim> m_third = QlacSim::Create();
    CQlacInfoLogic m_page;
};

TEST_P(QlacHeldValues, TheControllerKeepsWhatItHoldsButTheUsersEdits) {
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(
    ControllerPage, QlacHeldValues,
    ::testing::Values(
        HeldRow{"ModeChosenOtherControllerBack",
                [](QlacHeldValues& t) { t.ModeChosenNotApplied(true, true, false); }},
        HeldRow{"OtherControllerBackControl",
                [](QlacHeldValues& t) { t.ModeChosenNotApplied(false, true, false); }},
        HeldRow{"ModeChosenOtherControllerBackOneEdit",
                [](QlacHeldValues& t) { t.ModeChosenNotApplied(true, true, true); }},
        HeldRow{"OtherControllerBackOneEditControl",
                [](QlacHeldValues& t) { t.ModeChosenNotApplied(false, true, true); }},
        HeldRow{"ModeChosenPageShownAgain",
                [](QlacHeldValues& t) { t.ModeChosenNotApplied(true, false, false); }},
        HeldRow{"PageShownAgainControl",
                [](QlacHeldValues& t) { t.ModeChosenNotApplied(false, false, false); }},
        HeldRow{"EditLeftPageShownAgain", [](QlacHeldValues& t) { t.EditLeftUnapplied(true); }},
        HeldRow{"NoEditLeftControl", [](QlacHeldValues& t) { t.EditLeftUnapplied(false); }},
        HeldRow{"UnlistedAlarmEntryAndStopBit", [](QlacHeldValues& t) { t.AlarmEntryBeyondTheList(true); }},
        HeldRow{"ListedAlarmEntryControl", [](QlacHeldValues& t) { t.AlarmEntryBeyondTheList(false); }},
        HeldRow{"TargetsUnlistedAlarmEntries", [](QlacHeldValues& t) { t.TargetsUnlistedEntries(true); }},
        HeldRow{"TargetsListedEntriesControl", [](QlacHeldValues& t) { t.TargetsUnlistedEntries(false); }},
        HeldRow{"TargetModeNotReadAtConnect", [](QlacHeldValues& t) { t.TargetModeNotReadAtConnect(1); }},
        HeldRow{"TargetModeReadAtConnectControl", [](QlacHeldValues& t) { t.TargetModeNotReadAtConnect(0); }},
        HeldRow{"TargetModeNeverReadNotWritten",
                [](QlacHeldValues& t) { t.TargetModeNotReadAtConnect(100); }},
        HeldRow{"TargetWrittenInPart", [](QlacHeldValues& t) { t.TargetWrittenInPart(true); }},
        HeldRow{"TargetWrittenWholeControl", [](QlacHeldValues& t) { t.TargetWrittenInPart(false); }},
        HeldRow{"ReopenedAfterAnotherLineChanged",
                [](QlacHeldValues& t) { t.ReopenedAfterAnotherLine(true); }},
        HeldRow{"ReopenedUnchangedControl", [](QlacHeldValues& t) { t.ReopenedAfterAnotherLine(false); }},
        HeldRow{"LineReopenedUnderThePageChanged",
                [](QlacHeldValues& t) { t.LineReopenedUnderThePage(true); }},
        HeldRow{"LineReopenedUnchangedControl", [](QlacHeldValues& t) { t.LineReopenedUnderThePage(false); }},
        HeldRow{"LineMovedBeforeTheWriteChanged", [](QlacHeldValues& t) { t.LineMovedBeforeTheWrite(true); }},
        HeldRow{"NothingBeforeTheWriteControl", [](QlacHeldValues& t) { t.LineMovedBeforeTheWrite(false); }},
        HeldRow{"AllDoorsAfterModeChosen", [](QlacHeldValues& t) { t.AllDoorsAfterModeChosen(true); }},
        HeldRow{"AllDoorsReadModeControl", [](QlacHeldValues& t) { t.AllDoorsAfterModeChosen(false); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
