// The rules every configuration form keeps, one table per rule over the form families on the one
// form layer: a terminal page, a Quillet Plus reader page, a module-protocol reader tab and the
// access controller page, each against its simulator. "적용" answered with Ignore (or a controller
// that stops answering) reports 4512, never 4509; "다른 장치에 적용" gives every chosen device its
// line; the writes need manage right 64; a busy reader stops the walk only of the form that writes
// it.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/MQLed.h"
#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2Layout.h"
#include "devconfig/QlacInfo.h"
#include "devconfig/SetupForm.h"
#include "module/QlacSim.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/SessionHelpers.h"

#include <map>
#include <memory>

using namespace devconfigtest;

namespace {

// The save request and block numbers that the simulators are told to refuse when a family's write
// has to fail.
constexpr uint8_t kFamiliesModuleSave = 2;
constexpr uint16_t kFamiliesRelayBlock = 3;
constexpr uint16_t kFamiliesReaderBlock = 80;

// One form family, driven through what every form has.
struct FormFamily {
    FormFamily(std::string name, uint32_t shown, uint32_t other, uint32_t unreachable, uint32_t foreign)
        : name(std::move(name)), shown(shown), other(other), unreachable(unreachable), foreign(foreign) {}
    std::string name;
    // Device ids by their part in the tests: the one on the form, a second of the same family that
    // takes writes, one of the same family on a port where nothing listens, and one of a different
    // family that the walk must leave alone.
    uint32_t shown = 0, other = 0, unreachable = 0, foreign = 0;
    std::function<void()> show; // the shown device current, the form refreshed
    // Both return 0 when nothing may be written. After a successful write apply returns 1.
    std::function<int()> apply, applyToOthers;
    std::function<const std::vector<TargetLine>&()> results;
    // The fault stays in the simulator until healWrites runs, so the two belong together around
    // one apply.
    std::function<void()> failWrites, healWrites; // the shown device's writes fail / go through
    std::function<size_t()> traffic;              // requests the family's devices received so far
    bool asks = true;                             // a failed write asks Abort/Retry/Ignore
};

// Sets up all four families side by side, so that each form's walk can also be pointed at a device
// of another family. Each test then loops over Families(), and show makes the right device current
// before the form is used.
class FormFamiliesTest : public MQTabFixture {
  protected:
    void SetUp() override {
        MQTabFixture::SetUp();
        m_port = m_terminals.listenTcp();
        // Terminals 1 and 2, terminal 3 where nothing listens.
        Connected(m_terminals, m_port, 2);
        Connected(m_terminals, m_port, 1);
        Add(3, 1);
        // Quillet Plus readers 5 and 6 (type 17), 7 where nothing listens.
        Reader(5);
        Reader(6);
        Add(7, 1, kFamilyQL2Reader, 17);
        // Module readers 11 and 12 on lines of their own, 13 where nothing listens.
        m_reader = AddLine(MQLine::Tcp, 11);
        m_otherReader = AddLine(MQLine::Tcp, 12);
        Add(13, 1, kFamilyModuleReader, 2);
        // Only the second reader is connected here. The first is connected through Current when
        // its form is shown; the controllers below follow the same split.
        ASSERT_TRUE(Connect(m_otherReader.record));
        // Controllers 30 and 31, 32 where nothing listens.
        for (auto* sim : {m_controller.get(), m_otherController.get()}) {
            // Both controllers get the same settings, with the baud rate that Controller enters in
            // their records.
            sim->With([](auto& s, auto&) {
                s.relayCount = 5;
                s.baud = 115200;
                return 0;
            });
        }
        Controller(30, m_controller->Port());
        Controller(31, m_otherController->Port());
        Controller(32, 1);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(31)), kConnectOk);
    }

    // The system information and configuration blocks are stored before the connection is made, so
    // the reader has them from its first request on.
    void Reader(uint32_t id) {
        m_terminals.addTerminal(id, 17);
        // The zero fill also ends the two texts, which are copied below without their terminators.
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        std::memcpy(info.data() + ql2::kSysInfoFirmware, "1.12", 4);
        std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
        SetBlock(m_terminals, id, 81, info);
        SetBlock(m_terminals, id, kFamiliesReaderBlock, std::vector<uint8_t>(kQl2ConfigBlockSize, 0));
        CDeviceRecord* record = Add(id, m_port, kFamilyQL2Reader, 17);
        record->bNew = 1;
        EXPECT_EQ(InsertLocalDevice(record), 1);
        EXPECT_EQ(ConnectInSession(record), kConnectOk);
    }
    void Controller(uint32_t id, int port) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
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
    }
    // Refuses writes of one block type on one device and leaves other devices and types alone. The
    // set is emptied first, so at most one type is refused at a time, and passing false makes the
    // device accept everything again.
    void RefuseTerminalWrites(uint32_t id, uint16_t type, bool refuse) {
        m_terminals.with(id, [&](portavia::sim::SimTerminal& t) {
            auto& refused = t.state<ConfigStore>().refuseWriteOf;
            refused.clear();
            if (refuse) {
                refused.insert(type);
            }
        });
    }
    // Selects the node kind, then connects the device to make it current. A failed ASSERT leaves
    // only this helper, not the test that called it, so the checks that follow still run.
    void Current(uint32_t id, int nodeKind) {
        g_SelectedNodeKind = nodeKind;
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }

    // Builds new forms on each call, so no form state passes from one test to the next. The
    // callbacks hold the form through a shared pointer: copying a family into the list copies the
    // callbacks, but all of them still act on one form, which lives as long as they do.
    std::vector<FormFamily> Families() {
        std::vector<FormFamily> families;
        {
            auto form = std::make_shared<CSetupForm>();
            FormFamily f{"terminal set-up page", 1, 2, 3, 11};
            f.show = [this, form] {
                Current(1, 3);
                ASSERT_EQ(form->Form().Refresh(), 1);
            };
            f.apply = [form] { return form->Form().OnApply(); };
            f.applyToOthers = [form] { return form->Form().OnApplyToOthers(); };
            // The return type is written out so that the lambda returns a reference. Left to
            // deduction it would return a copy, and the std::function would hand out a reference
            // to a temporary that is already gone.
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Form().Results(); };
            f.failWrites = [this] { RefuseTerminalWrites(1, kFamiliesRelayBlock, true); };
            f.healWrites = [this] { RefuseTerminalWrites(1, kFamiliesRelayBlock, false); };
            f.traffic = [this] { return m_terminals.frames().size(); };
            families.push_back(f);
        }
        {
            auto form = std::make_shared<CQL2AuthLimitForm>();
            FormFamily f{"reader authentication limits", 5, 6, 7, 1};
            f.show = [this, form] {
                Current(5, 9);
                ASSERT_EQ(form->Form().Refresh(), 1);
            };
            f.apply = [form] { return form->Form().OnApply(); };
            f.applyToOthers = [form] { return form->Form().OnApplyToOthers(); };
            f.results = [form]() -> const std::vector<TargetLine>& { return form->Form().Results(); };
            f.failWrites = [this] { RefuseTerminalWrites(5, kFamiliesReaderBlock, true); };
            f.healWrites = [this] { RefuseTerminalWrites(5, kFamiliesReaderBlock, false); };
            f.traffic = [this] { return m_terminals.frames().size(); };
            families.push_back(f);
        }
        {
            auto tab = std::make_shared<CMQLedTab>();
            FormFamily f{"module reader LED tab", 11, 12, 13, 30};
            f.show = [this, tab] {
                Current(11, 3);
                ASSERT_EQ(tab->Refresh(), 1);
            };
            f.apply = [tab] { return tab->OnApply(); };
            f.applyToOthers = [tab] { return tab->OnApplyToOthers(); };
            f.results = [tab]() -> const std::vector<TargetLine>& { return tab->Results(); };
            f.failWrites = [this] { RefuseNth(*m_reader.sim, kFamiliesModuleSave, 1); };
            f.healWrites = [this] { StopRefusing(*m_reader.sim); };
            // Each module reader has a simulator of its own, so the requests of both are added up.
            // The terminals and Quillet Plus readers share one simulator and need a single count.
            f.traffic = [this] {
                return m_reader.sim->Requests().size() + m_otherReader.sim->Requests().size();
            };
            families.push_back(f);
        }
        {
            auto view = std::make_shared<CQlacInfoLogic>();
            FormFamily f{"access controller page", 30, 31, 32, 5};
            f.show = [this, view] {
                Current(30, 2);
                view->Refresh();
                ASSERT_NE(view->Config(), nullptr);
            };
            f.apply = [view] { return view->OnApply(); };
            f.applyToOthers = [view] { return view->OnApplyToOthers(); };
            f.results = [view]() -> const std::vector<TargetLine>& { return view->Results(); };
            // The controller answers the mode and then nothing more.
            f.failWrites = [this] {
                // The count is taken when the lambda is created, before any request of the apply.
                // If the controller has seen 12 requests so far, the limit becomes 13: one more is
                // answered and the rest meet silence.
                m_controller->With([n = m_controller->Requests().size()](auto&, auto& faults) {
                    faults.silentAfter = static_cast<int>(n) + 1;
                    return 0;
                });
            };
            f.healWrites = [this] {
                m_controller->With([](auto&, auto& faults) {
                    // -1 lifts the limit, so later requests are answered again.
                    faults.silentAfter = -1;
                    return 0;
                });
            };
            f.traffic = [this] {
                return m_controller->Requests().size() + m_otherController->Requests().size();
            };
            // A controller that falls silent ends the apply without a question, so the tests must
            // not queue an answer for it.
            f.asks = false;
            families.push_back(f);
        }
        return families;
    }

    // The UTF-8 bytes are a temporary that lives until the end of this statement, which is long
    // enough for the formatting.
    static QString Text(int id, uint32_t deviceId) {
        return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
    }

    TerminalSimulator m_terminals{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    MQLineUnderTest m_reader, m_otherReader;
    std::unique_ptr<portavia::sim::QlacSim> m_controller = portavia::sim::QlacSim::Create();
    std::unique_ptr<portavia::sim::QlacSim> m_otherController = portavia::sim::QlacSim::Create();
};

// Each form first fails and then succeeds on the same device, which shows that a failure reports
// 4512 with the device's id and leaves the form able to write.
TEST_F(FormFamiliesTest, IgnoreOrAFailedWriteShows4512NeverWritten) {
    for (FormFamily& f : Families()) {
        SCOPED_TRACE(f.name);
        f.show();
        f.failWrites();
        if (f.asks) {
            m_prompter.AnswerMessage(IDIGNORE);
        }
        // Cleared after show, so that only boxes raised by the apply are counted.
        m_prompter.asked.clear();
        VisibleStatus status;
        EXPECT_EQ(f.apply(), 0);
        // Healed before the checks, because a failed EXPECT does not stop the loop and the second
        // apply needs a device that accepts writes.
        f.healWrites();
        EXPECT_EQ(status.Showing(), Text(4512, f.shown));
        EXPECT_EQ(m_prompter.asked.size(), f.asks ? 1u : 0u);
        // The queued Ignore must have been used; an answer left over would be taken by a later
        // box.
        EXPECT_TRUE(m_prompter.Exhausted());
        // The same form writes once the device takes it.
        f.show();
        VisibleStatus again;
        EXPECT_EQ(f.apply(), 1);
        EXPECT_EQ(again.Showing(), LoadString(4509));
    }
}

// The three chosen devices each end differently: written, not reached and not a target. One walk
// therefore shows that a failure on one device does not cost another its line.
TEST_F(FormFamiliesTest, ApplyToOthersGivesEveryChosenDeviceItsLine) {
    for (FormFamily& f : Families()) {
        SCOPED_TRACE(f.name);
        f.show();
        ChooseDevices({f.other, f.unreachable, f.foreign});
        m_results.clear();
        m_prompter.asked.clear();
        f.applyToOthers();
        std::map<uint32_t, TargetLine::Kind> kinds;
        for (const TargetLine& line : f.results()) {
            kinds[line.deviceId] = line.kind;
        }
        // Checked before the lookups below, since indexing the map adds an entry for an id that is
        // missing.
        EXPECT_EQ(kinds.size(), 3u);
        EXPECT_EQ(kinds[f.other], TargetLine::Written);
        EXPECT_EQ(kinds[f.unreachable], TargetLine::NotReached);
        EXPECT_EQ(kinds[f.foreign], TargetLine::NotTarget);
        // One list of the lines, with every chosen device, and no question on the way.
        ASSERT_EQ(m_results.size(), 1);
        // Counted in the text as well, because the map would merge two lines for the same device.
        EXPECT_EQ(m_results[0].count(QStringLiteral("ID:")), 3) << m_results[0].toStdString();
        EXPECT_TRUE(m_prompter.asked.empty());
        // The walk makes other devices current on its way and has to return to the one on the
        // form.
        EXPECT_EQ(CurrentDeviceId(), f.shown) << "the shown device is current again";
        EXPECT_EQ(g_DeviceMap.Lookup(static_cast<int>(f.other))->bSelected, 0) << "the choice served once";
    }
}

TEST_F(FormFamiliesTest, WritesNeedManageRight64) {
    for (FormFamily& f : Families()) {
        SCOPED_TRACE(f.name);
        f.show();
        // Takes away this one right and keeps the others, so a refusal can only come from it.
        theApp.m_nManageAuthority = 0x7FFFFFFF & ~kManageDevicesRight;
        ChooseDevices({f.other});
        // Taken after show, whose refresh sends requests of its own.
        const size_t before = f.traffic();
        EXPECT_EQ(f.apply(), 0);
        EXPECT_EQ(f.applyToOthers(), 0);
        EXPECT_EQ(f.traffic(), before) << "nothing reached a device";
        EXPECT_TRUE(m_results.isEmpty());
        // Given back so that the next family is shown with full rights.
        theApp.m_nManageAuthority = 0x7FFFFFFF;
    }
}

TEST_F(FormFamiliesTest, ABusyReaderStopsOnlyTheWalkThatWritesIt) {
    for (FormFamily& f : Families()) {
        SCOPED_TRACE(f.name);
        f.show();
        // Reader 6 answers its first request "busy with another job".
        FindQL2Config(6)->bSysInfoLoaded.Clear();
        // The fault answers configuration reads for every device on the shared simulator,
        // terminals included. It is therefore set only after the form is shown and removed
        // straight after the walk.
        portavia::sim::Faults faults;
        faults.replyCodeFor[kCmdReadConfig] = 203;
        // Only the authentication limits form has reader 5 on show; for the other three, reader 6
        // is a foreign device.
        const bool writesReaders = f.shown == 5;
        // The readers' form gets 7 as its second device, to show that the walk ends at the busy
        // one. The others get their own unreachable device, which must still receive its line.
        ChooseDevices(writesReaders ? std::vector<uint32_t>{6, 7} : std::vector<uint32_t>{6, f.unreachable});
        m_prompter.asked.clear();
        // Only this form raises a box, so only it needs an answer queued.
        if (writesReaders) {
            m_prompter.AnswerMessage(IDOK);
        }
        const size_t framesBefore = m_terminals.frames().size();
        m_terminals.setFaults(faults);
        const int walked = f.applyToOthers();
        m_terminals.setFaults({});
        std::map<uint32_t, TargetLine::Kind> kinds;
        for (const TargetLine& line : f.results()) {
            kinds[line.deviceId] = line.kind;
        }
        if (writesReaders) {
            // 60189, and the walk ends there.
            EXPECT_EQ(walked, 0);
            EXPECT_EQ(m_prompter.Messages().value(0), LoadString(60189));
            EXPECT_EQ(kinds[6], TargetLine::Busy);
            EXPECT_EQ(kinds[7], TargetLine::NotVisited);
        } else {
            // Another family's reader: not connected, no box, the walk goes on.
            EXPECT_TRUE(m_prompter.asked.empty());
            EXPECT_EQ(kinds[6], TargetLine::NotTarget);
            EXPECT_EQ(kinds[f.unreachable], TargetLine::NotReached);
            // The terminal page is left out because its own devices use the same simulator, so its
            // walk may add frames there without asking the reader.
            if (f.shown != 1) {
                EXPECT_EQ(m_terminals.frames().size(), framesBefore) << "the busy reader was not asked";
            }
        }
        EXPECT_EQ(CurrentDeviceId(), f.shown);
        // Sets by hand the flag cleared in this round, so reader 6 counts as loaded when the next
        // family is shown.
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(6)->bSysInfoLoaded, 1);
    }
}

} // namespace
