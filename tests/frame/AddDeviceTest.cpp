// The add-device dialog's rules and its search worker against the simulators: terminals on a
// pseudo-terminal line, over TCP and behind a fake USB bus, module readers over TCP, Quillet Plus
// readers on the LAN, virtual terminals in stick folders.
#include "RegistryTestSupport.h"

#include "../sdk/vt/VtFixture.h"
#include "common/HandleTable.h"
#include "core/app/AdminRights.h"
#include "core/app/RemovableMounts.h"
#include "core/StringTable.h"
#include "frame/AddDeviceRules.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceSearch.h"
#include "frame/SharedDialogRules.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"
#include "module/ModuleLink.h"
#include "module/ModuleSim.h"
#include "platform/SettingsFile.h"
#include "transport/Transports.h"
#include "transport/UsbBackend.h"
#include "tests/common/SessionHelpers.h"

#include <QCoreApplication>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

using namespace registrytest;
using portavia::sim::LanCipher;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanPeerSimulator;
using portavia::sim::ModuleSim;
using portavia::sim::TerminalSimulator;

namespace {

// A path that cannot be opened. Ports COM1 to COM8 lead here until a scenario points one at a
// simulator, so a search on the other ports fails without touching real hardware.
constexpr const char* kNoSerialLine = "/dev/portavia-no-such-line";

// What a search reported, in order.
struct RecordedSearch : ISearchSink {
    QStringList log;
    // Kept as a sequence because the order matters: a search reports false when it starts and true
    // when it ends, and a missing true would leave the dialog's controls disabled.
    std::vector<bool> enables;
    int lanFound = 0;
    int usbDrives = 0;
    // Starts at -2 because -1 is a real report, meaning that no link stayed open. A value still at
    // -2 after a search shows that the call never came.
    int leftOpen = -2;
    void EnableControls(bool enable) override { enables.push_back(enable); }
    void AppendLog(const QString& line) override { log << line; }
    // Adds up, so a search may report its finds in several portions and a scenario still compares
    // one total.
    void LanFound(int count) override { lanFound += count; }
    void UsbDriveAdded() override { ++usbDrives; }
    void SearchLinkLeftOpen(int handle) override { leftOpen = handle; }
};

// A USB bus with one terminal: a simulator at the far end of a socketpair.
class OneTerminalUsbBus final : public UsbBackend {
  public:
    // When false, the bus enumerates nothing although the simulator is connected, which gives the
    // case of a search with no device plugged in.
    bool present = true;
    // The near end of the socketpair, or -1 until PlugUsbTerminal sets it. Close on this bus
    // leaves it open, so one line serves several searches, and the fixture's TearDown closes it.
    int line = -1;
    bool Init() override { return true; }
    std::vector<UsbDeviceInfo> Enumerate() override {
        if (!present) {
            return {};
        }
        return {UsbDeviceInfo{.index = 0,
                              .vendor = kTerminalUsbVendor,
                              .product = kTerminalUsbProduct,
                              .configReadable = true,
                              .configValue = 1,
                              .interfaceNumber = 0}};
    }
    // The caller needs a non-null pointer as its device handle. The address of the member will do,
    // because the other methods ignore the pointer they are given and use the line directly.
    void* Open(int) override { return &line; }
    bool SetConfiguration(void*, int) override { return true; }
    bool ClaimInterface(void*, int) override { return true; }
    void ReleaseInterface(void*, int) override {}
    // Turns a bulk transfer into socket traffic. The out endpoint sends, and any other endpoint is
    // taken as a read. The result is a byte count, or -1 on failure, including a failed send,
    // whose -1 is passed on.
    int BulkTransfer(void*, uint8_t endpoint, uint8_t* data, uint32_t length, int timeoutMs) override {
        if (endpoint == kTerminalBulkOut) {
            // MSG_NOSIGNAL makes a send to a closed far end return an error. Without it the
            // process would get SIGPIPE, which ends the whole test run by default.
            return static_cast<int>(::send(line, data, length, MSG_NOSIGNAL));
        }
        uint32_t got = 0;
        // A stream socket keeps no message boundaries, so one recv may return part of a reply. The
        // loop gathers pieces until the requested length is there, the line stays quiet, or the
        // far end closes.
        while (got < length) {
            pollfd p{line, POLLIN, 0};
            // The timeout restarts for each piece. A read of 64 bytes that gets 10 and then
            // silence returns 10, after one more full timeout.
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            const ssize_t n = ::recv(line, data + got, length - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<uint32_t>(n);
        }
        // A short read still counts as success. Only a transfer that brought no byte at all is
        // reported as failed.
        return got > 0 ? static_cast<int>(got) : -1;
    }
    void Reset(void*) override {}
    void Close(void*) override {}
    void Pause(int) override {}
};

// Puts the dialog's global state on top of the registry fixture: settings file, serial port paths,
// remembered choices and mounts. SetUp gives each scenario the same starting point, so they can
// run in any order, and TearDown undoes what reaches beyond the fixture object.
class AddDeviceFixture : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        // Qt allows one application object per process, so it is made once and kept for later
        // tests. It holds on to argc and argv by reference, which is why they are static too and
        // outlive this call.
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "frame_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        // The dialog writes its choices on OK. A file in the fixture's own directory keeps them
        // apart from the user's settings.
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("settings.ini")));
        for (int n = 1; n <= 8; ++n) {
            SetSerialPortPath("COM" + std::to_string(n), kNoSerialLine);
        }
        mq::Link().searchWindowMs = 300;
        // A count above 0 disables the dialog's drive list, so a value left from an earlier test
        // would change the control states checked here.
        g_UsbDriveNodeCount = 0;
        theApp.AddDeviceKind = 1;
        theApp.AddDeviceConnection = DefaultAddDeviceConnection();
        theApp.AddDeviceMountPoint.clear();
        theApp.UseAccessGroupEx = 0;
        theApp.UseAccessGroupExAsk = 0;
        // The lister reads m_mounts when it is called, so a scenario can plug in drives after
        // SetUp. It holds a pointer to this fixture and therefore must be removed in TearDown.
        SetRemovableMountLister([this] { return m_mounts; });
    }
    void TearDown() override {
        // Handlers set by a scenario may refer to its local variables, which are gone by now, so
        // they are dropped before anything else is shut down.
        SetQuestionHandler({});
        SetRemovableMountLister({});
        TQ_InitSDK(); // closes the handles while the fake bus that opened them is still there
        // The order matters: handles first, then the backend, then the socket. The registered
        // backend is a member of this fixture, so its pointer must not outlive the test.
        SetUsbBackend(nullptr);
        if (m_usb.line != -1) {
            ::close(m_usb.line);
        }
        ResetLanSettings();
        if (theApp.m_hInternalUDP != -1) {
            TQ_CloseInternalUDP(theApp.m_hInternalUDP);
            // Back to -1, the value for no handle. The object is global, and a stale number would
            // make the next test close or skip a handle that is not its own.
            theApp.m_hInternalUDP = -1;
        }
        mq::ResetLink();
        ClearSerialPortPaths();
        g_UsbDriveNodeCount = 0;
        RegistryFixture::TearDown();
    }

  public:
    // The scenarios are lambdas, not members of the fixture, so they reach its helpers through
    // public access. These two forward the base fixture's database helpers for the same reason.
    static bool OpenMainDatabase() { return OpenMain(); }
    static QString MainDatabasePath() { return MainPath(); }

    // A search of one kind over one link, run on this thread.
    int Search(int kind, int32_t link, const std::function<void(CSearchRequest&)>& adjust = {},
               ISearchSink* sink = nullptr) {
        // Defaults are filled in first and adjust runs last, so a scenario overrides just the
        // fields it cares about, such as the address or the port index.
        CSearchRequest request;
        request.nKind = kind;
        request.connection = DefaultAddDeviceConnection();
        request.connection.nLinkType = link;
        if (adjust) {
            adjust(request);
        }
        // Run returns the number of devices newly added. Devices that answer but are registered
        // already do not count: two new ones beside one known give 2. With no sink given, the
        // reports go to m_search.
        return CDeviceSearch(request, sink != nullptr ? *sink : m_search).Run();
    }
    static void OnTcp(CSearchRequest& request, uint16_t port) {
        // The address is in network byte order, as inet_addr returns it, while the port is the
        // plain number that the simulator's listener gave.
        request.connection.nIPAddr = inet_addr("127.0.0.1");
        request.connection.nIPPort = port;
    }
    // A device the registry already knows.
    static void Known(uint32_t id, int family = kFamilyTalonis) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceID = id;
        record.nProtocol = family;
        record.nDeviceType = family == kFamilyQL2Reader ? 16 : 7;
        record.nCommType = kLinkTcp;
        // Marks the record as registered earlier. A record that a search adds has 1 here, and
        // cancelling the dialog removes what was found while a record like this one stays.
        record.bNew = 0;
        RegisterDeviceRecord(&record);
    }
    static std::set<int> MapIds() {
        // An ordered set makes comparisons independent of the order in which the map visits its
        // records.
        std::set<int> ids;
        g_DeviceMap.ForEach([&ids](int id, const CDeviceRecord&) { ids.insert(id); });
        return ids;
    }
    static std::set<int> CacheIds() {
        // The union of the three configuration caches, one for each device family. After a cancel
        // it shows whether any of them kept an entry for a device that is no longer registered.
        std::set<int> ids;
        g_MQReaderConfigCache.ForEach([&ids](int id, const auto&) { ids.insert(id); });
        g_TalonisConfigCache.ForEach([&ids](int id, const auto&) { ids.insert(id); });
        g_QL2ConfigCache.ForEach([&ids](int id, const auto&) { ids.insert(id); });
        return ids;
    }
    // SDK handles open, the internal LAN handle aside.
    static int OpenHandles() {
        int open = 0;
        for (int h = 0; h < 256; ++h) {
            // The conditional covers the whole && expression, so each number adds 1 or 0. Two
            // terminals on one line share a handle and count once. The LAN handle is left out
            // because it stays open for the whole LAN scenario.
            open += GetHandleRecord(h) != nullptr && h != theApp.m_hInternalUDP ? 1 : 0;
        }
        return open;
    }
    // Waits until the dialog's search has ended (its signals arrive through the event loop).
    static bool WaitForSearch(CAddDeviceRules& rules, int seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // The end of a search arrives as an event for this thread. A plain blocking wait would
        // keep that event from being handled and IsSearching would stay true, so the loop handles
        // events between short sleeps until the deadline.
        while (rules.IsSearching() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // One more round handles events that were still queued when the loop ended, so the log and
        // the registry are complete before the scenario checks them.
        QCoreApplication::processEvents();
        return !rules.IsSearching();
    }
    void StartLan(LanPeerSimulator& lan) {
        SetLanPort(lan.start());
        // The loopback broadcast address keeps the search on this machine, while the simulated
        // devices can still answer under different 127.x addresses.
        SetLanBroadcastAddress(inet_addr("127.255.255.255"));
        // A failed ASSERT leaves only this helper. The scenario that called it goes on and would
        // then fail in its own checks.
        ASSERT_EQ(TQ_OpenInternalUDP(&theApp.m_hInternalUDP), 0);
    }
    static std::unique_ptr<LanPeerSimulator> MakeLan() {
        // The simulator takes its cipher from the same SDK key set the tests use, because both
        // ends need the same key material to read each other's packets. Both source fields must
        // hold at least 32 bytes.
        const SdkKeys keys = PlaceholderSdkKeys();
        std::array<uint8_t, 32> phrase{};
        std::array<uint8_t, 32> block{};
        std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
        std::memcpy(block.data(), keys.derivationBlock, 32);
        return std::make_unique<LanPeerSimulator>(LanCipher::derive(phrase, block));
    }
    static LanDeviceConfig LanDevice(uint32_t id, uint32_t type, const char* address,
                                     std::vector<uint8_t> block) {
        LanDeviceConfig device;
        device.terminalId = id;
        device.deviceType = type;
        device.address = address;
        // An empty argument leaves block 80 out altogether. The device then still answers the
        // search but has nothing to read, which is a different case from a block that is too
        // short.
        if (!block.empty()) {
            device.blocks[80] = std::move(block);
        }
        return device;
    }
    static std::vector<uint8_t> ReaderBlock(uint32_t port, size_t size = 12288) {
        std::vector<uint8_t> block(size, 0);
        // Writes the port in little-endian order at offset 120. For 5005, which is 0x138D, bytes
        // 120 to 123 become 8D 13 00 00. The size check keeps the writes inside a short block:
        // with 122 bytes only the first two fit.
        for (int i = 0; i < 4 && 120 + i < static_cast<int>(size); ++i) {
            block[120 + i] = static_cast<uint8_t>(port >> (8 * i));
        }
        return block;
    }
    void PlugUsbTerminal(TerminalSimulator& sim) {
        // One end becomes the bus's line and the simulator serves the other, so what the SDK sends
        // as bulk transfers reaches the simulator as a byte stream.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        m_usb.line = pair[0];
        sim.serveStream(pair[1]);
        SetUsbBackend(&m_usb);
    }

    // Collects reports over the whole scenario. A scenario that searches twice assigns an empty
    // value in between, or the second log would follow the first.
    RecordedSearch m_search;
    std::vector<CRemovableMount> m_mounts;
    OneTerminalUsbBus m_usb;
};

QString FoundLine(const char* kind, uint32_t id) {
    // FoundLine("새 Talonis", 11) gives "장치 발견: 새 Talonis - 11". The kind comes as a narrow literal
    // with Korean text, so it has to be converted from UTF-8.
    return QStringLiteral("장치 발견: %1 - %2").arg(QString::fromUtf8(kind)).arg(id);
}
const QString kSearchEndsLine = QStringLiteral("장치 검색을 마칩니다");
const QString kNothingFoundLine = QStringLiteral("검색된 장치가 없습니다");
QString FoundCountLine(int n) {
    return QStringLiteral("%1 개의 장치가 발견되었습니다").arg(n);
}
// The closing line of a device that answered under a registered ID: its ID and its registered name.
// The device is named once: a name that starts with its ID ("[11] 새 Talonis") is given without it.
QString RegisteredLine(uint32_t id) {
    // The name is read from the registry, so the expected line follows the record as it stands at
    // the time of the call. The ID must be registered by then.
    QString name = g_DeviceMap.Lookup(static_cast<int>(id))->strName;
    const QString idPrefix = QStringLiteral("[%1] ").arg(id);
    if (name.startsWith(idPrefix)) {
        // For ID 11 the prefix "[11] " is five characters long, and cutting it from "[11] 새
        // Talonis" leaves "새 Talonis".
        name = name.mid(idPrefix.size());
    }
    return QStringLiteral("장치[ID:%1] %2 은(는) 이미 등록된 장치입니다").arg(id).arg(name);
}

struct AddDeviceScenario {
    // Also becomes part of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores.
    const char* name;
    std::function<void(AddDeviceFixture&)> run;
};

// GoogleTest finds this function by argument lookup and uses it when it prints a parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const AddDeviceScenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class AddDeviceScenarios : public AddDeviceFixture,
                           public ::testing::WithParamInterface<AddDeviceScenario> {};

// Each entry runs as a test of its own with a fresh fixture, so no entry may rely on what an
// earlier one left behind. The lambdas get the fixture as an argument, since they exist before any
// fixture does.
const AddDeviceScenario kAddDeviceScenarios[] = {
    // --- the dialog's rules -------------------------------------------------------------------
    {"RememberedUdpWithTalonisOrQuilletOpensOnTcp",
     [](AddDeviceFixture&) {
         // Kind 0 stands for module readers, 1 for terminals and 2 for Quillet Plus readers. The
         // LAN search is offered for kind 2 alone, so the other two open on TCP and keep the
         // remembered port.
         for (const int kind : {0, 1, 2}) {
             theApp.AddDeviceKind = kind;
             theApp.AddDeviceConnection.nLinkType = kLinkLanSearch;
             theApp.AddDeviceConnection.nIPPort = 5005;
             CAddDeviceRules rules;
             rules.OnInitDialog();
             EXPECT_EQ(rules.m_nLink, kind == 2 ? kAddLinkLan : kAddLinkTcp) << kind;
             EXPECT_EQ(rules.m_Connection.nLinkType, kind == 2 ? kLinkLanSearch : kLinkTcp) << kind;
             if (kind != 2) {
                 EXPECT_EQ(rules.m_nTcpPort, 5005);
             }
         }
     }},
    {"RememberedUsbMemoryNeedsADrive",
     [](AddDeviceFixture& f) {
         // No drive is mounted yet, so the dialog cannot open on the remembered link and falls
         // back to serial. The remembered baud rate still applies and selects entry 2.
         theApp.AddDeviceConnection.nLinkType = kLinkUsbMemory;
         theApp.AddDeviceConnection.SetBaudText(QStringLiteral("38400"));
         {
             CAddDeviceRules rules;
             rules.OnInitDialog();
             EXPECT_EQ(rules.m_nLink, kAddLinkSerial);
             EXPECT_EQ(rules.m_Connection.nLinkType, kLinkSerial);
             EXPECT_EQ(rules.m_nBaudIndex, 2);
             EXPECT_FALSE(rules.ControlStates().usbMemoryRadio);
             EXPECT_TRUE(rules.m_strDriveMount.isEmpty());
         }
         // Two drives: the remembered one is selected; a forgotten one gives the first.
         f.m_mounts = {{QStringLiteral("/media/a"), {}, {}}, {QStringLiteral("/media/b"), {}, {}}};
         theApp.AddDeviceMountPoint = QStringLiteral("/media/b");
         {
             CAddDeviceRules rules;
             rules.OnInitDialog();
             EXPECT_EQ(rules.m_nLink, kAddLinkUsbMemory);
             EXPECT_EQ(rules.m_nDriveIndex, 1);
             EXPECT_EQ(rules.m_strDriveMount, QStringLiteral("/media/b"));
             EXPECT_TRUE(rules.ControlStates().driveList);
             // Once the tree shows a drive node the list stays disabled.
             g_UsbDriveNodeCount = 1;
             EXPECT_FALSE(rules.ControlStates().driveList);
             EXPECT_TRUE(rules.ControlStates().usbMemoryRadio);
         }
         // The remembered drive is not among the mounts. The dialog must then select the first one
         // and take over its path as well, not keep the old path beside a new index.
         theApp.AddDeviceMountPoint = QStringLiteral("/media/gone");
         CAddDeviceRules rules;
         rules.OnInitDialog();
         EXPECT_EQ(rules.m_nDriveIndex, 0);
         EXPECT_EQ(rules.m_strDriveMount, QStringLiteral("/media/a"));
     }},
    {"PortAndBaudSelection",
     [](AddDeviceFixture&) {
         // Index 0 means all ports. COM1 to COM8 map to their own number whatever the letter case,
         // and a name outside that range, such as COM9 or a device path, falls back to 0.
         const struct {
             const char* port;
             int index;
         } ports[] = {{"모든 포트", 0}, {"com3", 3}, {"COM8", 8}, {"COM9", 0}, {"/dev/ttyS0", 0}};
         for (const auto& p : ports) {
             theApp.AddDeviceConnection.SetPortText(QString::fromUtf8(p.port));
             CAddDeviceRules rules;
             rules.OnInitDialog();
             EXPECT_EQ(rules.m_nComPortIndex, p.index) << p.port;
         }
         // An unlisted baud stays unselected, and Search keeps it.
         theApp.AddDeviceConnection.SetPortText(QStringLiteral("COM2"));
         theApp.AddDeviceConnection.SetBaudText(QStringLiteral("4800"));
         CAddDeviceRules rules;
         rules.OnInitDialog();
         EXPECT_EQ(rules.m_nBaudIndex, -1);
         ASSERT_TRUE(rules.OnSearch());
         EXPECT_TRUE(AddDeviceFixture::WaitForSearch(rules));
         EXPECT_EQ(rules.m_Connection.BaudText(), QStringLiteral("4800"));
         EXPECT_EQ(rules.m_Connection.PortText(), QStringLiteral("COM2"));
         // A port chosen by name reports that it could not be opened, and the log ends there. The
         // search over all ports stays silent about ports that do not open.
         EXPECT_EQ(rules.m_strLog, QStringLiteral("COM2 포트를 여는데 실패하였습니다\r\n"));
     }},
    {"KindChangesKeepOnlyOfferedLinks",
     [](AddDeviceFixture&) {
         // Each row holds the new kind, the link selected before the change and the link expected
         // after it. A link that the new kind does not offer gives way to serial, and an offered
         // one stays.
         const struct {
             int kind, link, expected;
         } cases[] = {{0, kAddLinkUsb, kAddLinkSerial},
                      {0, kAddLinkUsbMemory, kAddLinkSerial},
                      {0, kAddLinkLan, kAddLinkSerial},
                      {0, kAddLinkTcp, kAddLinkTcp},
                      {2, kAddLinkUsb, kAddLinkSerial},
                      {2, kAddLinkUsbMemory, kAddLinkSerial},
                      {2, kAddLinkLan, kAddLinkLan},
                      {1, kAddLinkLan, kAddLinkSerial},
                      {1, kAddLinkUsbMemory, kAddLinkUsbMemory}};
         CAddDeviceRules rules;
         rules.OnInitDialog();
         for (const auto& c : cases) {
             // The link is set before the kind so that OnKindChanged meets a combination the
             // dialog would not offer, which is the state after the user switches kinds.
             rules.m_nLink = c.link;
             rules.m_nKind = c.kind;
             rules.OnKindChanged();
             EXPECT_EQ(rules.m_nLink, c.expected) << c.kind << "/" << c.link;
             const CAddDeviceControlStates s = rules.ControlStates();
             EXPECT_EQ(s.usbRadio, c.kind == 1);
             EXPECT_EQ(s.lanRadio, c.kind == 2);
             EXPECT_EQ(s.portList, c.expected == kAddLinkSerial);
             EXPECT_EQ(s.address, c.expected == kAddLinkTcp);
         }
     }},
    // --- the worker ---------------------------------------------------------------------------
    {"AllPortsWithNoPortOpeningLogsNothingAndReenables",
     [](AddDeviceFixture& f) {
         EXPECT_EQ(f.Search(1, kLinkSerial), 0);
         EXPECT_TRUE(f.m_search.log.isEmpty());
         // The controls are locked and released even though no port opened. An early return that
         // skipped the second call would leave the dialog locked.
         EXPECT_EQ(f.m_search.enables, (std::vector<bool>{false, true}));
         EXPECT_EQ(f.m_search.leftOpen, -1);
     }},
    {"SharedLineAddsNewTerminalsOnceAndSkipsKnownOnes",
     [](AddDeviceFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         // The second argument is the device type that the simulator reports: 0 for a terminal, 1
         // for a Quillet Plus reader.
         sim.addTerminal(11, 0);
         sim.addTerminal(12, 0);
         sim.addTerminal(13, 0);
         sim.addTerminal(14, 1); // a Quillet Plus reader on the line: not a terminal
         SetSerialPortPath("COM2", sim.openPty());
         AddDeviceFixture::Known(13);
         EXPECT_EQ(f.Search(1, kLinkSerial), 2);
         // The order of the lines is part of the check: finds as they come in, the end line, the
         // count, and after these the devices that were registered already. Reader 14 appears
         // nowhere.
         EXPECT_EQ(f.m_search.log, (QStringList{QStringLiteral("검색중"), FoundLine("새 Talonis", 11),
                                                FoundLine("새 Talonis", 12), kSearchEndsLine,
                                                FoundCountLine(2), RegisteredLine(13)}));
         const CDeviceRecord* t11 = g_DeviceMap.Lookup(11);
         ASSERT_NE(t11, nullptr);
         EXPECT_EQ(t11->strName, QStringLiteral("[11] 새 Talonis"));
         EXPECT_EQ(t11->nStatus, 10);
         EXPECT_EQ(t11->nDeviceType, 7);
         EXPECT_EQ(t11->nProtocol, kFamilyTalonis);
         EXPECT_EQ(t11->nCommType, kLinkSerial);
         EXPECT_EQ(t11->strComPort, QStringLiteral("COM2"));
         // The stored number is one below the one in the name: COM2 gives 1.
         EXPECT_EQ(t11->nComPortNo, 1);
         EXPECT_EQ(t11->strBaudrate, QStringLiteral("115200"));
         EXPECT_EQ(t11->bNew, 1);
         EXPECT_NE(t11->hSdk, -1);
         // Both terminals answer on the same line and share one handle, so closing it for one of
         // them cuts off the other as well.
         EXPECT_EQ(g_DeviceMap.Lookup(12)->hSdk, t11->hSdk);
         EXPECT_NE(g_TalonisConfigCache.Lookup(12), nullptr);
         EXPECT_EQ(g_DeviceMap.Lookup(13)->bNew, 0);

         // The same line again: everything answering is known now; its link is given back.
         f.m_search = {};
         EXPECT_EQ(f.Search(1, kLinkSerial), 0);
         EXPECT_EQ(f.m_search.log, (QStringList{QStringLiteral("검색중"), kSearchEndsLine, kNothingFoundLine,
                                                RegisteredLine(11), RegisteredLine(12), RegisteredLine(13)}));
         EXPECT_EQ(AddDeviceFixture::MapIds(), (std::set<int>{11, 12, 13}));
         // The record loses its handle too. The line's link is closed after a search that adds
         // nothing, and a number kept in the record could later belong to another connection.
         EXPECT_EQ(g_DeviceMap.Lookup(11)->hSdk, -1);
         EXPECT_EQ(AddDeviceFixture::OpenHandles(), 0);
     }},
    {"APortThatAddsNothingClosesItsHandleBeforeTheNextOpens",
     [](AddDeviceFixture& f) {
         TerminalSimulator quiet(SimConfigWithSdkKeys());
         quiet.addTerminal(21, 0);
         TerminalSimulator busy(SimConfigWithSdkKeys());
         busy.addTerminal(22, 0);
         SetSerialPortPath("COM1", quiet.openPty());
         SetSerialPortPath("COM3", busy.openPty());
         AddDeviceFixture::Known(21);
         EXPECT_EQ(f.Search(1, kLinkSerial), 1);
         // One progress line appears for each port that opens, here COM1 and COM3. The other six
         // ports fail to open and add nothing to the log.
         EXPECT_EQ(f.m_search.log, (QStringList{QStringLiteral("검색중"), QStringLiteral("검색중"),
                                                FoundLine("새 Talonis", 22), kSearchEndsLine,
                                                FoundCountLine(1), RegisteredLine(21)}));
         // Only the handle of the port that found a terminal stays open.
         EXPECT_EQ(AddDeviceFixture::OpenHandles(), 1);
         EXPECT_NE(g_DeviceMap.Lookup(22)->hSdk, -1);
         EXPECT_EQ(g_DeviceMap.Lookup(22)->strComPort, QStringLiteral("COM3"));
     }},
    {"TcpOfAKnownTerminalNamesItAndClosesTheHandle",
     [](AddDeviceFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(31, 0);
         const uint16_t port = sim.listenTcp();
         AddDeviceFixture::Known(31);
         EXPECT_EQ(f.Search(1, kLinkTcp, [port](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, port); }), 0);
         const QString address = QStringLiteral("127.0.0.1 (port:%1)").arg(port);
         EXPECT_EQ(f.m_search.log, (QStringList{address + QStringLiteral(" 검색중"), kSearchEndsLine,
                                                kNothingFoundLine, RegisteredLine(31)}));
         EXPECT_EQ(f.m_search.leftOpen, -1);
         // Nothing was added, so no record owns the connection and the search itself has to close
         // it.
         EXPECT_EQ(AddDeviceFixture::OpenHandles(), 0);
     }},
    {"TcpFindsANewTerminalOrCannotConnect",
     [](AddDeviceFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(32, 0);
         const uint16_t port = sim.listenTcp();
         EXPECT_EQ(f.Search(1, kLinkTcp, [port](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, port); }), 1);
         const CDeviceRecord* t = g_DeviceMap.Lookup(32);
         ASSERT_NE(t, nullptr);
         EXPECT_EQ(t->nStatus, 9);
         EXPECT_EQ(t->nCommType, kLinkTcp);
         EXPECT_EQ(t->nIPAddr, inet_addr("127.0.0.1"));
         EXPECT_EQ(t->nIPPort, port);
         // The handle reported as left open is the one stored in the record. The dialog needs to
         // know it so that a cancel can close the link again.
         EXPECT_EQ(t->hSdk, f.m_search.leftOpen);
         EXPECT_NE(t->hSdk, -1);
         // Stopping the simulator frees the port, so the second search meets the same address with
         // nobody listening.
         sim.stop();

         f.m_search = {};
         EXPECT_EQ(f.Search(1, kLinkTcp, [port](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, port); }), 0);
         const QString address = QStringLiteral("127.0.0.1 (port:%1)").arg(port);
         // A refused address ends like a search that finds nothing.
         EXPECT_EQ(f.m_search.log, (QStringList{address + QStringLiteral(" 검색중"),
                                                address + QStringLiteral(" 에 연결할 수 없습니다"),
                                                kSearchEndsLine, kNothingFoundLine}));
     }},
    {"QuilletPlusOverTcpIsAddedWithItsHandle",
     [](AddDeviceFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(41, 1);
         const uint16_t port = sim.listenTcp();
         // Terminals and readers use the same kind of link. The kind in the request decides which
         // device type is accepted, here type 1.
         EXPECT_EQ(f.Search(2, kLinkTcp, [port](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, port); }), 1);
         const CDeviceRecord* r = g_DeviceMap.Lookup(41);
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->strName, QStringLiteral("[41] 새 Quillet Plus"));
         EXPECT_EQ(r->nStatus, 13);
         EXPECT_EQ(r->nDeviceType, 16);
         EXPECT_EQ(r->nProtocol, kFamilyQL2Reader);
         EXPECT_EQ(r->bPlus, 1);
         EXPECT_NE(r->hSdk, -1);
         EXPECT_NE(g_QL2ConfigCache.Lookup(41), nullptr);
     }},
    {"QuilletPlusReadersOnALineSkipTerminals",
     [](AddDeviceFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(45, 1);
         sim.addTerminal(46, 0);
         SetSerialPortPath("COM4", sim.openPty());
         // An index of 4 limits the search to COM4. Terminal 46 answers on the same line but is
         // neither added nor mentioned, since the request asks for readers.
         EXPECT_EQ(f.Search(2, kLinkSerial, [](CSearchRequest& r) { r.nComPortIndex = 4; }), 1);
         EXPECT_EQ(f.m_search.log, (QStringList{QStringLiteral("검색중"), FoundLine("새 Quillet Plus", 45),
                                                kSearchEndsLine, FoundCountLine(1)}));
         const CDeviceRecord* r = g_DeviceMap.Lookup(45);
         ASSERT_NE(r, nullptr);
         EXPECT_EQ(r->nStatus, 13);
         EXPECT_EQ(r->nCommType, kLinkSerial);
         EXPECT_EQ(r->strComPort, QStringLiteral("COM4"));
         EXPECT_NE(r->hSdk, -1);
         EXPECT_EQ(f.m_search.leftOpen, r->hSdk);
     }},
    {"ModuleReadersOverTcpListOnlySixteenBitIdsAndCloseTheSocket",
     [](AddDeviceFixture& f) {
         auto line = ModuleSim::CreateTcp(false);
         line->AddModule(5, true);
         line->AddModule(7, true);
         // A terminal whose ID cut to 16 bits is 7: it must not silence module 7.
         AddDeviceFixture::Known(0x10007);
         // 0x10007 is 65543, and its low 16 bits are 7. A comparison of shortened IDs would take
         // module 7 for that terminal and give 1 here, so the full IDs have to be compared.
         EXPECT_EQ(
             f.Search(0, kLinkTcp,
                      [&line](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, uint16_t(line->Port())); }),
             2);
         // The opening line contains the port that the simulator got, so it is skipped and the
         // comparison starts at the first find.
         EXPECT_EQ(f.m_search.log.mid(1), (QStringList{FoundLine("새 Quillet", 5), FoundLine("새 Quillet", 7),
                                                       kSearchEndsLine, FoundCountLine(2)}));
         const CDeviceRecord* m = g_DeviceMap.Lookup(5);
         ASSERT_NE(m, nullptr);
         EXPECT_EQ(m->nStatus, 7);
         EXPECT_EQ(m->nDeviceType, -1);
         EXPECT_EQ(m->nProtocol, kFamilyModuleReader);
         // Module readers are reached over the module link and not through an SDK handle, so the
         // record has none and a later cancel has no handle to close for them.
         EXPECT_EQ(m->hSdk, -1);
         EXPECT_NE(g_MQReaderConfigCache.Lookup(7), nullptr);
         // The module link is closed after the search.
         const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         // The simulator notices the closed socket a little after Search returns, so the check
         // polls for up to two seconds instead of looking once.
         while (line->ClosedConnections() == 0 && std::chrono::steady_clock::now() < end) {
             std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
         EXPECT_GE(line->ClosedConnections(), 1);
     }},
    {"LanSearchTakesReadersWithAReadablePortOnly",
     [](AddDeviceFixture& f) {
         // Each device covers one case: 17 is a good reader, 18 a terminal, 19 has no block, 20 a
         // block too short for the port, 21 is registered already, and the last has ID 0. Only 17
         // may be added.
         auto lan = AddDeviceFixture::MakeLan();
         lan->addDevice(
             AddDeviceFixture::LanDevice(17, 1, "127.0.0.30", AddDeviceFixture::ReaderBlock(5005)));
         lan->addDevice(
             AddDeviceFixture::LanDevice(18, 0, "127.0.0.31", AddDeviceFixture::ReaderBlock(5006)));
         lan->addDevice(AddDeviceFixture::LanDevice(19, 1, "127.0.0.32", {})); // no block to read
         // With 122 bytes the block ends after the two low bytes of the four-byte port. Those
         // bytes alone would spell 5007, but an incomplete field must not be used.
         lan->addDevice(
             AddDeviceFixture::LanDevice(20, 1, "127.0.0.33", AddDeviceFixture::ReaderBlock(5007, 122)));
         lan->addDevice(
             AddDeviceFixture::LanDevice(21, 1, "127.0.0.34", AddDeviceFixture::ReaderBlock(5008)));
         lan->addDevice(AddDeviceFixture::LanDevice(0, 1, "127.0.0.35", AddDeviceFixture::ReaderBlock(5009)));
         f.StartLan(*lan);
         AddDeviceFixture::Known(21, kFamilyQL2Reader);

         // Another kind searches nothing on the LAN.
         EXPECT_EQ(f.Search(1, kLinkLanSearch), 0);
         EXPECT_TRUE(f.m_search.log.isEmpty());

         EXPECT_EQ(f.Search(2, kLinkLanSearch), 1);
         EXPECT_EQ(f.m_search.log,
                   (QStringList{FoundLine("새 Quillet Plus", 17) + QStringLiteral("(127.0.0.30)"),
                                kSearchEndsLine, FoundCountLine(1), RegisteredLine(21)}));
         // Counts new readers only, so 21 is left out although it answered. The dialog uses this
         // count to decide whether OK first shows the list of found devices.
         EXPECT_EQ(f.m_search.lanFound, 1);
         EXPECT_EQ(AddDeviceFixture::MapIds(), (std::set<int>{17, 21}));
         const CDeviceRecord* r = g_DeviceMap.Lookup(17);
         EXPECT_EQ(r->nCommType, kLinkTcp);
         EXPECT_EQ(r->nIPAddr, inet_addr("127.0.0.30"));
         // The port comes from the reader's block and the address from its LAN answer. The search
         // opens no connection to the reader, so the record has no handle yet.
         EXPECT_EQ(r->nIPPort, 5005);
         EXPECT_EQ(r->hSdk, -1);
         EXPECT_EQ(r->bPlus, 1);
         EXPECT_EQ(r->nStatus, 13);
     }},
    {"UsbFindsTheTerminalOrReportsNone",
     [](AddDeviceFixture& f) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(51, 0);
         // The simulator is connected but the bus shows no device, so the search ends with its own
         // message and without the usual end and count lines.
         f.m_usb.present = false;
         f.PlugUsbTerminal(sim);
         EXPECT_EQ(f.Search(1, kLinkUsb), 0);
         EXPECT_EQ(f.m_search.log, (QStringList{QStringLiteral("USB 장치를 검색 중"),
                                                QStringLiteral("새 USB 장치가 없습니다")}));
         f.m_search = {};
         f.m_usb.present = true;
         EXPECT_EQ(f.Search(1, kLinkUsb), 1);
         EXPECT_EQ(f.m_search.log,
                   (QStringList{QStringLiteral("USB 장치를 검색 중"), FoundLine("새 Talonis", 51),
                                kSearchEndsLine, FoundCountLine(1)}));
         EXPECT_EQ(g_DeviceMap.Lookup(51)->nCommType, kLinkUsb);
         EXPECT_EQ(g_DeviceMap.Lookup(51)->nStatus, 9);
     }},
    {"UsbMemorySearchSetsTheDriveOrKeepsTheOldOne",
     [](AddDeviceFixture& f) {
         vtfix::InstallTestKeys();
         vtfix::Stick empty;
         InSession([] { theApp.m_strMountPoint = QStringLiteral("/media/old"); });
         // A stick without virtual terminals must not replace the mount point in use. The old path
         // stays, no drive is reported and no handle is left open.
         EXPECT_EQ(f.Search(1, kLinkUsbMemory,
                            [&empty](CSearchRequest& r) {
                                r.strDriveMount = QString::fromStdString(empty.root());
                            }),
                   0);
         EXPECT_EQ(f.m_search.usbDrives, 0);
         EXPECT_EQ(InSession([] { return theApp.m_strMountPoint.Get(); }), QStringLiteral("/media/old"));
         EXPECT_EQ(AddDeviceFixture::OpenHandles(), 0);

         vtfix::Stick stick;
         stick.addTerminal(1600);
         stick.addTerminal(1601);
         const QString root = QString::fromStdString(stick.root());
         f.m_search = {};
         EXPECT_EQ(f.Search(1, kLinkUsbMemory, [&root](CSearchRequest& r) { r.strDriveMount = root; }), 2);
         EXPECT_EQ(f.m_search.usbDrives, 1);
         // The stick lists its terminals in its own order.
         QStringList log = f.m_search.log;
         // Sorts the two find lines only: the range ends before index 3, so the opening line and
         // the two closing lines stay where the search put them.
         std::sort(log.begin() + 1, log.begin() + 3);
         EXPECT_EQ(log, (QStringList{QStringLiteral("USB 장치를 검색 중"), FoundLine("가상 Talonis", 1600),
                                     FoundLine("가상 Talonis", 1601), kSearchEndsLine, FoundCountLine(2)}));
         const CDeviceRecord* vt = g_DeviceMap.Lookup(1600);
         EXPECT_EQ(vt->strName, QStringLiteral("[1600] 가상 Talonis"));
         EXPECT_EQ(vt->nStatus, 17);
         EXPECT_EQ(vt->nCommType, kLinkUsbMemory);
         EXPECT_EQ(vt->strMountPoint, root);
         EXPECT_NE(vt->chDriveLetter, 0);
         EXPECT_NE(vt->hSdk, -1);

         // Through the dialog: the tree gets one more drive node, and the drive list stays disabled.
         vtfix::Stick second;
         second.addTerminal(1700);
         const QString secondRoot = QString::fromStdString(second.root());
         f.m_mounts = {{secondRoot, {}, {}}};
         CAddDeviceRules rules;
         rules.OnInitDialog();
         rules.m_nLink = kAddLinkUsbMemory;
         rules.OnLinkChanged();
         EXPECT_TRUE(rules.ControlStates().driveList);
         // The dialog's own events serve as the sink while the search runs on this thread. The
         // results therefore reach the dialog before Search returns, and no event loop is needed
         // before the checks.
         f.Search(
             1, kLinkUsbMemory, [&secondRoot](CSearchRequest& r) { r.strDriveMount = secondRoot; },
             &rules.SearchEvents());
         // Only this search adds to the global count. The earlier stick was reported to the
         // recording sink, which keeps its own counter.
         EXPECT_EQ(g_UsbDriveNodeCount, 1);
         EXPECT_FALSE(rules.ControlStates().driveList);
         EXPECT_EQ(g_DeviceMap.Lookup(1700)->strMountPoint, secondRoot);
         // Cancel: the drive found never reaches the tree, and the next dialog offers the drive list.
         rules.OnCancel();
         EXPECT_EQ(g_DeviceMap.Lookup(1700), nullptr);
         EXPECT_EQ(g_UsbDriveNodeCount, 0);
         CAddDeviceRules next;
         next.OnInitDialog();
         next.m_nLink = kAddLinkUsbMemory;
         next.OnLinkChanged();
         EXPECT_TRUE(next.ControlStates().driveList);
     }},
    // --- the dialog with its worker -----------------------------------------------------------
    {"CancelAfterFindingAllThreeKindsLeavesEverythingAsBefore",
     [](AddDeviceFixture& f) {
         // A device registered before the dialog opened. It must survive the cancel, which shows
         // that only the dialog's own finds are removed.
         AddDeviceFixture::Known(99);
         const std::set<int> mapBefore = AddDeviceFixture::MapIds();
         const std::set<int> cachesBefore = AddDeviceFixture::CacheIds();
         TerminalSimulator terminals(SimConfigWithSdkKeys());
         terminals.addTerminal(61, 0);
         const uint16_t terminalPort = terminals.listenTcp();
         TerminalSimulator readers(SimConfigWithSdkKeys());
         readers.addTerminal(62, 1);
         const uint16_t readerPort = readers.listenTcp();
         auto modules = ModuleSim::CreateTcp(false);
         modules->AddModule(63, true);

         CAddDeviceRules rules;
         rules.OnInitDialog();
         f.Search(
             1, kLinkTcp, [&](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, terminalPort); },
             &rules.SearchEvents());
         f.Search(
             2, kLinkTcp, [&](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, readerPort); },
             &rules.SearchEvents());
         f.Search(
             0, kLinkTcp, [&](CSearchRequest& r) { AddDeviceFixture::OnTcp(r, uint16_t(modules->Port())); },
             &rules.SearchEvents());
         ASSERT_EQ(AddDeviceFixture::MapIds(), (std::set<int>{61, 62, 63, 99}));
         // One handle for the terminal and one for the reader. The module search adds a record but
         // no SDK handle, so three new devices give two.
         ASSERT_EQ(AddDeviceFixture::OpenHandles(), 2);
         // m_hSearchLink holds a single number while two handles are open. Cancel therefore has to
         // close the links of all found records, not just that of the last search.
         rules.OnCancel();
         EXPECT_EQ(AddDeviceFixture::MapIds(), mapBefore);
         EXPECT_EQ(AddDeviceFixture::CacheIds(), cachesBefore);
         EXPECT_EQ(AddDeviceFixture::OpenHandles(), 0);
         EXPECT_EQ(rules.m_hSearchLink, -1);
     }},
    {"SearchThroughTheWorkerFillsTheLogAndRefusesToClose",
     [](AddDeviceFixture&) {
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(71, 0);
         // The delayed replies keep the search running while the next checks look at the busy
         // dialog. With instant answers the worker could finish before them.
         sim.setFaults(portavia::sim::Faults{.replyDelayMs = 300});
         const uint16_t port = sim.listenTcp();
         CAddDeviceRules rules;
         rules.OnInitDialog();
         rules.m_nLink = kAddLinkTcp;
         rules.m_strAddress = QStringLiteral("127.0.0.1");
         rules.m_nTcpPort = port;
         ASSERT_TRUE(rules.OnSearch());
         EXPECT_FALSE(rules.CanClose());
         EXPECT_FALSE(rules.ControlStates().cancel);
         EXPECT_FALSE(rules.OnSearch()); // one search at a time
         // A result of 0 means that the dialog stays open, and IDOK means that it may close.
         EXPECT_EQ(rules.OnOK(), 0);
         ASSERT_TRUE(AddDeviceFixture::WaitForSearch(rules));
         EXPECT_TRUE(rules.CanClose());
         EXPECT_TRUE(rules.ControlStates().ok);
         EXPECT_EQ(rules.m_strLog,
                   QStringLiteral("127.0.0.1 (port:%1) 검색중\r\n장치 발견: 새 Talonis - 71\r\n"
                                  "장치 검색을 마칩니다\r\n1 개의 장치가 발견되었습니다\r\n")
                       .arg(port));
         // The dialog and the record refer to the same link until OK or Cancel decides who keeps
         // it.
         EXPECT_EQ(rules.m_hSearchLink, g_DeviceMap.Lookup(71)->hSdk);
         // OK keeps the record and the handle, and remembers the choices.
         EXPECT_EQ(rules.OnOK(), IDOK);
         // OK hands the link over to the record. The dialog forgets its number, so nothing it does
         // later can close a connection that the registered device now uses.
         EXPECT_EQ(rules.m_hSearchLink, -1);
         EXPECT_NE(g_DeviceMap.Lookup(71)->hSdk, -1);
         EXPECT_EQ(theApp.AddDeviceConnection.nLinkType, kLinkTcp);
         EXPECT_EQ(theApp.AddDeviceConnection.nIPPort, port);
         int kind = -1;
         ConnectionInfo stored{};
         // Reads the stored value back through the parser, so this covers both the writing on OK
         // and the format that the next start has to understand.
         ASSERT_TRUE(TakeAddDeviceValue(
             OpenSettingsFile()->value(QStringLiteral("Portavia/AddDeviceTQ")).toByteArray(), kind, stored));
         EXPECT_EQ(stored.nIPAddr, inet_addr("127.0.0.1"));
     }},
    {"TheWorkerLeavesTheRegistryToTheWindowsThread",
     [](AddDeviceFixture&) {
         // The window's thread reads the registry without a lock (a list drawn, the log schedule's
         // device loop): the worker reports what it found, and the window's thread stores it before
         // the search's end reaches the dialog.
         TerminalSimulator sim(SimConfigWithSdkKeys());
         sim.addTerminal(72, 0);
         const uint16_t port = sim.listenTcp();
         CAddDeviceRules rules;
         rules.OnInitDialog();
         rules.m_nLink = kAddLinkTcp;
         rules.m_strAddress = QStringLiteral("127.0.0.1");
         rules.m_nTcpPort = port;
         // Three states: -1 while no find has been logged, 0 if the device was missing from the
         // map at that moment, 1 if it was there already. It is atomic because the worker writes
         // it and this thread reads it.
         std::atomic<int> storedWhenFound{-1};
         QObject::connect(
             &rules.SearchEvents(), &CSearchEvents::appendLog, &rules.SearchEvents(),
             [&storedWhenFound](const QString& line) {
                 if (line.startsWith(QStringLiteral("장치 발견"))) { // on the worker: the map is only read
                     storedWhenFound = g_DeviceMap.Lookup(72) != nullptr ? 1 : 0;
                 }
             },
             Qt::DirectConnection);
         ASSERT_TRUE(rules.OnSearch());
         ASSERT_TRUE(AddDeviceFixture::WaitForSearch(rules));
         // Expecting exactly 0 also proves that the find line came through, since the variable
         // would otherwise still be -1.
         EXPECT_EQ(storedWhenFound, 0) << "the worker changed the registry";
         ASSERT_NE(g_DeviceMap.Lookup(72), nullptr);
         EXPECT_EQ(g_DeviceMap.Lookup(72)->bNew, 1);
         EXPECT_NE(g_TalonisConfigCache.Lookup(72), nullptr);
         EXPECT_EQ(rules.m_hSearchLink, g_DeviceMap.Lookup(72)->hSdk);
         EXPECT_NE(rules.m_hSearchLink, -1);
         rules.OnCancel();
         EXPECT_EQ(g_DeviceMap.Lookup(72), nullptr);
     }},
    {"OkShowsTheFoundListAfterALanFindAndAsksTheAccessModelOnce",
     [](AddDeviceFixture&) {
         ASSERT_TRUE(AddDeviceFixture::OpenMainDatabase());
         CDeviceRecord a;
         a.nKeyID = 81;
         a.nDeviceID = 81;
         a.nDeviceType = 16;
         a.nProtocol = kFamilyQL2Reader;
         CDeviceRecord b = a;
         b.nKeyID = 82;
         b.nDeviceID = 82;
         RegisterDeviceRecord(&a);
         RegisterDeviceRecord(&b);
         int listShown = 0;
         int listAnswer = IDCANCEL;
         // Takes the place of the list of found devices. It returns listAnswer as it stands at the
         // time of the call, so the scenario can cancel first and confirm later.
         SetFoundDevicesRunner([&] {
             ++listShown;
             return listAnswer;
         });
         int asked = 0;
         SetQuestionHandler([&](CQuestionRequest& q) {
             ++asked;
             EXPECT_EQ(q.caption, LoadString(32849));
             q.dontAskAgain = 1;
             // With this answer UseAccessGroupEx stays 0. Only the request not to be asked again
             // is stored, so the checks below can tell the two options apart.
             return 2;
         });
         CAddDeviceRules rules;
         rules.OnInitDialog();
         // A profile that may add devices but not manage the access rules is not asked, and nothing
         // is stored.
         theApp.m_nManageAuthority = kManageDevices;
         EXPECT_EQ(rules.OnOK(), IDOK);
         EXPECT_EQ(asked, 0);
         EXPECT_EQ(
             RawDb(AddDeviceFixture::MainDatabasePath())
                 .Value("SELECT count(*) FROM tb_serveroption WHERE strOptionName LIKE 'UseAccessGroupEx%'"),
             "0");
         theApp.m_nManageAuthority = kAllRights;
         // Without a LAN find the list is not shown.
         theApp.UseAccessGroupEx = 1;
         // A model that is chosen already needs no question, and with no LAN find the list is
         // skipped too, so OK closes at once.
         EXPECT_EQ(rules.OnOK(), IDOK);
         EXPECT_EQ(listShown, 0);
         EXPECT_EQ(asked, 0) << "only asked while both options are 0";
         theApp.UseAccessGroupEx = 0;

         rules.m_nLanFoundCount = 1;
         EXPECT_EQ(rules.OnOK(), 0) << "a cancelled list keeps the dialog open";
         EXPECT_EQ(listShown, 1);
         // The list comes before the question. Cancelling the list ends OK early, so the access
         // model is not touched.
         EXPECT_EQ(asked, 0);
         listAnswer = IDOK;
         EXPECT_EQ(rules.OnOK(), IDOK);
         EXPECT_EQ(asked, 1);
         EXPECT_EQ(theApp.UseAccessGroupEx, 0);
         EXPECT_EQ(theApp.UseAccessGroupExAsk, 1);
         // The option must reach the database as well as the running program, or the question
         // would come back after a restart.
         EXPECT_EQ(
             RawDb(AddDeviceFixture::MainDatabasePath())
                 .Value(
                     "SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='UseAccessGroupExAsk'"),
             "1");
         // "다음부터 묻지 않기": never asked again.
         EXPECT_EQ(rules.OnOK(), IDOK);
         EXPECT_EQ(asked, 1);
         // The runner refers to local variables of this scenario and TearDown does not remove it,
         // so it has to be cleared before the lambda returns.
         SetFoundDevicesRunner({});
         // The rights are global, so they go back to 0 here and do not carry over into later
         // tests.
         theApp.m_nManageAuthority = 0;
     }},
};

TEST_P(AddDeviceScenarios, Runs) {
    // An ASSERT that fails inside a scenario returns from its lambda only. TearDown still runs and
    // closes what the scenario left open.
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(AddDevice, AddDeviceScenarios, ::testing::ValuesIn(kAddDeviceScenarios),
                         [](const ::testing::TestParamInfo<AddDeviceScenario>& info) {
                             // Shows the scenario's name in the test output instead of an index,
                             // so a single scenario can be picked with a test filter.
                             return std::string(info.param.name);
                         });

} // namespace
