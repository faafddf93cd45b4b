// Both rule sends against simulated terminals, module readers and Quillet Plus readers: what the
// devices hold afterwards, the frames they received, the Abort/Retry/Ignore flow and the result lines.
#include "access/RuleSend.h"

#include "access/AccessContainer.h"

#include "access/RulePackers.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalTableCommands.h"
#include "core/app/RemovableMounts.h"
#include "tests/access/DeviceRulesTestSupport.h"
#include "tests/sdk/vt_logs/VtTerminalSide.h"

#include <future>

using namespace devicerules;
using portavia::sim::AccessTableStore;
using portavia::sim::TerminalSimulator;

namespace {

constexpr uint16_t kCheckStatus = 4;
constexpr uint16_t kDisable = 6;
constexpr uint16_t kEnable = 7;
constexpr uint16_t kAddSchedule = 80, kRemoveSchedule = 81;
constexpr uint16_t kAddHoliday = 83, kRemoveHoliday = 84;
constexpr uint16_t kAddGroup = 86, kRemoveGroup = 87;
// One command carries each of the three extended tables, so a fault set on 90 hits holidays,
// schedules and groups alike.
constexpr uint16_t kSetAllEx = 90;

// Commands of the access tables and the disable/enable pair, in the order a terminal received them;
// the two packets of an add (the record travels as a transfer after its announcement) count once.
std::vector<uint16_t> TableCommands(const TerminalSimulator& sim, uint32_t terminalId) {
    // Frames outside the filter, such as status checks and the transfer packets, are skipped
    // before the comparison with the last command, so they cannot split an add into two.
    std::vector<uint16_t> commands;
    for (const auto& frame : sim.frames()) {
        const uint16_t c = frame.header.command;
        if (frame.header.terminalId == terminalId &&
            (c == kDisable || c == kEnable || (c >= kAddSchedule && c <= 90))) {
            // Only adds are folded together. Two separate adds still count twice because the send
            // puts a disable between them; without that disable they would merge into one here.
            const bool secondPacket = !commands.empty() && commands.back() == c &&
                                      (c == kAddSchedule || c == kAddHoliday || c == kAddGroup);
            if (!secondPacket) {
                commands.push_back(c);
            }
        }
    }
    return commands;
}

// Returns a copy of the terminal's tables at this moment. A test that wants to see a later change
// has to call it again.
AccessTableStore Tables(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](portavia::sim::SimTerminal& t) { return t.state<AccessTableStore>(); });
}
bool Disabled(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::TerminalControlState>().disabled;
    });
}

// Whether another thread (live monitoring, say) could take the device lock at this moment.
bool RuleSendLockFreeElsewhere() {
    // The attempt has to come from another thread. On the thread that may already hold the lock, a
    // recursive mutex would let it through and a plain one would make the call undefined. get()
    // waits for the answer.
    return std::async(std::launch::async,
                      [] {
                          if (!theApp.DeviceIoLock.try_lock()) {
                              return false;
                          }
                          theApp.DeviceIoLock.unlock();
                          return true;
                      })
        .get();
}

// Terminal 1's link drops in the middle of the first record sent after its access groups are
// cleared (the clearing of the classic send's group step, the last clearing of the extended send):
// the simulator answers the disable and closes the connection instead of answering the next request.
void DropTerminal1AfterItsGroupClearing(TerminalSimulator& sim) {
    // The flag is shared with the handler, which outlives this function. It makes the drop happen
    // once, so the clearing done in a retry goes through undisturbed.
    auto dropped = std::make_shared<bool>(false);
    sim.setHandler(kRemoveGroup, [dropped](portavia::sim::CommandContext& ctx) {
        // This handler stands in for the simulator's own, so it has to empty the table and answer
        // itself. The clearing succeeds, and the trouble begins only with the packets after it.
        ctx.terminal().state<AccessTableStore>().groups.records.clear();
        ctx.reply(0);
        if (ctx.terminal().id() == 1 && !*dropped) {
            *dropped = true;
            portavia::sim::Faults faults;
            faults.closeAfterPackets = 1;
            // The fault is set on the whole simulator, not on terminal 1 alone. A test that goes
            // on afterwards has to lift it, as ExpectRetryCompletesTheTerminal does while the box
            // is up.
            ctx.simulator().setFaults(faults);
        }
    });
}

// The keys come in the map's own order, and the tests compare them with ascending lists.
template <class Map> std::vector<uint32_t> Keys(const Map& records) {
    std::vector<uint32_t> keys;
    for (const auto& [key, value] : records) {
        keys.push_back(key);
    }
    return keys;
}

// The rule set of the classic tests: time code 1 (08:30-18:00), holiday 1 on 1 January, holiday
// group 1 {holiday 1, holiday 2 (deleted)}, time zone 1 (Monday, holiday group 5 that is gone) and the
// fixed zones 253/254, door zone 1 {devices 1, 7}, door zone 2 {device 3}; group 1 (zones 1, 255, 3)
// in door zone 1, group 2 in door zone 2, the fixed groups 253/254 in none.
void ClassicRules(int extraGroupsForDevice1 = 0) {
    CTimeCodeData code;
    code.nIndex = 1;
    code.nStartHour[0] = 8;
    code.nStartMinute[0] = 30;
    code.nEndHour[0] = 18;
    g_TimeCodeMap.AddCopy(code);
    CHolidayData holiday;
    holiday.nIndex = 1;
    holiday.dtDate = 0x0101;
    g_HolidayMap.AddCopy(holiday);
    CHolidayGroupData holidays;
    holidays.nIndex = 1;
    holidays.strName = QStringLiteral("설날");
    holidays.nHolidays[0] = 1;
    // Holiday 2 is never added to the map, so its date packs as zero while the count stays 2.
    holidays.nHolidays[1] = 2;
    holidays.nHolidayCount = 2;
    holidays.nTimeCode = 1;
    g_HolidayGroupMap.AddCopy(holidays);
    CTimeZoneData zone;
    zone.nIndex = 1;
    zone.strName = QStringLiteral("Weekdays");
    zone.tCodeMon = 1;
    zone.tCodeHol = 5;
    g_TimeZoneMap.AddCopy(zone);
    // The fixed zones are copies of zone 1 that differ only in their index, so if they are not
    // sent, the index alone is the reason.
    for (int fixed : {253, 254}) {
        zone.nIndex = fixed;
        g_TimeZoneMap.AddCopy(zone);
    }
    CDoorZoneData doors;
    doors.nIndex = 1;
    doors.nMembers[0] = 1;
    doors.nMembers[1] = 7;
    // 1600 is the virtual terminal of the first test. It shares door zone 1, and so group 1, with
    // devices 1 and 7.
    doors.nMembers[2] = 1600;
    doors.nMemberCount = 3;
    g_DoorZoneMap.AddCopy(doors);
    doors.nIndex = 2;
    // Slots 1 and 2 still hold 7 and 1600 from the first door zone. The count of 1 is what keeps
    // those devices out of door zone 2.
    doors.nMembers[0] = 3;
    doors.nMemberCount = 1;
    g_DoorZoneMap.AddCopy(doors);
    CAccessGroupData group;
    group.nIndex = 1;
    group.strName = QStringLiteral("Staff");
    group.nTimeZones[0] = 1;
    group.nTimeZones[1] = 255;
    // Time zone 3 is not in the map but is still sent, because the group's zones are copied as
    // numbers. Only 255 is left out.
    group.nTimeZones[2] = 3;
    group.nTimeZoneCount = 3;
    group.nDoorZones[0] = 1;
    group.nDoorZoneCount = 1;
    g_AccessGroupMap.AddCopy(group);
    // Each extra group repeats group 1 under the indexes 10, 11 and so on. With 3 extras, device 1
    // is due the four groups 1, 10, 11 and 12.
    for (int i = 0; i < extraGroupsForDevice1; ++i) {
        group.nIndex = 10 + i;
        g_AccessGroupMap.AddCopy(group);
    }
    group.nIndex = 2;
    // Only the door zone changes. Name and time zones stay those of group 1, which is why
    // GoldenGroup needs nothing but the index to describe both.
    group.nDoorZones[0] = 2;
    g_AccessGroupMap.AddCopy(group);
    for (int fixed : {253, 254}) {
        // A fresh record has no door zones, so the fixed groups reach no device by way of one.
        CAccessGroupData none;
        none.nIndex = fixed;
        g_AccessGroupMap.AddCopy(none);
    }
}

// The golden records of ClassicRules, by hand.
Bytes GoldenHoliday(bool named) {
    // With names the record has the 124-byte layout of the terminals, without them the 92-byte
    // layout of the module readers. Bytes 10 and 11 stay zero for the deleted holiday 2, and there
    // is just one period, 510 to 1080.
    Bytes b(named ? 124 : 92, 0);
    Put32(b, 0, 1);
    Put32(b, 4, 2);
    Put16(b, 8, 0x0101);
    Put16(b, 72, 510);
    Put16(b, 74, 1080);
    if (named) {
        PutText(b, 92, "설날");
    }
    return b;
}
Bytes GoldenSchedule(bool named) {
    Bytes b(named ? 180 : 148, 0);
    Put32(b, 0, 1);
    // Monday's block starts at 4 + 20 = 24. The -1 at 144 stands for holiday group 5, which does
    // not exist.
    Put16(b, 24, 510);
    Put16(b, 26, 1080);
    Put32(b, 144, -1);
    if (named) {
        PutText(b, 148, "Weekdays");
    }
    return b;
}
Bytes GoldenGroup(int index, bool named) {
    Bytes b(named ? 104 : 72, 0);
    Put32(b, 0, index);
    // The stored count is 3, but only zones 1 and 3 follow, since 255 is dropped without leaving a
    // gap.
    Put32(b, 4, 3);
    Put32(b, 8, 1);
    Put32(b, 12, 3);
    if (named) {
        PutText(b, 72, "Staff");
    }
    return b;
}

class RuleSend : public DeviceRulesFixture {
  protected:
    // Builds the expected result line from the same string resources the send uses, so the tests
    // do not depend on their wording. The outcome text serves as a format only when there is a
    // detail to put into it.
    QString Line(uint32_t id, int outcomeId, const QString& detail = QString()) {
        QString outcome = LoadString(outcomeId);
        if (!detail.isEmpty()) {
            outcome = QString::asprintf(outcome.toUtf8().constData(), detail.toUtf8().constData());
        }
        // Each line without the line end its text carries: the result joins the lines itself.
        return QString::asprintf(LoadString(40204).toUtf8().constData(), id, outcome.toUtf8().constData())
            .trimmed();
    }
    QString m_result;
    int m_results = 0;
    void SetUp() override {
        DeviceRulesFixture::SetUp();
        // Catches the result text instead of showing it, and counts the calls, since a send must
        // report exactly once. The hook captures this fixture, so TearDown has to reset it before
        // the fixture goes away.
        RuleSendHooks().showTransferResult = [this](const QString& text) {
            m_result = text;
            ++m_results;
        };
    }
    void TearDown() override {
        RuleSendHooks() = CRuleSendHooks();
        DeviceRulesFixture::TearDown();
    }
};

// Runs one classic send over every kind of link: two TCP devices, two terminals sharing one serial
// line, a module reader, an access controller and a virtual terminal on a stick. Each table is
// then compared with the golden bytes.
TEST_F(RuleSend, ClassicSendReplacesEveryDevicesTablesAndSkipsWhatTheModelDoesNotConcern) {
    ClassicRules();
    TerminalSimulator tcp(SimConfigWithSdkKeys());
    const uint16_t port = tcp.listenTcp();
    TcpTerminal(tcp, port, 1);
    TcpTerminal(tcp, port, 5, 16); // Quillet Plus reader
    TerminalSimulator line(SimConfigWithSdkKeys());
    line.addTerminal(2);
    line.addTerminal(3);
    const std::string pty = line.openPty();
    // Devices 2 and 3 share COM3, so both are served over the same pseudo-terminal and told apart
    // by their IDs.
    OnSerial(AddDevice(2, kFamilyTalonis, 7, kLinkSerial), QStringLiteral("COM3"), pty);
    OnSerial(AddDevice(3, kFamilyTalonis, 7, kLinkSerial), QStringLiteral("COM3"), pty);
    auto module = portavia::sim::ModuleSim::CreatePty(115200, false);
    module->AddModule(7, true);
    portavia::sim::ModuleRulesSim rules(*module);
    OnSerial(AddDevice(7, kFamilyModuleReader, 2, kLinkSerial), QStringLiteral("COM6"), module->SlavePath());
    AddDevice(9, kFamilyQLACon, 1, kLinkTcp);
    // A virtual terminal on a stick.
    vtside::UseTestKey();
    vtside::Stick stick;
    const std::string folder = stick.Folder(1600);
    Bytes sysInfo(kSysInfoBlockSize, 0);
    PutText(sysInfo, kSysInfoModelOffset, "Talonis TQR");
    PutText(sysInfo, kSysInfoFirmwareOffset, "1.42");
    vtside::WriteFile(folder + "/db/sysinfo", sysInfo);
    // The stick starts with an empty table, so whatever is read back from slots 1 came from this
    // send.
    vtside::WriteClassicTable(folder, vtside::ClassicTable{});
    const QString root = QString::fromStdString(stick.root());
    // The lister is global. It is set back further down, once the stick has been read, so that no
    // later test sees this mount.
    SetRemovableMountLister([root] { return std::vector<CRemovableMount>{{root, QString(), QString()}}; });
    AddDevice(1600, kFamilyTalonis, 9, kLinkUsbMemory)->strMountPoint = root;
    // Old records that the send must replace.
    for (uint32_t id : {1u, 2u, 3u, 5u}) {
        TerminalSimulator& sim = id == 2 || id == 3 ? line : tcp;
        sim.with(id, [](portavia::sim::SimTerminal& t) {
            auto& tables = t.state<AccessTableStore>();
            // No rule has index 40. On devices 1 to 3 the record can disappear only through a
            // clearing. On device 5, which takes no classic rules, it has to survive.
            tables.groups.records[40] = portavia::sim::makeTableRecord(104, 40);
            tables.holidays.records[40] = portavia::sim::makeTableRecord(124, 40);
            return 0;
        });
    }
    rules.With([](auto& r) {
        r.State(7).groups[40] = std::vector<uint8_t>(72, 1);
        return 0;
    });

    CAccessRuleSend send;
    // SendToDevices returns 1 when no device is left with unsent rules and 3 otherwise. The flag
    // g_AccessRulesUnsent follows it as 0 or 1.
    EXPECT_EQ(send.SendToDevices(), 1);
    EXPECT_EQ(g_AccessRulesUnsent, 0);

    // Holidays and schedules go to every terminal, whatever its door zones. Only the groups depend
    // on them, so they are checked one device at a time below.
    for (uint32_t id : {1u, 2u, 3u}) {
        const AccessTableStore tables = Tables(id == 1 ? tcp : line, id);
        SCOPED_TRACE(id);
        EXPECT_EQ(Keys(tables.holidays.records), std::vector<uint32_t>{1});
        EXPECT_EQ(tables.holidays.records.at(1), GoldenHoliday(true));
        EXPECT_EQ(Keys(tables.schedules.records), std::vector<uint32_t>{1}) << "the fixed zones stay behind";
        EXPECT_EQ(tables.schedules.records.at(1), GoldenSchedule(true));
    }
    EXPECT_EQ(Tables(tcp, 1).groups.records.at(1), GoldenGroup(1, true));
    EXPECT_EQ(Keys(Tables(tcp, 1).groups.records), std::vector<uint32_t>{1});
    EXPECT_TRUE(Tables(line, 2).groups.records.empty()) << "in no door zone: no groups";
    EXPECT_EQ(Keys(Tables(line, 3).groups.records), std::vector<uint32_t>{2});
    EXPECT_EQ(Tables(line, 3).groups.records.at(2), GoldenGroup(2, true));

    rules.With([](auto& r) {
        const portavia::sim::RulesModule& m = r.State(7);
        EXPECT_EQ(Keys(m.holidays), std::vector<uint32_t>{1});
        // The module reader gets the records without names, so these are the short golden forms.
        EXPECT_EQ(m.holidays.at(1), GoldenHoliday(false));
        EXPECT_EQ(m.schedules.at(1), GoldenSchedule(false));
        EXPECT_EQ(Keys(m.schedules), std::vector<uint32_t>{1});
        EXPECT_EQ(Keys(m.groups), std::vector<uint32_t>{1});
        EXPECT_EQ(m.groups.at(1), GoldenGroup(1, false));
        return 0;
    });

    vtside::ClassicTable vt;
    ASSERT_TRUE(vtside::ReadClassicTable(folder, vt));
    EXPECT_EQ(BytesOf(vt.holidays[1]), GoldenHoliday(true));
    EXPECT_EQ(BytesOf(vt.schedules[1]), GoldenSchedule(true));
    EXPECT_EQ(BytesOf(vt.groups[1]), GoldenGroup(1, true));
    EXPECT_EQ(vt.groups[2].index, 0xFFFFFFFFu) << "group 2 is not for the virtual terminal";
    SetRemovableMountLister(nullptr);

    // A disable before every clear and every add, the enable after the third step.
    EXPECT_EQ(TableCommands(tcp, 1),
              (std::vector<uint16_t>{kDisable, kRemoveHoliday, kDisable, kAddHoliday, kDisable,
                                     kRemoveSchedule, kDisable, kAddSchedule, kDisable, kRemoveGroup,
                                     kDisable, kAddGroup, kEnable}));
    // The disables before the single steps must not outlast the send, or the terminal would stay
    // out of use.
    EXPECT_FALSE(Disabled(tcp, 1));
    // The Quillet Plus reader takes no classic rules: it is not even connected.
    const auto frames = tcp.frames();
    // Every frame is counted here, not just the table commands, so a mere status check to device 5
    // would fail the test.
    EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                            [](const auto& frame) { return frame.header.terminalId == 5; }),
              0);
    EXPECT_EQ(Keys(Tables(tcp, 5).holidays.records), std::vector<uint32_t>{40});

    // Skipped devices are announced in the pop-up as well, although nothing is sent to them.
    EXPECT_TRUE(m_popups.texts.contains(QStringLiteral("장치[ID:5]로 전송")));
    EXPECT_TRUE(m_popups.texts.contains(QStringLiteral("장치[ID:9]로 전송")));
    // The progress pop-up went up device by device while the send ran, and was hidden at its end.
    ASSERT_FALSE(m_popups.percentages.empty());
    EXPECT_EQ(m_popups.percentages.front(), 0);
    EXPECT_TRUE(std::is_sorted(m_popups.percentages.begin(), m_popups.percentages.end()));
    EXPECT_GT(m_popups.percentages.back(), 0);
    EXPECT_GE(m_popups.hidden, 1);
    EXPECT_EQ(m_results, 1);
    // There is one line per device in ascending ID order. The skipped devices 5 and 9 get text
    // 67801 instead of 67800, and the send still counts as complete.
    EXPECT_EQ(m_result, QStringList({Line(1, 67800), Line(2, 67800), Line(3, 67800), Line(5, 67801),
                                     Line(7, 67800), Line(9, 67801), Line(1600, 67800)})
                            .join('\n'));
}

TEST_F(RuleSend, TheAccessViewsSendThroughTheInstalledSends) {
    InstallRuleSends();
    CAccessContainer classic(false);
    EXPECT_EQ(classic.SendToDevices(), 1) << "no device: nothing left unsent";
    EXPECT_EQ(g_AccessRulesUnsent, 0);
    // InstallRuleSends changes global hooks, so they go back to their defaults here and later
    // tests do not run through them.
    AccessFrameHooks() = CAccessFrameHooks();
}

TEST_F(RuleSend, AnUnreachableDeviceIsReportedAndKeepsTheFlag) {
    ClassicRules();
    TerminalSimulator tcp(SimConfigWithSdkKeys());
    const uint16_t port = tcp.listenTcp();
    TcpTerminal(tcp, port, 1);
    CDeviceRecord* gone = AddDevice(2, kFamilyTalonis, 7, kLinkTcp);
    // Device 2 is in no door zone, yet it is still due the holidays and schedules. Failing to
    // reach it therefore leaves rules unsent.
    gone->nIPPort = 1; // nobody listens
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 3);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    // The failure of device 2 takes nothing from device 1. Its detail is only checked for being
    // present, since the text depends on the connection error.
    ASSERT_EQ(send.Lines().size(), 2u);
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::Sent);
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::NotReached);
    EXPECT_FALSE(send.Lines()[1].detail.isEmpty());
}

// A device that the model gives nothing is never connected, so one that is off neither slows the
// send nor keeps it from completing; a device that does get rules and is off still counts.
TEST_F(RuleSend, DevicesThatGetNothingAreNeitherConnectedNorCountedInEitherModel) {
    ClassicRules();
    TerminalSimulator tcp(SimConfigWithSdkKeys());
    const uint16_t port = tcp.listenTcp();
    TcpTerminal(tcp, port, 1);
    struct Case {
        const char* name;
        bool extended;
        int family, type;
        int expected;
        RuleSendOutcome outcome;
    };
    // Terminal 1 is served in each case, and device 5 varies. The expected value is 1 where the
    // model has nothing for device 5, and 3 where it is due rules but is off.
    const Case cases[] = {
        {"classic, Quillet Plus reader", false, kFamilyQL2Reader, 16, 1, RuleSendOutcome::NotApplicable},
        {"classic, access controller", false, kFamilyQLACon, 1, 1, RuleSendOutcome::NotApplicable},
        {"classic, module reader", false, kFamilyModuleReader, 2, 3, RuleSendOutcome::NotReached},
        {"extended, terminal type 12", true, kFamilyTalonis, 12, 1, RuleSendOutcome::NotApplicable},
        {"extended, terminal type 18", true, kFamilyTalonis, 18, 1, RuleSendOutcome::NotApplicable},
        {"extended, module reader", true, kFamilyModuleReader, 3, 1, RuleSendOutcome::NotApplicable},
        {"extended, Quillet Plus reader", true, kFamilyQL2Reader, 17, 3, RuleSendOutcome::NotReached},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDeviceRecord* off = AddDevice(5, c.family, c.type, kLinkTcp);
        // Any attempt to connect would fail and give NotReached, so the outcome NotApplicable
        // proves that none was made.
        off->nIPPort = 1; // nobody listens
        tcp.clearFrames();
        // The flag starts at 1, so finding 0 afterwards shows that the send itself cleared it.
        g_AccessRulesUnsent = 1;
        // Each send runs through its own type and is then kept through the common base, so the
        // lines of both models are checked by the same code.
        std::unique_ptr<CRuleSendBase> send;
        int result = 0;
        if (c.extended) {
            auto ex = std::make_unique<CAccessRuleSendEx>();
            result = ex->SendToDevices();
            send = std::move(ex);
        } else {
            auto classic = std::make_unique<CAccessRuleSend>();
            result = classic->SendToDevices();
            send = std::move(classic);
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(g_AccessRulesUnsent, c.expected == 1 ? 0 : 1);
        ASSERT_EQ(send->Lines().size(), 2u);
        EXPECT_EQ(send->Lines()[0].outcome, RuleSendOutcome::Sent);
        EXPECT_EQ(send->Lines()[1].outcome, c.outcome);
        // A detail exists only when there is an error to explain.
        EXPECT_EQ(send->Lines()[1].detail.isEmpty(), c.outcome == RuleSendOutcome::NotApplicable);
        EXPECT_TRUE(m_popups.texts.contains(QStringLiteral("장치[ID:5]로 전송")));
        // The text before the first parenthesis is the fixed part of message 67802. The detail
        // behind it varies, so it is cut off before the search.
        EXPECT_EQ(m_result.contains(LoadString(67802).section(QLatin1Char('('), 0, 0).trimmed()),
                  c.outcome == RuleSendOutcome::NotReached);
        // Device 5 has to go before the next case adds it again with another family and type.
        g_DeviceMap.Remove(5);
    }
}

// Terminal 1 takes four groups but its table holds three; terminal 2 follows it.
class RuleSendFaults : public RuleSend {
  protected:
    void SetUp() override {
        RuleSend::SetUp();
        // Three extra groups make four for door zone 1: 1, 10, 11 and 12.
        ClassicRules(3);
        CDoorZoneData doors = *g_DoorZoneMap.Lookup(1);
        // Terminal 2 joins door zone 1 in slot 3 and the count goes from 3 to 4, so it is due the
        // same four groups. The changed copy has to be put back into the map to take effect.
        doors.nMembers[doors.nMemberCount++] = 2;
        g_DoorZoneMap.AddCopy(doors);
        port = sim.listenTcp();
        TcpTerminal(sim, port, 1);
        TcpTerminal(sim, port, 2);
        sim.with(1, [](portavia::sim::SimTerminal& t) {
            // Groups 1, 10 and 11 fit, and the add of group 12 is refused.
            t.state<AccessTableStore>().groups.limit = 3;
            return 0;
        });
    }
    void SetGroupLimit(size_t limit) {
        sim.with(1, [limit](portavia::sim::SimTerminal& t) {
            t.state<AccessTableStore>().groups.limit = limit;
            return 0;
        });
    }
    TerminalSimulator sim{SimConfigWithSdkKeys()};
    uint16_t port = 0;
};

TEST_F(RuleSendFaults, IgnoreKeepsWhatWasSentNamesTheStepAndASecondSendCompletes) {
    m_prompter.AnswerMessage(IDIGNORE);
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 3);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_TRUE(m_prompter.asked[0].text.startsWith(
        QStringLiteral("장치[ID:1]에 출입그룹 전송에 실패하였습니다\r\n")));
    EXPECT_EQ(m_prompter.asked[0].style, unsigned(MB_ICONERROR | MB_ABORTRETRYIGNORE));
    // Ignore undoes nothing: the three groups accepted before the refusal stay, and the send moves
    // on to terminal 2, which gets all four.
    EXPECT_EQ(Keys(Tables(sim, 1).groups.records), (std::vector<uint32_t>{1, 10, 11}));
    EXPECT_EQ(Keys(Tables(sim, 2).groups.records), (std::vector<uint32_t>{1, 10, 11, 12}));
    ASSERT_EQ(send.Lines().size(), 2u);
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::TableIncomplete);
    EXPECT_TRUE(send.Lines()[0].detail.contains(QStringLiteral("출입그룹 전송에 실패")));
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::Sent);
    EXPECT_TRUE(m_result.contains(QStringLiteral("장치[ID:1] 전송 결과 : ")));

    SetGroupLimit(64);
    CAccessRuleSend again;
    // The second send clears each table before it adds, so the remains of the first one do no harm
    // and all four groups arrive.
    EXPECT_EQ(again.SendToDevices(), 1);
    EXPECT_EQ(g_AccessRulesUnsent, 0);
    EXPECT_EQ(Keys(Tables(sim, 1).groups.records), (std::vector<uint32_t>{1, 10, 11, 12}));
}

TEST_F(RuleSendFaults, ATerminalSilentAfterTheFourthGroupIsReportedAndTheNextOneServed) {
    // The limit is lifted so that the missing answer is the only thing that can fail.
    SetGroupLimit(64);
    // Terminal 1 takes the fourth group's record and never answers it.
    auto adds = std::make_shared<int>(0);
    // An add takes two steps: the announcement is answered first, then the record arrives and gets
    // its own answer. The silence falls on the second one, when the record has already been sent.
    sim.setHandler(kAddGroup, [adds](portavia::sim::CommandContext& ctx) {
        ctx.reply(0);
        auto data = ctx.receive(5000);
        if (!data) {
            return;
        }
        // The ID is tested first, so only terminal 1's records are counted. The fourth is not
        // stored either, which leaves groups 1, 10 and 11.
        if (ctx.terminal().id() == 1 && ++*adds == 4) {
            return; // silence
        }
        // The record's first four bytes are its index, the key under which the table files it.
        const uint32_t index = static_cast<uint32_t>(Get32(data->data.data(), 0));
        ctx.terminal().state<AccessTableStore>().groups.records[index] = data->data;
        ctx.reply(0);
    });
    m_prompter.AnswerMessage(IDIGNORE);
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 3);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    EXPECT_EQ(Keys(Tables(sim, 1).groups.records), (std::vector<uint32_t>{1, 10, 11}));
    EXPECT_EQ(Keys(Tables(sim, 2).groups.records), (std::vector<uint32_t>{1, 10, 11, 12}));
    ASSERT_EQ(send.Lines().size(), 2u);
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::TableIncomplete);
    EXPECT_TRUE(send.Lines()[0].detail.contains(QStringLiteral("출입그룹 전송에 실패")));
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::Sent);
}

TEST_F(RuleSendFaults, RetrySendsTheSameRecordAfterAFreshDisable) {
    // The action runs while the question is up, so the table already has room when Retry is
    // answered.
    m_prompter.actions.push_back([this] { SetGroupLimit(64); });
    m_prompter.AnswerMessage(IDRETRY);
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 1);
    EXPECT_EQ(Keys(Tables(sim, 1).groups.records), (std::vector<uint32_t>{1, 10, 11, 12}));
    const std::vector<uint16_t> commands = TableCommands(sim, 1);
    const std::vector<uint16_t> tail(commands.end() - 5, commands.end());
    // The refused add, a new disable, the same add again, and the enable only at the very end.
    EXPECT_EQ(tail, (std::vector<uint16_t>{kDisable, kAddGroup, kDisable, kAddGroup, kEnable}));
    // Four groups and one repeat make five adds. Retry thus resumes at the refused record and does
    // not start the table over.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), kAddGroup), 5);
}

TEST_F(RuleSendFaults, AbortOnTheFirstHolidayEnablesTheTerminalAndLeavesTheOthersAlone) {
    sim.with(2, [](portavia::sim::SimTerminal& t) {
        // If the send touched terminal 2 after Abort, its first clearing would remove this record.
        t.state<AccessTableStore>().holidays.records[40] = portavia::sim::makeTableRecord(124, 40);
        return 0;
    });
    portavia::sim::Faults faults;
    faults.replyCodeFor[kAddHoliday] = 108;
    sim.setFaults(faults);
    m_prompter.AnswerMessage(IDABORT);
    const int hiddenBefore = m_popups.hidden;
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 3);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    EXPECT_TRUE(
        m_prompter.asked[0].text.startsWith(QStringLiteral("장치[ID:1]에 휴일군 전송에 실패하였습니다")));
    // Abort stops the send, but the terminal it was working on is still enabled first.
    EXPECT_FALSE(Disabled(sim, 1));
    EXPECT_EQ(TableCommands(sim, 1).back(), kEnable);
    EXPECT_GT(m_popups.hidden, hiddenBefore);
    EXPECT_TRUE(TableCommands(sim, 2).empty());
    EXPECT_EQ(Keys(Tables(sim, 2).holidays.records), std::vector<uint32_t>{40});
    // A device that was never reached still gets its line, marked NotVisited.
    ASSERT_EQ(send.Lines().size(), 2u);
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::TableIncomplete);
    // The line names the step that failed and the terminal's answer, as the box did.
    QString named = m_prompter.asked[0].text;
    // The box puts the step and the terminal's answer on two lines. The result line has the same
    // words with the break replaced by a dash.
    named.replace(QStringLiteral("\r\n"), QStringLiteral(" - "));
    EXPECT_TRUE(send.Lines()[0].detail.contains(named)) << send.Lines()[0].detail.toStdString();
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::NotVisited);
    EXPECT_EQ(m_results, 1) << "the result is shown after Abort too";
}

TEST_F(RuleSendFaults, ABusyTerminalEndsTheSend) {
    portavia::sim::Faults faults;
    // Status answer 203 means busy to the send. Unlike a refused record it offers no Retry, only a
    // message to confirm, and terminal 2 is not tried.
    faults.replyCodeFor[kCheckStatus] = 203;
    sim.setFaults(faults);
    bool lockFree = false;
    // The lock is tested while the message is up. Holding it then would block other users of the
    // devices for as long as nobody answers.
    m_prompter.actions.push_back([&] { lockFree = RuleSendLockFreeElsewhere(); });
    m_prompter.AnswerMessage(IDOK);
    CAccessRuleSend send;
    EXPECT_EQ(send.SendToDevices(), 3);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(60189)});
    EXPECT_TRUE(lockFree) << "the busy message waited with the device lock held";
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    ASSERT_EQ(send.Lines().size(), 2u);
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::Busy);
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::NotVisited);
    EXPECT_TRUE(TableCommands(sim, 2).empty());
}

// How a failure of terminal 1 comes about in the questions-between-sessions tests below.
struct RuleSendFault {
    const char* name;
    // Called right before the send. What it sets through setFaults is lifted again while the box
    // is up.
    std::function<void(TerminalSimulator&)> set;
};

// The failure's box waits with the device lock free, and so does the result; Retry, in a session
// of its own (over a fresh link when the link dropped), then gives the device every table. Runs
// the send of `Send` once per fault: one box, naming device 1 with `boxStart`, answered Retry;
// `checkDevice` then checks the tables of each of the `terminals`, which all end enabled.
template <class Send>
void ExpectRetryCompletesTheTerminal(ActingPrompter& prompter, TerminalSimulator& sim,
                                     std::initializer_list<RuleSendFault> faults, const QString& boxStart,
                                     std::initializer_list<uint32_t> terminals, size_t lines,
                                     const std::function<void(uint32_t)>& checkDevice) {
    for (const RuleSendFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        g_AccessRulesUnsent = 1;
        fault.set(sim);
        bool boxLockFree = false;
        bool resultLockFree = false;
        // Lifting the fault while the question stands gives Retry a healthy terminal, so a second
        // box would mean that the retry itself failed.
        prompter.actions.push_back([&] {
            boxLockFree = RuleSendLockFreeElsewhere();
            sim.setFaults({});
        });
        prompter.AnswerMessage(IDRETRY);
        const auto shown = RuleSendHooks().showTransferResult;
        // Wraps the fixture's hook to test the lock at the moment of the result, then passes the
        // text on. It refers to locals of this round, so it is taken out again right after the
        // send, before an ASSERT could leave the function.
        RuleSendHooks().showTransferResult = [&](const QString& text) {
            resultLockFree = RuleSendLockFreeElsewhere();
            shown(text);
        };
        Send send;
        EXPECT_EQ(send.SendToDevices(), 1);
        RuleSendHooks().showTransferResult = shown;
        // Exactly one question: the retry passes, and the second device raises none.
        ASSERT_EQ(prompter.asked.size(), 1u);
        EXPECT_TRUE(prompter.asked[0].text.startsWith(boxStart)) << prompter.asked[0].text.toStdString();
        EXPECT_TRUE(boxLockFree) << "the question waited with the device lock held";
        EXPECT_TRUE(resultLockFree) << "the result waited with the device lock held";
        EXPECT_EQ(g_AccessRulesUnsent, 0);
        for (uint32_t id : terminals) {
            SCOPED_TRACE(id);
            checkDevice(id);
            EXPECT_FALSE(Disabled(sim, id));
        }
        ASSERT_EQ(send.Lines().size(), lines);
        // Only the first two lines must be Sent. In the extended tests two more follow, for
        // devices that this model does not concern.
        EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::Sent);
        EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::Sent);
        // The list of questions has to be empty again, since each round expects exactly one.
        prompter.asked.clear();
    }
}

// A fault that makes the terminal refuse one command with 108.
RuleSendFault Refused(const char* name, int command) {
    // The command is captured by value because the fault is armed only after this function has
    // returned.
    return {name, [command](TerminalSimulator& s) {
                portavia::sim::Faults f;
                f.replyCodeFor[command] = 108;
                s.setFaults(f);
            }};
}

TEST_F(RuleSendFaults, TheBoxWaitsOutsideTheSessionAndRetryCompletesTheTerminal) {
    // All four groups have to fit, or the limit would raise a second box on top of the fault under
    // test.
    SetGroupLimit(64);
    // The refused holiday fails in the holiday step and the dropped link in the group step, so the
    // expected start of the box ends before the name of the step.
    ExpectRetryCompletesTheTerminal<CAccessRuleSend>(
        m_prompter, sim, {Refused("refused holiday", kAddHoliday), {"link dropped", DropTerminal1AfterItsGroupClearing}},
        QStringLiteral("장치[ID:1]에 "), {1, 2}, 2, [this](uint32_t id) {
            EXPECT_EQ(Keys(Tables(sim, id).holidays.records), std::vector<uint32_t>{1});
            EXPECT_EQ(Keys(Tables(sim, id).groups.records), (std::vector<uint32_t>{1, 10, 11, 12}));
        });
}

// ---- extended model ------------------------------------------------------------------------------

class RuleSendEx : public RuleSend {
  protected:
    void SetUp() override {
        RuleSend::SetUp();
        port = sim.listenTcp();
        TcpTerminal(sim, port, 1);
        TcpTerminal(sim, port, 5, 16);
        AddDevice(7, kFamilyModuleReader, 2, kLinkTcp)->nIPPort = 1; // would fail if connected
        AddDevice(9, kFamilyQLACon, 1, kLinkTcp);
        for (uint32_t id : {1u, 5u}) {
            sim.with(id, [](portavia::sim::SimTerminal& t) {
                auto& tables = t.state<AccessTableStore>();
                // Both devices get a classic record and old extended tables. The classic one shows
                // which device is cleared, and the indexes 41 and 42 show whether an extended
                // table was replaced.
                tables.holidays.records[40] = portavia::sim::makeTableRecord(124, 40);
                tables.holidaysEx.records = {portavia::sim::makeTableRecord(304, 41)};
                tables.schedulesEx.records = {portavia::sim::makeTableRecord(232, 42)};
                return 0;
            });
        }
        CTimeCodeData code;
        code.nIndex = 1;
        code.nStartHour[0] = 9;
        code.nEndHour[0] = 17;
        g_TimeCodeMap.AddCopy(code);
        CTimeZoneDataEx zone;
        zone.nIndex = 3;
        zone.strName = QStringLiteral("Day");
        zone.tCodeMon = 1;
        zone.tCodeSun = 2; // removed after the load below
        // Day 0 is Sunday. Time code 2 is not in the map, so this period is stale and must go out
        // as zero.
        zone.SetPeriod(0, 0, 60, 120);
        g_TimeZoneMapEx.AddCopy(zone);
        // Zone 254 and group 253 are fixed entries. The tests expect one schedule and one group on
        // each device, so sending either would show.
        zone.nIndex = 254;
        g_TimeZoneMapEx.AddCopy(zone);
        CAccessGroupDataEx group;
        group.nIndex = 1;
        group.strName = QStringLiteral("All");
        // Time zone 3 with device 0, which stands for every device.
        group.AddPair(3, 0);
        g_AccessGroupMapEx.AddCopy(group);
        group.nIndex = 253;
        g_AccessGroupMapEx.AddCopy(group);
    }
    TerminalSimulator sim{SimConfigWithSdkKeys()};
    uint16_t port = 0;
};

TEST_F(RuleSendEx, SendsThreeWholeTablesToTerminalsAndQuilletPlusReadersOnly) {
    CAccessRuleSendEx send;
    EXPECT_EQ(send.SendToDevices(), 1);
    EXPECT_EQ(g_AccessRulesUnsent, 0);
    for (uint32_t id : {1u, 5u}) {
        SCOPED_TRACE(id);
        const AccessTableStore tables = Tables(sim, id);
        EXPECT_TRUE(tables.holidaysEx.records.empty()) << "no holiday groups: count 0 empties the table";
        ASSERT_EQ(tables.schedulesEx.records.size(), 1u);
        Bytes schedule(232, 0);
        Put32(schedule, 0, 3);
        PutText(schedule, 4, "Day");
        // Monday's block is at 44 + 20 = 64, with 9 * 60 = 540 as its start and 17 * 60 = 1020 as
        // its end.
        Put16(schedule, 44 + 20, 540); // Monday 09:00-17:00; Sunday's code is gone: zero
        Put16(schedule, 44 + 22, 1020);
        EXPECT_EQ(tables.schedulesEx.records[0], schedule);
        ASSERT_EQ(tables.groupsEx.records.size(), 1u);
        EXPECT_EQ(Get32(tables.groupsEx.records[0].data(), 0), 1);
    }
    EXPECT_TRUE(Tables(sim, 1).holidays.records.empty()) << "a terminal loses its classic tables";
    EXPECT_EQ(Keys(Tables(sim, 5).holidays.records), std::vector<uint32_t>{40}) << "a reader keeps them";
    EXPECT_FALSE(Disabled(sim, 1));
    EXPECT_EQ(TableCommands(sim, 1).back(), kEnable);
    // The lines follow the device IDs 1, 5, 7 and 9. The last two get nothing in this model, and
    // the send still returns 1.
    ASSERT_EQ(send.Lines().size(), 4u);
    EXPECT_EQ(send.Lines()[2].outcome, RuleSendOutcome::NotApplicable); // module reader: no call
    EXPECT_EQ(send.Lines()[3].outcome, RuleSendOutcome::NotApplicable);
    EXPECT_TRUE(m_popups.texts.contains(QStringLiteral("장치[ID:7]로 전송")));
}

TEST_F(RuleSendEx, ARefusedClearingEndsTheSendWithThatDevicesLine) {
    portavia::sim::Faults faults;
    // The extended send first clears a terminal's classic tables, so refusing this command stops
    // it before any extended table goes out.
    faults.replyCodeFor[kRemoveSchedule] = 108;
    sim.setFaults(faults);
    CAccessRuleSendEx send;
    EXPECT_EQ(send.SendToDevices(), 3);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
    ASSERT_EQ(send.Lines().size(), 4u);
    // Cleared marks a device whose send ended at a clearing, not a success. Unlike a refused table
    // it brings no question, and the devices after it are not visited.
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::Cleared);
    EXPECT_TRUE(send.Lines()[0].detail.contains(QStringLiteral("출입시간 삭제에 실패")));
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::NotVisited);
    EXPECT_EQ(Tables(sim, 5).schedulesEx.records.size(), 1u);
    // The terminal is enabled again even though the send broke off.
    EXPECT_FALSE(Disabled(sim, 1));
}

TEST_F(RuleSendEx, AnIgnoredTableLeavesTheDevicesPreviousTable) {
    portavia::sim::Faults faults;
    faults.replyCodeFor[kSetAllEx] = 108;
    sim.setFaults(faults);
    // Three tables on each of two devices, all refused.
    for (int i = 0; i < 6; ++i) {
        m_prompter.AnswerMessage(IDIGNORE);
    }
    CAccessRuleSendEx send;
    EXPECT_EQ(send.SendToDevices(), 3);
    const QStringList asked = m_prompter.Messages();
    // Ignore moves on to the next table of the same device, so the questions come in the order
    // holidays, schedules, groups, first for device 1 and then for device 5.
    ASSERT_EQ(asked.size(), 6);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("장치[ID:1]에 휴일군 전송에 실패하였습니다\r\n")));
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("장치[ID:1]에 출입시간 전송에 실패하였습니다\r\n")));
    EXPECT_TRUE(asked[2].startsWith(QStringLiteral("장치[ID:1]에 출입그룹 전송에 실패하였습니다\r\n")));
    for (uint32_t id : {1u, 5u}) {
        const AccessTableStore tables = Tables(sim, id);
        // An extended table is replaced as a whole by one command. A refusal therefore leaves the
        // old records 41 and 42 in place, whereas a classic table is emptied before its first add.
        ASSERT_EQ(tables.schedulesEx.records.size(), 1u);
        EXPECT_EQ(Get32(tables.schedulesEx.records[0].data(), 0), 42);
        EXPECT_EQ(Get32(tables.holidaysEx.records[0].data(), 0), 41);
    }
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::TableIncomplete);
    EXPECT_EQ(g_AccessRulesUnsent, 1);
}

TEST_F(RuleSendEx, TheBoxWaitsOutsideTheSessionAndRetryCompletesTheTerminal) {
    // Here the link drops after the last clearing, and the first thing sent after that is the
    // holiday table. Both faults thus hit the same step, and the box can be checked up to its line
    // end.
    ExpectRetryCompletesTheTerminal<CAccessRuleSendEx>(
        m_prompter, sim,
        {Refused("refused holiday table", kSetAllEx), {"link dropped", DropTerminal1AfterItsGroupClearing}},
        QStringLiteral("장치[ID:1]에 휴일군 전송에 실패하였습니다\r\n"), {1, 5}, 4, [this](uint32_t id) {
            const AccessTableStore tables = Tables(sim, id);
            EXPECT_TRUE(tables.holidaysEx.records.empty());
            // The one schedule is number 3 and no longer the old 42, so the retry did replace the
            // table.
            ASSERT_EQ(tables.schedulesEx.records.size(), 1u);
            EXPECT_EQ(Get32(tables.schedulesEx.records[0].data(), 0), 3);
        });
}

TEST_F(RuleSendEx, AbortNamesTheRefusedTableAndTheReaderAnswerOnThatDevicesLine) {
    portavia::sim::Faults faults;
    faults.replyCodeFor[kSetAllEx] = 108;
    sim.setFaults(faults);
    m_prompter.AnswerMessage(IDABORT);
    CAccessRuleSendEx send;
    EXPECT_EQ(send.SendToDevices(), 3);
    // One box in all: after Abort neither the remaining tables nor device 5 raise another.
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    QString named = m_prompter.asked[0].text;
    ASSERT_TRUE(named.startsWith(QStringLiteral("장치[ID:1]에 휴일군 전송에 실패하였습니다\r\n")));
    named.replace(QStringLiteral("\r\n"), QStringLiteral(" - "));
    ASSERT_EQ(send.Lines().size(), 4u);
    EXPECT_EQ(send.Lines()[0].outcome, RuleSendOutcome::TableIncomplete);
    EXPECT_TRUE(send.Lines()[0].detail.contains(named)) << send.Lines()[0].detail.toStdString();
    // The refused table and the answer also have to appear in the text shown to the user, not only
    // in the stored line.
    EXPECT_TRUE(m_result.contains(named));
    EXPECT_FALSE(Disabled(sim, 1));
}

TEST_F(RuleSendEx, MoreRecordsThanTheTableTakesIsReportedAsAFailure) {
    sim.with(1, [](portavia::sim::SimTerminal& t) {
        // Group 2 below joins group 1, so two records meet a table that takes one. Group 253 does
        // not count, as it is not sent.
        t.state<AccessTableStore>().groupsEx.limit = 1;
        return 0;
    });
    CAccessGroupDataEx group;
    group.nIndex = 2;
    group.AddPair(3, 1);
    g_AccessGroupMapEx.AddCopy(group);
    m_prompter.AnswerMessage(IDIGNORE);
    CAccessRuleSendEx send;
    EXPECT_EQ(send.SendToDevices(), 3);
    // The first question is already about the groups, so the holidays and schedules went through.
    // The reader has no such limit and ends as Sent.
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(QStringLiteral("장치[ID:1]에 출입그룹 전송에 실패")));
    EXPECT_EQ(send.Lines()[1].outcome, RuleSendOutcome::Sent);
}

TEST_F(RuleSendEx, AFullHolidayTableHasZerosAfterEveryNameAndInTheLastEightBytes) {
    for (int i = 0; i < 32; ++i) {
        CHolidayGroupDataEx group;
        group.nIndex = i + 1;
        // Name lengths run from 1 to 31, and the last group starts over at 1 (31 % 31 = 0). Each
        // possible remainder of the 32-byte field is covered, down to a single closing zero.
        group.strName = QString(QLatin1Char('h')).repeated(1 + i % 31);
        group.AddEntry(0, 0x000101 + i, 1);
        g_HolidayGroupMapEx.AddCopy(group);
    }
    CAccessRuleSendEx send;
    EXPECT_EQ(send.SendToDevices(), 1);
    const AccessTableStore tables = Tables(sim, 1);
    ASSERT_EQ(tables.holidaysEx.records.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        const Bytes& record = tables.holidaysEx.records[static_cast<size_t>(i)];
        const size_t nameLength = 1 + i % 31;
        EXPECT_EQ(Get32(record.data(), 0), i + 1);
        // The name field covers bytes 4 to 35. A name of one character must leave 31 zeros and one
        // of 31 characters a single zero, with nothing left over from a neighbouring record.
        EXPECT_EQ(Bytes(record.begin() + 4 + nameLength, record.begin() + 36), Bytes(32 - nameLength, 0));
        // Bytes 296 to 303 close the 304-byte record. They have to be zero in each record of the
        // table, not just in the last one.
        EXPECT_EQ(Bytes(record.begin() + 296, record.end()), Bytes(8, 0));
    }
}

} // namespace
