// A terminal page writes over what its terminal holds now, whatever became of the link its copy came
// over. Each row is a page and a way the link went while the program was away - closed by the
// program and opened again, the terminal restarted with other values behind the link the program
// kept, the status walk asking on a socket of its own - with what the user did:
// nothing, or one edit. Its control row keeps the link and the terminal's values. The terminal ends
// holding every byte it held before 적용 but the edit, none of the values it held before it changed
// come back, and the write guard passes every write.
#include "DevConfigTestSupport.h"

#include "core/ConfigStore.h"
#include "core/app/DeviceStep.h"
#include "devconfig/DoorForm.h"
#include "devconfig/FunctionKeyForm.h"
#include "devconfig/IoForm.h"
#include "devconfig/MediaForm.h"
#include "devconfig/NetworkForm.h"
#include "devconfig/ParamForm.h"
#include "devconfig/SetupForm.h"
#include "devconfig/WiegandForm.h"
#include "frame/DeviceWalk.h"
#include "terminal/TerminalConfig.h"
#include "terminal/TerminalConfigCommands.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace devconfigtest;

namespace {

constexpr uint32_t kLinkTerminal = 5;

enum class LinkPage { Param, Network, Io, Door, Setup, FunctionKeys, Media, Wiegand };
enum class LinkWent {
    Kept,            // control: the same link, the same values
    ClosedByProgram, // the program closed its link; the terminal took other values; connected again
    Restarted,       // the terminal restarted with other values behind the link the program kept: the
                     // link answers the selection's status request with a reset
    Walk,            // the status walk asked the terminal on its own socket, then the page was shown
};

// One edit the user makes on a page, and the one field of one block it may change.
struct LinkEdit {
    std::function<bool(IConfigFormHost&)> make;
    uint16_t type;
    size_t offset, width;
};

struct LinkRow {
    std::string name;
    LinkPage page;
    LinkWent went;
    bool edit; // the page's edit of LinkEditOf
};

// The block types each page reads and writes.
std::vector<uint16_t> LinkTypesOf(LinkPage page) {
    switch (page) {
    case LinkPage::Param:
        return {48};
    case LinkPage::Network:
        return {16, 17, 18, 19};
    case LinkPage::Io:
        return {97, 98};
    case LinkPage::Door:
        return {18, 96};
    case LinkPage::Setup:
        return {2, 3};
    case LinkPage::FunctionKeys:
        return {49, 50};
    case LinkPage::Media:
        return {32};
    case LinkPage::Wiegand:
        return {66};
    }
    return {};
}

// A value each page's user changes, the way its controls do, and where the page keeps it.
LinkEdit LinkEditOf(LinkPage page) {
    switch (page) {
    case LinkPage::Param: // the 1:N schedule (a method's schedule also sets the legacy mode word)
        return {[](IConfigFormHost& p) {
                    static_cast<CParamForm&>(p).OnOneToNSchedule(kScheduleNotUsed);
                    return true;
                },
                48, 20, 1};
    case LinkPage::Network: // the RS-232 speed
        return {[](IConfigFormHost& p) {
                    auto& net = static_cast<CNetworkForm&>(p);
                    net.Controls().rs232 = net.Controls().rs232 == 57600 ? 38400 : 57600;
                    net.StoreControls();
                    return true;
                },
                18, kSerial232Speed, 4};
    case LinkPage::Io: // the first input's time
        return {[](IConfigFormHost& p) {
                    CIoEditor& io = static_cast<CIoForm&>(p).Editor();
                    InputEntry entry = io.Entry();
                    entry.inputTimeMs += 10;
                    io.StoreInput(entry, io.Tamper());
                    return true;
                },
                97, 36, 2};
    case LinkPage::Door: // the anti-passback reset time
        return {[](IConfigFormHost& p) {
                    CDoorModel& door = static_cast<CDoorForm&>(p).Model();
                    door.SetApbResetMinutes(door.ApbResetMinutes() + 1);
                    return true;
                },
                96, kDoorApbReset, 4};
    case LinkPage::Setup: // the relay's open time
        return {[](IConfigFormHost& p) {
                    return static_cast<CSetupForm&>(p).SetOpenTimeText(QStringLiteral("7"));
                },
                3, 4, 4};
    case LinkPage::FunctionKeys: // the first key's name
        return {[](IConfigFormHost& p) {
                    auto& keys = static_cast<CFunctionKeyForm&>(p);
                    keys.OnKeySelect(0);
                    return keys.OnNameChange(QStringLiteral("GATE"));
                },
                49, 64, 16};
    case LinkPage::Media: // a display value that needs no restart
        return {[](IConfigFormHost& p) {
                    auto& media = static_cast<CMediaForm&>(p);
                    media.SetDisplayValue(8, media.DisplayValue(8) + 1);
                    return true;
                },
                32, 8, 4};
    case LinkPage::Wiegand: // a byte of the format, as the format wizard edits the page's copy
        return {[](IConfigFormHost& p) {
                    uint8_t* block = static_cast<CWiegandForm&>(p).Block();
                    block[1] = static_cast<uint8_t>(block[1] ^ 0x01);
                    return true;
                },
                66, 1, 1};
    }
    return {};
}

struct LinkAnyPage {
    std::unique_ptr<IConfigFormHost> host;
    CConfigForm* form = nullptr;
};

template <class Page> LinkAnyPage MakeLinkPageOf() {
    auto page = std::make_unique<Page>();
    LinkAnyPage any;
    any.form = &page->Form();
    any.host = std::move(page);
    return any;
}

LinkAnyPage MakeLinkPage(LinkPage page) {
    switch (page) {
    case LinkPage::Param:
        return MakeLinkPageOf<CParamForm>();
    case LinkPage::Network:
        return MakeLinkPageOf<CNetworkForm>();
    case LinkPage::Io:
        return MakeLinkPageOf<CIoForm>();
    case LinkPage::Door:
        return MakeLinkPageOf<CDoorForm>();
    case LinkPage::Setup:
        return MakeLinkPageOf<CSetupForm>();
    case LinkPage::FunctionKeys:
        return MakeLinkPageOf<CFunctionKeyForm>();
    case LinkPage::Media:
        return MakeLinkPageOf<CMediaForm>();
    case LinkPage::Wiegand:
        return MakeLinkPageOf<CWiegandForm>();
    }
    return {};
}

class LinkReadTable : public DevConfigFixture, public ::testing::WithParamInterface<LinkRow> {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
        m_sim.addTerminal(kLinkTerminal);
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoModelOffset, "TQ-200", 6);
        std::memcpy(info.data() + 68, "B12", 3);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.40", 4);
        SetBlock(m_sim, kLinkTerminal, 65, info);
        for (uint16_t type : {2, 3, 16, 17, 18, 19, 32, 48, 49, 50, 66, 96, 97, 98}) {
            std::vector<uint8_t> block = portavia::sim::simFactoryConfigBlock(type);
            if (block.empty()) {
                block.assign(portavia::sim::simConfigBlockSize(type), 0);
            }
            SetBlock(m_sim, kLinkTerminal, type, block);
        }
    }
    // The terminal takes other values in bytes no page control turns into a choice of its list (a
    // value a page shows as the nearest choice is written as that choice, not as read): the last
    // byte of each block and one in its middle, the serial speeds and the door block's last field
    // excepted.
    static std::vector<size_t> ChangedAt(uint16_t type, size_t size) {
        if (type == 18) {
            return {size - 1};
        }
        if (type == 96) {
            return {size / 2 + 1};
        }
        return {size - 1, size / 2 + 1};
    }
    static void OtherValuesOf(portavia::sim::SimTerminal& terminal, LinkPage page) {
        for (uint16_t type : LinkTypesOf(page)) {
            std::vector<uint8_t>& block = terminal.state<ConfigStore>().blocks.at(type);
            for (size_t at : ChangedAt(type, block.size())) {
                block[at] = static_cast<uint8_t>(block[at] + 0x35);
            }
        }
    }
    void OtherValues(LinkPage page) {
        m_sim.with(kLinkTerminal, [&](portavia::sim::SimTerminal& t) { OtherValuesOf(t, page); });
    }
    std::map<uint16_t, std::vector<uint8_t>> Blocks() { return StoreOf(m_sim, kLinkTerminal).blocks; }
    CDeviceRecord* Record() { return g_DeviceMap.Lookup(static_cast<int>(kLinkTerminal)); }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_P(LinkReadTable, TheTerminalKeepsWhatItHoldsButTheEdit) {
    const LinkRow& row = GetParam();
    CDeviceRecord* record = Add(kLinkTerminal, m_port);
    record->nFirmwareVersion = 1400;
    ASSERT_EQ(ConnectInSession(record), kConnectOk);
    LinkAnyPage page = MakeLinkPage(row.page);
    ASSERT_EQ(page.form->Refresh(), 1);
    const auto before = Blocks();

    switch (row.went) {
    case LinkWent::Kept:
        break;
    case LinkWent::ClosedByProgram: {
        {
            const CStepDevice noDevice(0);
            RunDeviceStep([record] { theApp.CloseDeviceHandle(record); });
        }
        OtherValues(row.page);
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
        break;
    }
    case LinkWent::Restarted: {
        m_sim.restartWithOtherValues(
            kLinkTerminal, [&](portavia::sim::SimTerminal& t) { OtherValuesOf(t, row.page); },
            TerminalSimulator::RestartLinks::ResetAtNextRequest);
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
        break;
    }
    case LinkWent::Walk: {
        // The program's link stays; the walk asks on a socket of its own for what the store lacks.
        CConfigStore::Forget(static_cast<int>(kLinkTerminal));
        const CWalkOutcome outcome = RunWalkProbe(WalkProbeFor(*record));
        ASSERT_EQ(outcome.result, kConnectOk);
        ASSERT_TRUE(outcome.door.valid() && outcome.serial.valid());
        ApplyWalkOutcome(outcome);
        ASSERT_NE(Record()->hSdk, -1) << "the program's own link stays";
        const CTalonisConfig* element = g_TalonisConfigCache.FindById(static_cast<int>(kLinkTerminal));
        ASSERT_NE(element, nullptr);
        EXPECT_FALSE(element->bDoorLoaded || element->bSerialLoaded)
            << "the walk's own socket counted as the program's link";
        EXPECT_TRUE(element->bDoorLoaded.ReadOrSeen() && element->bSerialLoaded.ReadOrSeen())
            << "what the walk saw is not kept for the views";
        break;
    }
    }
    // The page is shown again (a visit), then applied.
    m_sim.clearFrames();
    page = MakeLinkPage(row.page);
    ASSERT_EQ(page.form->Refresh(), 1);
    const auto held = Blocks();
    const LinkEdit edit = LinkEditOf(row.page);
    if (row.edit) {
        ASSERT_TRUE(edit.make(*page.host));
    }
    EXPECT_EQ(page.form->OnApply(), 1);
    const auto after = Blocks();
    for (uint16_t type : LinkTypesOf(row.page)) {
        const std::vector<uint8_t>& was = before.at(type);
        const std::vector<uint8_t>& now = held.at(type);
        ASSERT_EQ(after.at(type).size(), now.size()) << "block " << type;
        const bool edited = row.edit && type == edit.type;
        int inField = 0;
        for (size_t i = 0; i < now.size(); ++i) {
            const bool field = edited && i >= edit.offset && i < edit.offset + edit.width;
            if (was[i] != now[i] && !field) {
                EXPECT_NE(after.at(type)[i], was[i])
                    << "block " << type << " +" << i << " went back to the value before the change";
            }
            if (after.at(type)[i] != now[i]) {
                inField += field ? 1 : 0;
                EXPECT_TRUE(field) << "block " << type << " +" << i
                                   << " changed beyond the edit: " << int(now[i]) << " -> "
                                   << int(after.at(type)[i]);
            }
        }
        if (edited) {
            EXPECT_GT(inField, 0) << "the edit did not reach block " << type;
        }
    }
    if (row.went == LinkWent::Walk) {
        // The blocks the walk read are read again on the program's own link before they are shown.
        const std::vector<int> read = ReadTypes(m_sim, kLinkTerminal);
        for (uint16_t type : LinkTypesOf(row.page)) {
            EXPECT_NE(std::find(read.begin(), read.end(), int(type)), read.end())
                << "block " << type << " was not read on the program's link";
        }
    }
}

// The walk asks on its own socket for the serial block the store lacks; before its answer is taken
// the terminal's serial block changes and the network page reads it over the program's link. The
// walk's late answer is kept as seen only where nothing was read: the page's read stays read, with its
// bytes.
TEST_F(LinkReadTable, AReadOverTheProgramsLinkOutlivesTheWalksLateAnswer) {
    CDeviceRecord* record = Add(kLinkTerminal, m_port);
    record->nFirmwareVersion = 1400;
    ASSERT_EQ(ConnectInSession(record), kConnectOk);
    CConfigStore::Forget(static_cast<int>(kLinkTerminal));
    const CWalkOutcome outcome = RunWalkProbe(WalkProbeFor(*record));
    ASSERT_EQ(outcome.result, kConnectOk);
    ASSERT_TRUE(outcome.serial.valid());
    OtherValues(LinkPage::Network);
    LinkAnyPage page = MakeLinkPage(LinkPage::Network);
    ASSERT_EQ(page.form->Refresh(), 1);
    ApplyWalkOutcome(outcome);
    const CTalonisConfig* element = g_TalonisConfigCache.FindById(static_cast<int>(kLinkTerminal));
    ASSERT_NE(element, nullptr);
    EXPECT_NE(element->bSerialLoaded, 0) << "the walk's answer took the place of the program's read";
    EXPECT_EQ(std::vector<uint8_t>(element->serial.begin(), element->serial.end()), Blocks().at(18))
        << "the store holds the walk's older serial block";
}

// Every page, every way the link went, with no edit and with one edit.
std::vector<LinkRow> LinkRows() {
    const std::pair<const char*, LinkPage> pages[] = {
        {"param", LinkPage::Param}, {"network", LinkPage::Network}, {"io", LinkPage::Io},
        {"door", LinkPage::Door},   {"setup", LinkPage::Setup},     {"keys", LinkPage::FunctionKeys},
        {"media", LinkPage::Media}, {"wiegand", LinkPage::Wiegand}};
    const std::pair<const char*, LinkWent> ways[] = {{"kept", LinkWent::Kept},
                                                     {"closed_by_program", LinkWent::ClosedByProgram},
                                                     {"walk", LinkWent::Walk},
                                                     {"restarted", LinkWent::Restarted}};
    return EveryPageWayAndEdit<LinkRow>(pages, ways);
}

INSTANTIATE_TEST_SUITE_P(Pages, LinkReadTable, ::testing::ValuesIn(LinkRows()),
                         [](const ::testing::TestParamInfo<LinkRow>& info) { return info.param.name; });

} // namespace
