// What the connect and the status walk read, as the program makes them (no loaded flag set or cleared
// here): a terminal whose door block, or a Quillet Plus reader whose block 80, comes short to the
// connect (and to the walk that follows on the kept link), then its page and "적용" with no edit. The
// page reads the block again whole and writes it back as the device holds it, or, when it still comes
// short, refuses with 4511 and writes nothing.
#include "tests/devconfig/QL2ReaderSupport.h"

#include "devconfig/DoorForm.h"
#include "devconfig/QL2ParamForm.h"
#include "frame/DeviceWalk.h"
#include "terminal/TerminalConfigCommands.h"

#include <memory>

using namespace ql2test;

namespace {

enum class Page { Door, ReaderParam };
enum class Walk { None, Whole, Short }; // a status walk after the connect, and how the block comes to it

struct Row {
    const char* name;
    Page page;
    bool shortAtConnect; // the block comes short to the connect
    bool shortAtPage;    // ... and to the page's read
    Walk walk = Walk::None;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

constexpr uint32_t kDevice = 5;

class ConnectRead : public ReaderFixture, public ::testing::WithParamInterface<Row> {
  protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        m_prompter.onUnexpected = [](const QString&) {};
    }
    uint16_t Type() const { return GetParam().page == Page::Door ? 96 : 80; }
    size_t ShortSize() const { return GetParam().page == Page::Door ? 20 : 100; }

    // A terminal of firmware 1.42 with its blocks as they left the factory and a door block of
    // distinct bytes.
    void Terminal() {
        m_sim.addTerminal(kDevice, 8);
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoModelOffset, "TQM-200", 7);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.42", 4);
        SetBlock(m_sim, kDevice, 65, info);
        for (uint16_t type : {1, 2, 3, 16, 18, 19, 32, 48, 66, 97, 98, 99}) {
            SetBlock(m_sim, kDevice, type, portavia::sim::simFactoryConfigBlock(type, 8));
        }
        std::vector<uint8_t> door = portavia::sim::simFactoryConfigBlock(96, 8);
        for (size_t i = 20; i < 132; ++i) { // up to the fields the page writes as it offers them
            door[i] = uint8_t(i * 3 + 1);
        }
        SetBlock(m_sim, kDevice, 96, door);
        Add(kDevice, m_port, kFamilyTalonis, 8)->nFirmwareVersion = 1420;
    }

    std::vector<uint8_t> Held() { return StoreOf(m_sim, kDevice).blocks.at(Type()); }
};

TEST_P(ConnectRead, ApplyWithNoEditKeepsTheBlockTheConnectGotShort) {
    const Row& row = GetParam();
    if (row.page == Page::Door) {
        Terminal();
    } else {
        // Authentication modes the page offers (+32..+47), distinct bytes elsewhere.
        std::vector<uint8_t> block = ReaderBlock(5);
        std::fill_n(block.begin() + 32, 16, 0);
        for (int k = 1; k < 4; ++k) {
            block[size_t(32 + 4 * k)] = uint8_t(k); // the page's mode codes
        }
        Reader(kDevice, 16, block);
    }
    const std::vector<uint8_t> whole = Held();
    if (row.shortAtConnect) {
        SetBlock(m_sim, kDevice, Type(), {whole.begin(), whole.begin() + long(ShortSize())});
    }
    Connect(kDevice);
    if (row.walk != Walk::None) {
        // The status walk asks the device on a link of its own for what its cache lacks.
        SetBlock(m_sim, kDevice, Type(),
                 row.walk == Walk::Short
                     ? std::vector<uint8_t>(whole.begin(), whole.begin() + long(ShortSize()))
                     : whole);
        const CWalkProbe probe = WalkProbeFor(*g_DeviceMap.Lookup(int(kDevice)));
        ASSERT_EQ(CDeviceWalk::Run({probe}, [](const CWalkOutcome&, int, int, int) {}), 1);
    }
    const std::vector<uint8_t> before =
        row.shortAtPage ? std::vector<uint8_t>(whole.begin(), whole.begin() + long(ShortSize())) : whole;
    SetBlock(m_sim, kDevice, Type(), before);
    m_sim.with(kDevice, [](portavia::sim::SimTerminal& t) { t.state<ConfigStore>().writes.clear(); });

    std::unique_ptr<IConfigFormHost> host;
    CConfigForm* form = nullptr;
    if (row.page == Page::Door) {
        auto page = std::make_unique<CDoorForm>();
        form = &page->Form();
        host = std::move(page);
    } else {
        auto page = std::make_unique<CQL2ParamForm>();
        form = &page->Form();
        host = std::move(page);
    }
    const int read = form->Refresh();
    form->OnApply();

    EXPECT_EQ(ChangedOutside(before, Held(), {}), std::vector<size_t>{})
        << "the device keeps every byte it held";
    if (row.shortAtPage) {
        EXPECT_EQ(read, 0);
        EXPECT_EQ(form->StatusLine(), QString::asprintf(LoadString(4511).toUtf8().constData(), kDevice));
        EXPECT_TRUE(StoreOf(m_sim, kDevice).writes.empty()) << "a block not read whole was written";
    } else {
        EXPECT_EQ(read, 1);
        ASSERT_FALSE(StoreOf(m_sim, kDevice).writes.empty()) << "the write lands";
        EXPECT_EQ(ChangedOutside(whole, StoreOf(m_sim, kDevice).writes.back().second, {}),
                  std::vector<size_t>{});
    }
}

const Row kRows[] = {
    {"DoorWholeAtTheConnect", Page::Door, false, false},
    {"DoorShortAtTheConnect", Page::Door, true, false},
    {"DoorShortAtTheConnectAndThePage", Page::Door, true, true},
    {"ReaderBlock80WholeAtTheConnect", Page::ReaderParam, false, false},
    {"ReaderBlock80ShortAtTheConnect", Page::ReaderParam, true, false},
    {"ReaderBlock80ShortAtTheConnectAndThePage", Page::ReaderParam, true, true},
    {"DoorWholeAtTheWalk", Page::Door, true, false, Walk::Whole},
    {"DoorShortAtTheWalk", Page::Door, true, false, Walk::Short},
    {"DoorShortAtTheWalkAndThePage", Page::Door, true, true, Walk::Short},
    {"ReaderBlock80WholeAtTheWalk", Page::ReaderParam, true, false, Walk::Whole},
    {"ReaderBlock80ShortAtTheWalk", Page::ReaderParam, true, false, Walk::Short},
    {"ReaderBlock80ShortAtTheWalkAndThePage", Page::ReaderParam, true, true, Walk::Short},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, ConnectRead, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
