// Every page that writes to a device, by every part its read takes (a block, a byte range of one, a
// further command): device A read whole, then device B whose read of exactly one part is refused or
// comes short, then "적용" and "다른 장치에 적용" with no edit. Nothing of B was read as a whole: the
// page says so with 4511 (the controller's relay part with its own text), and B and the other devices
// keep every value they hold. With nothing refused B keeps its values too.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/devconfig/QL2ReaderSupport.h"

#include "devconfig/AuthLimitForm.h"
#include "devconfig/DoorForm.h"
#include "devconfig/FunctionKeyForm.h"
#include "devconfig/IoForm.h"
#include "devconfig/MediaForm.h"
#include "devconfig/NetworkForm.h"
#include "devconfig/ParamForm.h"
#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2CommandCard.h"
#include "devconfig/QL2DoorSetup.h"
#include "devconfig/QL2IO.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/QL2ParamForm.h"
#include "devconfig/QL2WiegandForm.h"
#include "devconfig/QlacInfo.h"
#include "devconfig/SetupForm.h"
#include "devconfig/WiegandForm.h"
#include "module/QlacSim.h"
#include "terminal/TerminalConfigCommands.h"

#include <memory>

using namespace devconfigtest;

namespace {

// String 4511 serves as the printf format and takes the device id as its one unsigned argument.
// The temporary UTF-8 bytes live until the end of the full expression, so the pointer is valid
// during the call.
QString PageReadFailedText(uint32_t id) {
    return QString::asprintf(LoadString(4511).toUtf8().constData(), id);
}

// How the one part's read fails (NotOffered: B's firmware has no such part, and the page reads none).
enum class Failure { None, Refused, Short, NotOffered };

// The read code is the key under which a refusal is planted; the write code is what Written()
// looks for among the frames a device received.
constexpr uint16_t kMifareRead = 177;
constexpr uint16_t kMifareWrite = 176;
constexpr uint16_t kMifarePart = 0xFFFF; // the Mifare configuration (a command of its own)

// A page and the form layer it runs.
struct Page {
    // Owns the page. The raw pointer below refers to the form inside it, so it may be used only
    // while this Page lives.
    std::unique_ptr<IConfigFormHost> host;
    CConfigForm* form = nullptr;
};

// Takes the form's address before the page is moved. Moving the unique_ptr hands over ownership
// but leaves the page object where it is, so the address stays valid.
template <class T> Page MakePage() {
    auto page = std::make_unique<T>();
    CConfigForm* form = &page->Form();
    return {std::move(page), form};
}

// What a device holds that a page may write: its blocks and its Mifare configuration.
struct DeviceHolds {
    // Held by value, so a snapshot taken before the read doesn't change with the simulator
    // afterwards.
    std::map<uint16_t, std::vector<uint8_t>> blocks;
    std::vector<uint8_t> mifare;
    bool operator==(const DeviceHolds&) const = default;
};

// Every question is answered with Cancel: the rows judge by what the devices hold.
void AcceptAnyQuestion(CScriptedPrompter& prompter) {
    // Replaces the handler for questions that have no scripted answer with one that does nothing,
    // so a page may ask without the row having to foresee it.
    prompter.onUnexpected = [](const QString&) {};
}

// ---- Terminal pages ----

enum class SurveyedTerminalPage { Setup, Network, Io, Door, Wiegand, AuthLimit, Media, FunctionKeys, Param };

struct TerminalRow {
    std::string name;
    SurveyedTerminalPage page;
    uint16_t part; // block type, or kMifarePart
    Failure failure;
};

// Covers each block that a row of TerminalRows() fails, so Fail() always shortens a block that
// exists. Block 65 is missing here because Terminal() fills it by hand with the model and
// firmware. A page part added to the rows must be added here too.
const std::vector<uint16_t>& TerminalBlockTypes() {
    static const std::vector<uint16_t> types{1, 2, 3, 4, 16, 17, 18, 19, 32, 48, 49, 50, 51, 66, 96, 97, 98};
    return types;
}

// Builds one row per page with nothing refused, then a refused and a short row for each block the
// page reads, and a refused row for the Mifare part. The setup page with blocks 1, 2 and 3 gives 1
// + 3 * 2 = 7 rows; all pages together give 51, the not-offered row included.
std::vector<TerminalRow> TerminalRows() {
    struct Parts {
        const char* name;
        SurveyedTerminalPage page;
        std::vector<uint16_t> parts;
    };
    const std::vector<Parts> pages{
        {"setup", SurveyedTerminalPage::Setup, {1, 2, 3}},
        {"network", SurveyedTerminalPage::Network, {16, 17, 18, 19}},
        {"io", SurveyedTerminalPage::Io, {18, 97, 98}},
        {"door", SurveyedTerminalPage::Door, {18, 96}},
        {"wiegand", SurveyedTerminalPage::Wiegand, {66}},
        {"authlimit", SurveyedTerminalPage::AuthLimit, {51}},
        {"media", SurveyedTerminalPage::Media, {32}},
        {"keys", SurveyedTerminalPage::FunctionKeys, {49, 50}},
        {"param", SurveyedTerminalPage::Param, {4, 1, 48, kMifarePart}},
    };
    std::vector<TerminalRow> rows{
        {"param_mifare_not_offered", SurveyedTerminalPage::Param, kMifarePart, Failure::NotOffered}};
    for (const Parts& p : pages) {
        // Part 0 is a filler: Fail() returns on Failure::None before it looks at the part.
        rows.push_back({std::string(p.name) + "_nothing_refused", p.page, 0, Failure::None});
        for (uint16_t part : p.parts) {
            // The page name goes in front because several pages read the same block: block 18
            // gives "network_block18_refused", "io_block18_refused" and "door_block18_refused".
            // GoogleTest needs unique names made of letters, digits and underscores.
            const std::string partName = part == kMifarePart ? "mifare" : "block" + std::to_string(part);
            rows.push_back(
                {std::string(p.name) + "_" + partName + "_refused", p.page, part, Failure::Refused});
            // The Mifare configuration has no short row, since Fail() shortens blocks and can fail
            // the Mifare read only by its reply code.
            if (part != kMifarePart) {
                rows.push_back(
                    {std::string(p.name) + "_" + partName + "_short", p.page, part, Failure::Short});
            }
        }
    }
    return rows;
}

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const TerminalRow& row, std::ostream* os) {
    *os << row.name;
}

// Three terminals with different values. A is read first and leaves its values in the page, B is
// the one whose read fails, and C is reached only through "apply to others". A wrong write
// therefore shows as A's values turning up in B or C, or as an entry in Written().
class TerminalPartRead : public DevConfigFixture, public ::testing::WithParamInterface<TerminalRow> {
  protected:
    static constexpr uint32_t kA = 1, kB = 2, kC = 3;

    void SetUp() override {
        DevConfigFixture::SetUp();
        AcceptAnyQuestion(m_prompter);
        m_port = m_sim.listenTcp();
        // Connects the terminals one after the other, C last, so a test must connect A again
        // before it reads it.
        for (uint32_t id : {kA, kB, kC}) {
            Terminal(id);
        }
    }
    // A Mifare terminal of firmware 1.42 with every block as it left the factory, but for a few
    // values of its own.
    void Terminal(uint32_t id) {
        m_sim.addTerminal(id, 8);
        // Zero-filled because the two copies below bring no terminator; the zeros after them end
        // the strings.
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoModelOffset, "TQM-200", 7);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.42", 4);
        SetBlock(m_sim, id, 65, info);
        for (uint16_t type : TerminalBlockTypes()) {
            SetBlock(m_sim, id, type, portavia::sim::simFactoryConfigBlock(type));
        }
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            auto& blocks = t.state<ConfigStore>().blocks;
            // These fields differ by device, so a value carried from one to another can be seen:
            // the door-open time is 4, 5 and 6 for ids 1, 2 and 3, and the authentication interval
            // is 60, 120 and 180.
            WriteBlockField(blocks[3].data(), 4, 4, 3 + id);   // door-open time
            WriteBlockField(blocks[32].data(), 4, 4, 10 + id); // a display value
            WriteBlockField(blocks[51].data(), 0, 4, 60 * id); // authentication interval
            // Addresses as the address controls give them back.
            const std::pair<int, std::string> addresses[] = {
                {kIpAddressOffset, "192.168.0." + std::to_string(id)},
                {kIpGatewayOffset, "192.168.0.1"},
                {kIpMaskOffset, "255.255.255.0"},
                {kIpServerOffset, "192.168.0.100"}};
            // In the rows with nothing refused, B's block 16 is compared byte for byte after an
            // apply. An address that came back from the page in another spelling would count as a
            // change.
            for (const auto& [offset, text] : addresses) {
                std::memcpy(blocks[16].data() + offset, text.data(), text.size());
            }
            auto& mifare = t.state<portavia::sim::MifareStore>().configuration;
            mifare[4] = static_cast<uint8_t>(id);
            mifare[8] = 0;
        });
        CDeviceRecord* record = Add(id, m_port, kFamilyTalonis, 8);
        // Matches the "1.42" in block 65. It is set once more after the connection, so the record
        // holds 1420 whatever the connection stored there.
        record->nFirmwareVersion = 1420;
        // A failure here leaves only this function and the loop in SetUp() goes on, but GoogleTest
        // then skips the test body.
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
        record->nFirmwareVersion = 1420;
    }
    Page Make() {
        switch (GetParam().page) {
        case SurveyedTerminalPage::Setup:
            return MakePage<CSetupForm>();
        case SurveyedTerminalPage::Network:
            return MakePage<CNetworkForm>();
        case SurveyedTerminalPage::Io:
            return MakePage<CIoForm>();
        case SurveyedTerminalPage::Door:
            return MakePage<CDoorForm>();
        case SurveyedTerminalPage::Wiegand:
            return MakePage<CWiegandForm>();
        case SurveyedTerminalPage::AuthLimit:
            return MakePage<CAuthLimitForm>();
        case SurveyedTerminalPage::Media:
            return MakePage<CMediaForm>();
        case SurveyedTerminalPage::FunctionKeys:
            return MakePage<CFunctionKeyForm>();
        case SurveyedTerminalPage::Param:
            return MakePage<CParamForm>();
        }
        // Not reached for the enumerators above, each of which returns its own page; it gives the
        // function a value on the remaining path.
        return MakePage<CSetupForm>();
    }
    // Copies the blocks and the Mifare configuration inside one call to the simulator, so both
    // belong to the same moment.
    DeviceHolds HeldBy(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return DeviceHolds{t.state<ConfigStore>().blocks,
                               t.state<portavia::sim::MifareStore>().configuration};
        });
    }
    // Block writes and Mifare writes that reached any terminal.
    std::vector<std::string> Written() {
        std::vector<std::string> written;
        for (uint32_t id : {kA, kB, kC}) {
            for (const auto& [type, bytes] : StoreOf(m_sim, id).writes) {
                written.push_back(std::to_string(id) + ":" + std::to_string(type));
            }
            if (!Commands(m_sim, id, {kMifareWrite}).empty()) {
                written.push_back(std::to_string(id) + ":mifare");
            }
        }
        return written;
    }
    // Changes B alone. The short case cuts the stored block itself, so the snapshot that Heal()
    // restores from must be taken before this call.
    void Fail(const TerminalRow& row) {
        if (row.failure == Failure::None || row.failure == Failure::NotOffered) {
            return;
        }
        m_sim.with(kB, [&](portavia::sim::SimTerminal& t) {
            if (row.part == kMifarePart) {
                // The Mifare configuration is not a block, so its read is failed through the reply
                // to its command and not through the block store.
                t.replyCodeFor[kMifareRead] = 100;
            } else if (row.failure == Failure::Refused) {
                t.state<ConfigStore>().refuseReadOf.insert(row.part);
            } else {
                // Ends inside the first field of every page's part.
                t.state<ConfigStore>().blocks[row.part].resize(2);
            }
        });
    }
    // The refusal was once: the device answers every later request, its blocks whole.
    void Heal(const DeviceHolds& before) {
        // Puts the blocks back from the snapshot; a block left at two bytes would later look like
        // one the page had changed. The Mifare configuration needs no restoring, since Fail()
        // touches only the reply to its read.
        m_sim.with(kB, [&](portavia::sim::SimTerminal& t) {
            t.replyCodeFor.clear();
            t.state<ConfigStore>().refuseReadOf.clear();
            t.state<ConfigStore>().blocks = before.blocks;
        });
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

// One page object serves both devices. When B's read fails, the page may still hold A's values
// from the read before, and those are what an apply must not send.
TEST_P(TerminalPartRead, ApplyKeepsWhatTheDevicesHold) {
    const TerminalRow& row = GetParam();
    Page page = Make();
    CConfigForm& form = *page.form;
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kA))), kConnectOk);
    ASSERT_EQ(form.Refresh(), 1) << "device A read whole";

    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kB))), kConnectOk);
    // Done after the connection, so the lower version is the one the page finds. At 1400 the read
    // is expected to succeed without the Mifare part.
    if (row.failure == Failure::NotOffered) {
        g_DeviceMap.Lookup(int(kB))->nFirmwareVersion = 1400; // no Mifare options on the page
    }
    // B as never read by this page: whatever the connection read of it, the page reads again.
    if (CTalonisConfig* element = FindTalonisConfig(kB)) {
        form.ClearFlags(*element);
        element->bOpModeLoaded.Clear();
        element->bMifareLoaded.Clear();
    }
    // Taken ahead of Fail(), while B's blocks are still whole; it serves both for healing B and
    // for the comparison at the end.
    const std::map<uint32_t, DeviceHolds> before{{kA, HeldBy(kA)}, {kB, HeldBy(kB)}, {kC, HeldBy(kC)}};
    // Drops the frames and block writes logged so far, so Written() lists just what follows.
    m_sim.clearFrames();
    for (uint32_t id : {kA, kB, kC}) {
        m_sim.with(id, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().writes.clear(); });
    }
    Fail(row);
    const int read = form.Refresh();
    // B is healed before the page applies anything. It would now accept a write, so if none
    // arrives it is the page that held back, not the device that refused.
    Heal(before.at(kB));

    // NotOffered isn't a failure: a part the firmware lacks leaves the read complete, and
    // Refresh() must return 1.
    const bool failing = row.failure == Failure::Refused || row.failure == Failure::Short;
    if (failing) {
        EXPECT_EQ(read, 0) << "a part not read counts as read";
        EXPECT_TRUE(form.ReadFailed());
        EXPECT_EQ(form.StatusLine(), PageReadFailedText(kB)) << "the status line does not say why";
    } else {
        EXPECT_EQ(read, 1);
        EXPECT_TRUE(form.StatusLine().isEmpty());
    }
    // The results of both applies are ignored, as the row is judged by what was written and what
    // the devices hold. The list for the second one includes B itself, the device the page shows.
    form.OnApply();
    ChooseDevices({kA, kB, kC});
    form.OnApplyToOthers();

    if (failing) {
        EXPECT_EQ(Written(), std::vector<std::string>{}) << "a device was written with what was not read";
    }
    // With nothing refused "다른 장치에 적용" gives A and C what B holds: B keeps its values. A part
    // B does not offer goes to none of them.
    for (uint32_t id : {kA, kB, kC}) {
        const DeviceHolds after = HeldBy(id);
        // When the read succeeded, A and C may take over B's values, so only B's blocks are
        // compared. When it failed, all three devices are.
        if (failing || id == kB) {
            for (const auto& [type, bytes] : before.at(id).blocks) {
                // Compared as a bool, so a failure names the device and the block instead of
                // printing both byte vectors.
                EXPECT_TRUE(after.blocks.at(type) == bytes)
                    << "device " << id << " block " << type << " changed";
            }
        }
        // The not-offered row checks the Mifare configuration of all three, because a page showing
        // B has no such values to pass on.
        if (failing || id == kB || row.failure == Failure::NotOffered) {
            EXPECT_EQ(after.mifare, before.at(id).mifare)
                << "device " << id << " Mifare configuration changed";
        }
    }
}

// The row's name ends the test's full name, as in
// "Pages/TerminalPartRead.ApplyKeepsWhatTheDevicesHold/setup_block1_refused", so a single row can
// be run with a filter.
INSTANTIATE_TEST_SUITE_P(Pages, TerminalPartRead, ::testing::ValuesIn(TerminalRows()),
                         [](const ::testing::TestParamInfo<TerminalRow>& info) { return info.param.name; });

// ---- Quillet Plus reader pages: byte ranges of the reader's type-80 block, the Mifare words ----

enum class ReaderPage { Param, AuthLimit, CommandCard, Door, Io, Network, Wiegand };

struct ReaderRow {
    std::string name;
    ReaderPage page;
    uint16_t part; // 80, or kMifarePart
    Failure failure;
};

void PrintTo(const ReaderRow& row, std::ostream* os) {
    *os << row.name;
}

// All seven pages read from block 80, so each gets the same three rows, and the parameter page one
// more for its Mifare words: 7 * 3 + 1 = 22.
std::vector<ReaderRow> ReaderRows() {
    const std::vector<std::pair<const char*, ReaderPage>> pages{{"ql2param", ReaderPage::Param},
                                                                {"ql2authlimit", ReaderPage::AuthLimit},
                                                                {"ql2commandcard", ReaderPage::CommandCard},
                                                                {"ql2door", ReaderPage::Door},
                                                                {"ql2io", ReaderPage::Io},
                                                                {"ql2network", ReaderPage::Network},
                                                                {"ql2wiegand", ReaderPage::Wiegand}};
    std::vector<ReaderRow> rows;
    for (const auto& [name, page] : pages) {
        rows.push_back({std::string(name) + "_nothing_refused", page, 0, Failure::None});
        rows.push_back({std::string(name) + "_block80_refused", page, 80, Failure::Refused});
        rows.push_back({std::string(name) + "_block80_short", page, 80, Failure::Short});
    }
    rows.push_back({"ql2param_mifare_refused", ReaderPage::Param, kMifarePart, Failure::Refused});
    return rows;
}

// The reader counterpart of TerminalPartRead, with the same roles: A is read whole, B fails, and C
// is only a target of "apply to others".
class ReaderPartRead : public ql2test::ReaderFixture, public ::testing::WithParamInterface<ReaderRow> {
  protected:
    static constexpr uint32_t kA = 5, kB = 6, kC = 7;

    void SetUp() override {
        ReaderFixture::SetUp();
        AcceptAnyQuestion(m_prompter);
        // The command-card page is a type-16 reader's; the others are shown for the Mifare model.
        const uint32_t type = GetParam().page == ReaderPage::CommandCard ? 16 : 17;
        for (uint32_t id : {kA, kB, kC}) {
            // The factory block, with a byte of its own outside every page's range.
            std::vector<uint8_t> block = portavia::sim::simFactoryConfigBlock(80, 16);
            // Gives the last byte 5, 6 or 7. If a page sent A's whole block to B instead of its
            // own range, this byte would turn from 6 to 5 and the comparison would show it.
            block[kQl2ConfigBlockSize - 1] = static_cast<uint8_t>(id);
            Reader(id, type, block);
            m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
                auto& mifare = t.state<portavia::sim::MifareStore>().configuration;
                // Differs by reader too, so a Mifare configuration copied from one to another is
                // noticed.
                mifare[4] = static_cast<uint8_t>(id);
                mifare[8] = 0;
            });
        }
    }
    Page Make() {
        switch (GetParam().page) {
        case ReaderPage::Param:
            return MakePage<CQL2ParamForm>();
        case ReaderPage::AuthLimit:
            return MakePage<CQL2AuthLimitForm>();
        case ReaderPage::CommandCard:
            return MakePage<CQL2CommandCardForm>();
        case ReaderPage::Door:
            return MakePage<CQL2DoorForm>();
        case ReaderPage::Io:
            return MakePage<CQL2IoForm>();
        case ReaderPage::Network:
            return MakePage<CQL2NetworkForm>();
        case ReaderPage::Wiegand:
            return MakePage<CQL2WiegandForm>();
        }
        return MakePage<CQL2ParamForm>();
    }
    DeviceHolds HeldBy(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return DeviceHolds{t.state<ConfigStore>().blocks,
                               t.state<portavia::sim::MifareStore>().configuration};
        });
    }
    // Gives entries such as "6:80" or "6:mifare"; as with the terminals, the logs must be cleared
    // before the part that is judged.
    std::vector<std::string> Written() {
        std::vector<std::string> written;
        for (uint32_t id : {kA, kB, kC}) {
            for (const auto& [type, bytes] : StoreOf(m_sim, id).writes) {
                written.push_back(std::to_string(id) + ":" + std::to_string(type));
            }
            if (!Commands(m_sim, id, {kMifareWrite}).empty()) {
                written.push_back(std::to_string(id) + ":mifare");
            }
        }
        return written;
    }
};

// Follows the same order as the terminal test: read A, connect B, clear its flags, take the
// snapshot, plant the failure, read, heal, apply. Moving the snapshot after the failure would
// restore the shortened block.
TEST_P(ReaderPartRead, ApplyKeepsWhatTheReadersHold) {
    const ReaderRow& row = GetParam();
    Page page = Make();
    CConfigForm& form = *page.form;
    Connect(kA);
    ASSERT_EQ(form.Refresh(), 1) << "reader A read whole";

    Connect(kB);
    // B as never read by this page: whatever the connection read of it, the page reads again.
    if (CQL2Config* element = FindQL2Config(kB)) {
        form.ClearReaderFlags(*element);
        element->bConfigLoaded.Clear();
        element->bMifareLoaded.Clear();
    }
    const std::map<uint32_t, DeviceHolds> before{{kA, HeldBy(kA)}, {kB, HeldBy(kB)}, {kC, HeldBy(kC)}};
    m_sim.clearFrames();
    for (uint32_t id : {kA, kB, kC}) {
        m_sim.with(id, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().writes.clear(); });
    }
    m_sim.with(kB, [&](portavia::sim::SimTerminal& t) {
        if (row.failure == Failure::None) {
            return;
        }
        // Tested first because kMifarePart is a marker and no block type; it must not reach the
        // block store as a key.
        if (row.part == kMifarePart) {
            t.replyCodeFor[kMifareRead] = 100;
        } else if (row.failure == Failure::Refused) {
            t.state<ConfigStore>().refuseReadOf.insert(row.part);
        } else {
            // A page here reads a byte range from within the block, so the cut must come before
            // the range begins; a block that ended after it could still satisfy the page.
            t.state<ConfigStore>().blocks[row.part].resize(16); // ends before every page's range
        }
    });
    // The failure is lifted right after this read, so the applies below meet a reader that would
    // accept a write.
    const int read = form.Refresh();
    // The refusal was once: the reader answers every later request, its block whole.
    m_sim.with(kB, [&](portavia::sim::SimTerminal& t) {
        t.replyCodeFor.clear();
        t.state<ConfigStore>().refuseReadOf.clear();
        t.state<ConfigStore>().blocks = before.at(kB).blocks;
    });

    if (row.failure != Failure::None) {
        EXPECT_EQ(read, 0) << "a part not read counts as read";
        EXPECT_TRUE(form.ReadFailed());
        EXPECT_EQ(form.StatusLine(), PageReadFailedText(kB)) << "the status line does not say why";
    } else {
        EXPECT_EQ(read, 1);
        EXPECT_TRUE(form.StatusLine().isEmpty());
    }
    form.OnApply();
    ChooseDevices({kA, kB, kC});
    form.OnApplyToOthers();

    if (row.failure != Failure::None) {
        EXPECT_EQ(Written(), std::vector<std::string>{}) << "a reader was written with what was not read";
    }
    // A failed read must leave all three readers as they were. After a full read, A and C may
    // receive B's range and only B has to stay the same.
    const std::vector<uint32_t> kept =
        row.failure != Failure::None ? std::vector<uint32_t>{kA, kB, kC} : std::vector<uint32_t>{kB};
    for (uint32_t id : kept) {
        const DeviceHolds after = HeldBy(id);
        for (const auto& [type, bytes] : before.at(id).blocks) {
            EXPECT_TRUE(after.blocks.at(type) == bytes) << "reader " << id << " block " << type << " changed";
        }
        // In the rows with nothing refused this also checks that applying B's own values back to
        // it alters nothing.
        EXPECT_EQ(after.mifare, before.at(id).mifare) << "reader " << id << " Mifare configuration changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ReaderPartRead, ::testing::ValuesIn(ReaderRows()),
                         [](const ::testing::TestParamInfo<ReaderRow>& info) { return info.param.name; });

// ---- Access controller page: the mode, the rate, the relay settings ----

enum class QlacPart { None, Mode, Rate, Relay };

struct QlacRow {
    std::string name;
    QlacPart part;
};

void PrintTo(const QlacRow& row, std::ostream* os) {
    *os << row.name;
}

// Keeps every text of the status pop-up.
class StatusTexts : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int) override { texts << text; }
    QStringList texts;
};

// Runs one simulated controller per id, each with its own port. The controllers keep their request
// logs for the whole test, so writes are judged against an earlier count and not against an empty
// list.
class QlacPartRead : public DevConfigFixture, public ::testing::WithParamInterface<QlacRow> {
  protected:
    static constexpr uint32_t kA = 30, kB = 31, kC = 32;

    void SetUp() override {
        DevConfigFixture::SetUp();
        AcceptAnyQuestion(m_prompter);
        // The sink points at a member of this fixture, so TearDown() has to take it out again
        // before the fixture is destroyed.
        SetMainFrameSink(&m_texts);
        g_SelectedNodeKind = 2;
        // Each controller with a mode, a rate and door and switch settings of its own.
        const std::map<uint32_t, std::pair<int, int>> modes{
            {kA, {1, 57600}}, {kB, {0, 115200}}, {kC, {0, 38400}}};
        for (uint32_t id : {kA, kB, kC}) {
            m_sims[id] = portavia::sim::QlacSim::Create();
            // With() hands back what the lambda returns; a lambda that only sets values ends with
            // an unused 0.
            m_sims[id]->With([&](auto& s, auto&) {
                s.relayCount = 5;
                s.opmode = modes.at(id).first;
                s.baud = modes.at(id).second;
                // Derived from the id so that no two controllers agree: controller 31 gets 31000
                // for door 1, 3100 for door 2, and 310 and 620 in its status entry.
                s.unlock[1] = 1000 * id;
                s.unlock[2] = 100 * id;
                s.status[6] = {1, 10 * id, 20 * id};
                for (int sw = 10; sw <= 13; ++sw) {
                    s.switches[sw] = {0, 0, 0}; // as a switch never set reads
                }
                return 0;
            });
            CDeviceRecord record;
            // The key equals the device id, which lets the test find both the record and the
            // cached configuration by the same number.
            record.nKeyID = int(id);
            record.nDeviceID = id;
            record.nProtocol = kFamilyQLACon;
            record.nDeviceType = 6;
            record.nCommType = kLinkTcp;
            record.nIPAddr = inet_addr("127.0.0.1");
            record.nIPPort = m_sims[id]->Port();
            // The record names the rate the controller really has, so the two agree when the
            // connection is made.
            record.strBaudrate = QString::number(modes.at(id).second);
            record.bNew = 1;
            EXPECT_EQ(InsertLocalDevice(&record), 1);
            RegisterDeviceRecord(&record);
        }
    }
    void TearDown() override {
        // Removed before the base class tears down, so no later status message goes to a member
        // that is about to disappear.
        SetMainFrameSink(nullptr);
        DevConfigFixture::TearDown();
    }
    using Settings =
        std::tuple<int32_t, int32_t, std::map<int, uint32_t>, std::map<int, std::array<uint32_t, 3>>,
                   std::map<int, std::array<uint32_t, 3>>>;
    // The tuple holds mode, rate, door times, switches and door status in that order; the std::get
    // indexes 0 to 4 in the test rely on it.
    Settings HeldBy(uint32_t id) {
        return m_sims[id]->With([](auto& s, auto&) {
            return Settings{s.opmode, s.baud, s.unlock, s.switches, s.status};
        });
    }
    // Requests that set something on a controller: a setting, the mode or the rate.
    std::vector<std::string> Written() {
        std::vector<std::string> written;
        for (uint32_t id : {kA, kB, kC}) {
            for (const auto& r : m_sims[id]->Requests()) {
                // Command 2 counts whatever its flag. Commands 3 and 6 serve for reading as well
                // as setting, and only a nonzero flag makes them a write: command 6 with flag 0 is
                // a rate read and isn't listed.
                if (r.command == 2 || ((r.command == 3 || r.command == 6) && r.flag != 0)) {
                    written.push_back(std::to_string(id) + ":" + std::to_string(r.command));
                }
            }
        }
        return written;
    }

    std::map<uint32_t, std::unique_ptr<portavia::sim::QlacSim>> m_sims;
    StatusTexts m_texts;
    CQlacInfoLogic m_view;
};

// The page has no return value for its read, so success is judged by whether it enables the apply
// button, and failure by that button and the status messages.
TEST_P(QlacPartRead, ApplyKeepsWhatTheControllersHold) {
    const QlacRow& row = GetParam();
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kA))), kConnectOk);
    m_view.Refresh();
    ASSERT_TRUE(m_view.Shown().applyEnabled) << "controller A read whole";

    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(kB))), kConnectOk);
    // B as never read by this page: whatever the connection read of it, the page reads again.
    CQLAConConfig* element = g_QLAConConfigCache.FindById(int(kB));
    // The cache entry must exist once B is connected; its flags are reset through the test access
    // below.
    ASSERT_NE(element, nullptr);
    ConfigStoreTestAccess::SetLoaded(element->bOpModeLoaded, 0);
    ConfigStoreTestAccess::SetLoaded(element->bRelayLoaded, 0);
    ConfigStoreTestAccess::SetLoaded(element->bSwitchLoaded, 0);
    const std::map<uint32_t, Settings> before{{kA, HeldBy(kA)}, {kB, HeldBy(kB)}, {kC, HeldBy(kC)}};
    // The number of requests B has had so far. The silence set below counts from the controller's
    // first request, so the mark is taken after the connection and just before the read.
    const size_t mark = m_sims[kB]->Requests().size();
    m_sims[kB]->With([&](auto&, auto& faults) {
        switch (row.part) {
        case QlacPart::None:
            break;
        case QlacPart::Mode:
            faults.silentAfter = int(mark); // the mode read is not answered
            break;
        case QlacPart::Rate:
            // Here the controller does answer, but with a refusing flag, while the other two
            // failures leave the page without an answer.
            faults.replyFlagFor[6] = 0x75;
            break;
        case QlacPart::Relay:
            // With a mark of 7, requests 8, 9 and 10 are answered and the 11th is not, so the read
            // breaks off within the relay settings after the mode and rate have arrived.
            faults.silentAfter = int(mark) + 3; // the mode, the rate and door 1 answer
            break;
        }
        return 0;
    });
    // Reading A may have shown messages; without clearing them, the checks could match one that
    // has nothing to do with B.
    m_texts.texts.clear();
    m_texts.ids.clear();
    m_view.Refresh();
    // Lifts both kinds of fault, -1 switching the silence off, so a write sent by the applies
    // below would be answered.
    m_sims[kB]->With([](auto&, auto& faults) {
        faults.replyFlagFor.clear();
        faults.silentAfter = -1;
        return 0;
    });
    // Copied now, because the applies below may add messages of their own.
    const QStringList shown = m_texts.texts;
    const std::vector<int> shownIds = m_texts.ids;

    // Requests are not cleared in this test, so the list may already hold earlier entries. A
    // failed read must leave it exactly as long as it is here.
    const auto writtenBefore = Written();
    if (row.part != QlacPart::None) {
        EXPECT_FALSE(m_view.Shown().applyEnabled) << "a part not read counts as read";
        // The relay part has the page's own text.
        EXPECT_TRUE(row.part == QlacPart::Relay ? std::count(shownIds.begin(), shownIds.end(), 2173) > 0
                                                : shown.contains(PageReadFailedText(kB)))
            << "the status line does not say why";
    } else {
        EXPECT_TRUE(m_view.Shown().applyEnabled);
    }
    m_view.OnApply();
    ChooseDevices({kA, kB, kC});
    m_view.OnApplyToOthers();

    if (row.part != QlacPart::None) {
        EXPECT_EQ(Written(), writtenBefore) << "a controller was written with what was not read";
    }
    // As for the readers: all three controllers after a failed read, otherwise only B, whose
    // settings A and C may have taken over.
    const std::vector<uint32_t> kept =
        row.part != QlacPart::None ? std::vector<uint32_t>{kA, kB, kC} : std::vector<uint32_t>{kB};
    for (uint32_t id : kept) {
        const Settings after = HeldBy(id);
        EXPECT_EQ(std::get<0>(after), std::get<0>(before.at(id))) << "controller " << id << " mode";
        EXPECT_EQ(std::get<1>(after), std::get<1>(before.at(id))) << "controller " << id << " rate";
        EXPECT_EQ(std::get<2>(after), std::get<2>(before.at(id))) << "controller " << id << " door times";
        EXPECT_EQ(std::get<3>(after), std::get<3>(before.at(id))) << "controller " << id << " switches";
        EXPECT_EQ(std::get<4>(after), std::get<4>(before.at(id))) << "controller " << id << " door status";
    }
}

// Written out by hand because each part fails in just one way: silence for the mode and the relay
// settings, a refusal for the rate.
INSTANTIATE_TEST_SUITE_P(Pages, QlacPartRead,
                         ::testing::Values(QlacRow{"qlac_nothing_refused", QlacPart::None},
                                           QlacRow{"qlac_mode_silent", QlacPart::Mode},
                                           QlacRow{"qlac_rate_refused", QlacPart::Rate},
                                           QlacRow{"qlac_relay_silent", QlacPart::Relay}),
                         [](const ::testing::TestParamInfo<QlacRow>& info) { return info.param.name; });

} // namespace
