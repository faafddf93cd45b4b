// Adding an access controller with its readers against a simulated controller.
#include "RegistryTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "frame/FindController.h"
#include "module/QlacSim.h"
#include "platform/SettingsFile.h"
#include "transport/Transports.h"

using namespace registrytest;

namespace {

// Runs the add-controller dialog's logic against a simulated controller and checks the device map,
// the configuration caches, the local database and the remembered link afterwards. The search
// tests get a prepared dialog from Opened, call FindDevices to ask the controller for its readers,
// and after a success call StoreDevices to write the result. StoreDevices works from what the last
// search left in the dialog object, so the order of the two calls matters. The settings path, the
// socket and theApp.AddControllerConnection are global, so SetUp and TearDown bracket them for
// each test.
class FindControllerTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        // The profile goes into the fixture's own directory, so the remembered link written by a
        // test stays out of a real settings file.
        SetSettingsFilePath(m_dir.filePath(QStringLiteral("profile.ini")));
        MQ_CloseSocket();
        // The tests change this global, directly or by storing devices; TearDown puts the saved
        // value back.
        m_saved = theApp.AddControllerConnection;
        // Id 5 is the one the tests search for with Opened(5).
        m_controller->With([](portavia::sim::QlacState& s, auto&) { return s.controllerId = 5; });
    }
    void TearDown() override {
        MQ_CloseSocket();
        theApp.AddControllerConnection = m_saved;
        SetSettingsFilePath(QString());
        RegistryFixture::TearDown();
    }
    // The dialog opened and pointed at the simulated controller over TCP/IP.
    CFindController Opened(int controllerId) {
        // InitDialog has to come first: it fills the link, address and port from the remembered
        // connection and would overwrite the values set below.
        CFindController find;
        find.InitDialog();
        find.SetLink(1);
        find.m_nIPAddr = inet_addr("127.0.0.1");
        find.m_nTcpPort = m_controller->Port();
        find.m_nControllerID = controllerId;
        return find;
    }
    // Counts stored rows for one id. After storing, 1 means inserted or updated in place, while 2
    // would reveal a duplicate.
    static int Rows(int deviceId) {
        return std::stoi(
            RawDb(LocalPath())
                .Value("SELECT count(*) FROM tb_localdevice WHERE nDeviceID=" + std::to_string(deviceId)));
    }

    // GoogleTest builds a new fixture object for each test, so reader ids and faults set on one
    // simulator do not reach the next test.
    std::unique_ptr<portavia::sim::QlacSim> m_controller = portavia::sim::QlacSim::Create();
    ConnectionInfo m_saved{};
};

TEST_F(FindControllerTest, OneReaderMakesOneReaderRecord) {
    m_controller->With([](portavia::sim::QlacState& s, auto&) {
        // Id 17 with 0 in the second slot stands for a single reader. The dialog then shows 17 and
        // the text for none, and storing makes no record for the empty slot.
        s.readerIds[0] = 17;
        s.readerIds[1] = 0;
        return 0;
    });
    CFindController find = Opened(5);
    EXPECT_EQ(find.m_strName, QStringLiteral("새 콘트롤러"));
    // OK stays disabled until a search has succeeded.
    EXPECT_FALSE(find.OkEnabled());
    ASSERT_EQ(find.FindDevices(), CFindController::Found);
    EXPECT_TRUE(find.OkEnabled());
    EXPECT_EQ(find.m_strReader1, QStringLiteral("17"));
    EXPECT_EQ(find.m_strReader2, QStringLiteral("없음"));
    EXPECT_EQ(m_status.shown.front(), std::make_pair(2186, 0));

    find.StoreDevices();
    // Two records: controller 5 and reader 17.
    ASSERT_EQ(g_DeviceMap.GetCount(), 2);
    const CDeviceRecord* controller = g_DeviceMap.Lookup(5);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->strName, QStringLiteral("새 콘트롤러"));
    EXPECT_EQ(controller->nDeviceType, 6);
    EXPECT_EQ(controller->nProtocol, 2);
    EXPECT_EQ(controller->nStatus, 4);
    EXPECT_EQ(controller->nReader1ID, 17);
    EXPECT_EQ(controller->nReader2ID, 0);
    EXPECT_EQ(controller->nCommType, kLinkTcp);
    EXPECT_EQ(controller->nIPPort, m_controller->Port());
    const CDeviceRecord* reader = g_DeviceMap.Lookup(17);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->strName, QStringLiteral("[17] 새 Quillet"));
    EXPECT_EQ(reader->nStatus, 6);
    EXPECT_EQ(reader->nProtocol, 1);
    // bHasParent holds the controller's id, 5, and not just a yes or no.
    EXPECT_EQ(reader->bHasParent, 5);
    // The reader takes over the address of the controller it was found through.
    EXPECT_EQ(reader->nIPAddr, inet_addr("127.0.0.1"));
    EXPECT_NE(g_QLAConConfigCache.Lookup(5), nullptr);
    EXPECT_NE(g_MQReaderConfigCache.Lookup(17), nullptr);
    EXPECT_EQ(Rows(5), 1);
    EXPECT_EQ(Rows(17), 1);
    // The remembered link: TCP/IP with empty port and baud texts, in the profile too.
    EXPECT_EQ(theApp.AddControllerConnection.nLinkType, kLinkTcp);
    EXPECT_EQ(theApp.AddControllerConnection.PortText(), QString());
    EXPECT_EQ(theApp.AddControllerConnection.BaudText(), QString());
    // The whole link is kept under a single profile key.
    EXPECT_EQ(OpenSettingsFile()->allKeys().filter(QStringLiteral("AddDeviceQC")).size(), 1);
}

TEST_F(FindControllerTest, KnownDevicesAreUpdatedNotDuplicated) {
    // Both devices are put in the database and in the map beforehand, as StoreDevices must update
    // both places. The reader starts as a serial device with its own name and status 3, which
    // shows later which fields survive.
    CDeviceRecord reader;
    reader.nKeyID = 17;
    reader.nDeviceID = 17;
    reader.strName = QStringLiteral("정문 리더");
    reader.nProtocol = kFamilyModuleReader;
    reader.nStatus = 3;
    reader.nCommType = kLinkSerial;
    reader.strComPort = QStringLiteral("COM1");
    ASSERT_EQ(InsertLocalDevice(&reader), 1);
    RegisterDeviceRecord(&reader);
    CDeviceRecord controller;
    controller.nKeyID = 5;
    controller.nDeviceID = 5;
    controller.strName = QStringLiteral("old");
    controller.nProtocol = kFamilyQLACon;
    ASSERT_EQ(InsertLocalDevice(&controller), 1);
    RegisterDeviceRecord(&controller);

    CFindController find = Opened(5);
    ASSERT_EQ(find.FindDevices(), CFindController::Found);
    // The name edited after the search goes to the controller; the known reader below keeps its
    // own name.
    find.m_strName = QStringLiteral("동관 콘트롤러");
    find.StoreDevices();
    EXPECT_EQ(g_DeviceMap.GetCount(), 3); // reader 18 is new
    const CDeviceRecord* known = g_DeviceMap.Lookup(17);
    EXPECT_EQ(known->strName, QStringLiteral("정문 리더"));
    // Name and status are kept, while the link type and the parent follow the new search.
    EXPECT_EQ(known->nStatus, 3);
    EXPECT_EQ(known->nCommType, kLinkTcp);
    EXPECT_EQ(known->bHasParent, 5);
    EXPECT_EQ(g_DeviceMap.Lookup(5)->strName, QStringLiteral("동관 콘트롤러"));
    EXPECT_EQ(g_DeviceMap.Lookup(5)->nReader2ID, 18);
    EXPECT_EQ(Rows(5), 1);
    EXPECT_EQ(Rows(17), 1);
    EXPECT_EQ(Rows(18), 1);
    // The stored rows follow.
    EXPECT_EQ(RawDb(LocalPath())
                  .Value("SELECT nCommType || ',' || bHasParent FROM tb_localdevice WHERE nDeviceID=17"),
              "1,5");
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strName FROM tb_localdevice WHERE nDeviceID=5"),
              "동관 콘트롤러");
}

TEST_F(FindControllerTest, AnIdChangedAfterTheSearchTakesTheSearchedReaders) {
    CFindController find = Opened(5);
    ASSERT_EQ(find.FindDevices(), CFindController::Found);
    // The id is read when storing, but the readers come from the search: controller 9 is stored
    // with readers 17 and 18, and nothing appears under 5.
    find.m_nControllerID = 9;
    find.StoreDevices();
    EXPECT_EQ(g_DeviceMap.Lookup(5), nullptr);
    ASSERT_NE(g_DeviceMap.Lookup(9), nullptr);
    EXPECT_EQ(g_DeviceMap.Lookup(9)->nReader1ID, 17);
    EXPECT_EQ(g_DeviceMap.Lookup(9)->nReader2ID, 18);
    EXPECT_EQ(g_DeviceMap.Lookup(18)->bHasParent, 9);
}

TEST_F(FindControllerTest, FailedSearchesKeepOkDisabled) {
    CFindController find = Opened(0);
    EXPECT_EQ(find.FindDevices(), CFindController::NoControllerId);
    // The whole message list is compared, so a zero id must give this one message and nothing
    // else.
    EXPECT_EQ(m_status.shown, (std::vector<std::pair<int, int>>{{2142, 2000}}));

    // The controller does not answer the reader question.
    m_controller->With([](auto&, portavia::sim::QlacFaults& f) { return f.silent = true; });
    find.m_nControllerID = 5;
    EXPECT_EQ(find.FindDevices(), CFindController::NoReaders);
    EXPECT_FALSE(find.OkEnabled());
    // A failed search leaves no reader id that a later store could pick up.
    EXPECT_EQ(find.m_nReader1ID, 0u);
    EXPECT_EQ(find.m_strReader1, QStringLiteral("없음"));
    EXPECT_EQ(m_status.ids.back(), 2221);

    // A serial line that does not open; the link searched has no address and TCP port.
    find.SetLink(0);
    // The indexes count from 0: port index 2 is COM3 and baud index 1 is 19200, as the texts
    // checked below show.
    find.m_nComPortIndex = 2;
    find.m_nBaudIndex = 1;
    // COM3 is mapped to a path that does not exist, so opening fails whatever ports the test
    // machine has.
    SetSerialPortPath("COM3", "/dev/portavia-no-such-line");
    EXPECT_EQ(find.FindDevices(), CFindController::NotOpened);
    EXPECT_EQ(m_status.ids.back(), 2141);
    EXPECT_EQ(find.m_Connection.PortText(), QStringLiteral("COM3"));
    EXPECT_EQ(find.m_Connection.BaudText(), QStringLiteral("19200"));
    EXPECT_EQ(find.m_Connection.nIPAddr, 0u);
    EXPECT_EQ(find.m_Connection.nIPPort, 0);
    // The port mapping is global and would otherwise reach later tests.
    ClearSerialPortPaths();
}

TEST_F(FindControllerTest, OpeningFollowsTheRememberedLink) {
    struct Case {
        int link;
        const char* port;
        const char* baud;
        int portIndex, baudIndex, chosenLink;
    };
    // "com3" matches whatever its case and gives index 2. "COM12" has no entry and falls back to
    // index 0, whereas the unknown speed 14400 gives -1, no choice at all.
    const Case cases[] = {
        {kLinkSerial, "com3", "38400", 2, 2, 0},
        {kLinkSerial, "COM12", "14400", 0, -1, 0},
        {kLinkTcp, "", "", 0, -1, 1},
    };
    for (const Case& c : cases) {
        // Start from the defaults in each pass so that nothing from the previous case is left in
        // the link.
        theApp.AddControllerConnection = DefaultAddControllerConnection();
        theApp.AddControllerConnection.nLinkType = c.link;
        theApp.AddControllerConnection.SetPortText(QString::fromLatin1(c.port));
        theApp.AddControllerConnection.SetBaudText(QString::fromLatin1(c.baud));
        theApp.AddControllerConnection.nIPAddr = inet_addr("10.1.2.3");
        theApp.AddControllerConnection.nIPPort = 4001;
        CFindController find;
        find.InitDialog();
        EXPECT_EQ(find.m_nComPortIndex, c.portIndex) << c.port;
        EXPECT_EQ(find.m_nBaudIndex, c.baudIndex) << c.baud;
        EXPECT_EQ(find.m_nLink, c.chosenLink);
        EXPECT_EQ(find.m_bSerialMode, c.chosenLink == 0 ? 1 : 0);
        // The TCP port is taken over for serial links as well.
        EXPECT_EQ(find.m_nTcpPort, 4001);
        if (c.link == kLinkTcp) {
            EXPECT_EQ(find.m_nIPAddr, inet_addr("10.1.2.3"));
        }
    }
}

} // namespace
