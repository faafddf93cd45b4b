// No question of a configuration form waits while the device lock is held: a failed read of a reader
// tab (smart-card layout, Wiegand format) or of the form layer's read with retry (the terminal's
// Wiegand page) asks its Abort/Retry/Ignore question between device sessions, so another thread
// (live monitoring) can take the lock while the box is open.
#include "tests/devconfig/DevConfigTestSupport.h"
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/app/PortaviaApp.h"
#include "devconfig/MQSmartCard.h"
#include "devconfig/BlockModel.h"
#include "devconfig/MQWiegand.h"
#include "devconfig/NetworkForm.h"
#include "devconfig/QL2Layout.h"
#include "devconfig/QL2NetForm.h"
#include "devconfig/WiegandForm.h"
#include "frame/DeviceRegistry.h"
#include "tests/common/RawDb.h"
#include "transport/Transports.h"
#include "tests/common/SessionHelpers.h"

#include <future>

using namespace devconfigtest;

namespace {

constexpr uint8_t kAskGetLayout = 172;
constexpr uint8_t kAskGetFormat = 193;

// Answers as scripted and notes, for every question, whether another thread could take the device
// lock while it was open.
class LockWatchingPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        lockFree.push_back(std::async(std::launch::async, [] {
                               if (!theApp.DeviceIoLock.try_lock()) {
                                   return false;
                               }
                               theApp.DeviceIoLock.unlock();
                               return true;
                           }).get());
        return CScriptedPrompter::Message(text, caption, style);
    }
    std::vector<bool> lockFree;
};

class AskBetweenSessionsTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(AskBetweenSessionsTest, ReadQuestionsOfReaderTabsWaitOutsideTheSession) {
    auto a = AddLine(GetParam(), 4);
    ASSERT_TRUE(Connect(a.record));
    LockWatchingPrompter prompter;
    CScopedPrompter scope(&prompter);
    struct Case {
        const char* name;
        uint8_t command;
        std::function<int()> refresh;
    };
    CMQSmartCardTab cards;
    CMQWiegandTab wiegand;
    const Case cases[] = {{"smart card", kAskGetLayout, [&] { return cards.Refresh(); }},
                          {"wiegand", kAskGetFormat, [&] { return wiegand.Refresh(); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.lockFree.clear();
        RefuseNth(*a.sim, c.command, 1);
        prompter.AnswerMessage(IDRETRY); // the retry reads again, in a session of its own
        EXPECT_EQ(c.refresh(), 1);
        ASSERT_EQ(prompter.lockFree.size(), 1u);
        EXPECT_TRUE(prompter.lockFree[0]) << "the question waited with the device lock held";
        EXPECT_TRUE(prompter.Exhausted());
    }
    EXPECT_TRUE(theApp.DeviceIoLock.try_lock());
    theApp.DeviceIoLock.unlock();
}

class LayerAskBetweenSessionsTest : public DevConfigFixture {};

TEST_F(LayerAskBetweenSessionsTest, TheWiegandPagesReadQuestionWaitsOutsideTheSession) {
    TerminalSimulator sim{registrytest::SimConfigWithSdkKeys()};
    const uint16_t port = sim.listenTcp();
    Connected(sim, port, 1);
    CWiegandForm form;
    LockWatchingPrompter prompter;
    CScopedPrompter scope(&prompter);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 101;
    sim.setFaults(faults);
    prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(form.Form().Refresh(), 0); // given up: nothing was read
    sim.setFaults({});
    ASSERT_EQ(prompter.lockFree.size(), 1u);
    EXPECT_TRUE(prompter.lockFree[0]) << "the question waited with the device lock held";
}

// A device whose template format differs from the program's: every connection asks 4537.
class FormatQuestionServices : public ITemplateServices {
  public:
    int DeviceTemplateFormatMatches() override { return 0; }
};

// The network pages open the link again after a change of speed or port; the connection's question
// (template format, encryption) waits with the device lock free, as a step of its own.
TEST_F(LayerAskBetweenSessionsTest, TheReconnectOfANetworkWriteAsksOutsideTheSession) {
    struct Case {
        const char* name;
        int family;
        // Sets the page up on the record and changes what makes it reconnect: its "apply" result.
        std::function<int(CDeviceRecord&, LockWatchingPrompter&)> apply;
        const char* storedBaud; // the line's speed in tb_localdevice afterwards (null: not checked)
    };
    TerminalSimulator sim{registrytest::SimConfigWithSdkKeys()};
    const std::vector<Case> cases{
        {"terminal network page, a new serial speed", kFamilyTalonis,
         [&](CDeviceRecord&, LockWatchingPrompter& prompter) {
             CNetworkForm net;
             EXPECT_EQ(net.Form().Refresh(), 1);
             net.Controls().rs232 = 38400;
             net.StoreControls();
             prompter.AnswerMessage(IDNO); // 2557: RS-232 in use, the line follows
             prompter.AnswerMessage(IDCANCEL);
             return net.Form().OnApply();
         },
         "38400"},
        {"Quillet Plus network page, a new serial rate", kFamilyQL2Reader,
         [&](CDeviceRecord&, LockWatchingPrompter& prompter) {
             CQL2NetworkForm form;
             EXPECT_EQ(form.Form().Refresh(), 1);
             form.Controls().rate = 2;
             prompter.AnswerMessage(IDCANCEL);
             return form.Form().OnApply();
         },
         "38400"},
    };
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        if (c.family == kFamilyTalonis) {
            sim.addTerminal(id);
            std::vector<uint8_t> serial(kSerialBlockSize, 0);
            WriteBlockField(serial.data(), kSerial485Speed, 4, 115200);
            WriteBlockField(serial.data(), kSerial232Speed, 4, 115200);
            WriteBlockField(serial.data(), kSerialNetwork, 4, 1);
            WriteBlockField(serial.data(), kSerialRole, 4, 1);
            SetBlock(sim, id, 18, serial);
            std::vector<uint8_t> ip(kNetworkBlockSize, 0); // an address from DHCP
            WriteBlockField(ip.data(), kIpTypeOffset, 4, 1);
            ip[kIpDhcpOffset] = 1;
            WriteBlockField(ip.data(), kIpPortOffset, 4, 1470);
            std::memcpy(ip.data() + kIpAddressOffset, "10.0.0.9", 8);
            std::memcpy(ip.data() + kIpMaskOffset, "255.255.0.0", 11);
            SetBlock(sim, id, 16, ip);
        } else {
            sim.addTerminal(id, 17);
            std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
            std::memcpy(info.data() + ql2::kSysInfoFirmware, "1.12", 4);
            std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
            SetBlock(sim, id, 81, info);
            std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
            block[ql2net::kDhcp] = 1; // an address from DHCP
            WriteBlockField(block.data(), ql2net::kPort, 4, 1470);
            SetBlock(sim, id, 80, block);
        }
        SetSerialPortPath("COM5", sim.openPty());
        CDeviceRecord* record = Add(id, 0, c.family, c.family == kFamilyTalonis ? 7 : 17);
        record->nCommType = kLinkSerial;
        record->strComPort = QStringLiteral("COM5");
        record->nComPortNo = 4;
        record->strBaudrate = QStringLiteral("115200");
        record->bNew = 1;
        ASSERT_EQ(InsertLocalDevice(record), 1);
        ASSERT_EQ(ConnectInSession(record), kConnectOk);

        LockWatchingPrompter prompter;
        CScopedPrompter scope(&prompter);
        FormatQuestionServices services;
        SetTemplateServices(&services);
        record->nCheckFlags &= ~1u; // the format is checked again at the next connection
        EXPECT_EQ(c.apply(*record, prompter), 1);
        SetTemplateServices(&m_templates);
        ASSERT_FALSE(prompter.Messages().isEmpty());
        EXPECT_TRUE(prompter.Messages().back().startsWith(LoadString(4537).left(10)));
        for (size_t i = 0; i < prompter.lockFree.size(); ++i) {
            EXPECT_TRUE(prompter.lockFree[i]) << "question " << i << " waited with the device lock held";
        }
        EXPECT_TRUE(prompter.Exhausted());
        EXPECT_EQ(record->strBaudrate, QString::fromLatin1(c.storedBaud));
        EXPECT_EQ(RawDb(LocalPath())
                      .Value("SELECT strBaudrate FROM tb_localdevice WHERE nDeviceID=" + std::to_string(id)),
                  c.storedBaud);
        EXPECT_TRUE(theApp.DeviceIoLock.try_lock());
        theApp.DeviceIoLock.unlock();
        InSession([&] { theApp.CloseDeviceHandle(record); });
        ClearSerialPortPaths();
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, AskBetweenSessionsTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
