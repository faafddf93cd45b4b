// Set-up of the tests that reach simulated devices: the SDK with the test keys, empty device maps,
// a clean connection state, a scripted prompter, a recorder of the status pop-up that also counts
// HidePopups, and little-endian byte builders for golden records worked out by hand.
#pragma once

#include "access/AccessList.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "tests/common/ConfigCacheElements.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "transport/Transports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicerules {

using Bytes = std::vector<uint8_t>;

// Low byte first: 0x0102 is stored as 02 01. The buffer must already reach past the last byte
// written, as these helpers neither grow it nor check the offset.
inline void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(Bytes& b, size_t at, int32_t v) {
    // Shifting the unsigned value gives the two's complement bytes of a negative number: -1
    // becomes FF FF FF FF.
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(u >> (8 * i));
    }
}
inline int32_t Get32(const uint8_t* b, size_t at) {
    // The top byte is made unsigned before its shift, which would otherwise run into the sign bit
    // of an int. The cast of the whole then turns FF FF FF FF back into -1.
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}
// Copies no terminating zero, so the rest of the field keeps what the buffer held. The length is
// in UTF-8 bytes: a Hangul syllable takes three.
inline void PutText(Bytes& b, size_t at, const char* utf8) {
    std::memcpy(b.data() + at, utf8, std::strlen(utf8));
}
// Takes the record's memory as it is, padding included, so it suits plain records without pointers
// or strings.
template <class Record> Bytes BytesOf(const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    return Bytes(p, p + sizeof(Record));
}

// The status and progress pop-ups: texts shown, the progress percentages, and how often the pop-ups
// were hidden.
struct PopupRecorder : IMainFrameSink {
    // Status and progress texts go into one list in the order shown. A message shown by ID leaves
    // lastMilliseconds alone.
    void ShowStatusMessageById(int id, int) override { texts.append(LoadString(id)); }
    void ShowStatusMessage(const QString& text, int ms) override {
        texts.append(text);
        lastMilliseconds = ms;
    }
    void ShowProgressById(int, int) override {}
    void ShowProgress(const QString& text, int percentage) override {
        texts.append(text);
        percentages.push_back(percentage);
    }
    void HidePopups() override { ++hidden; }
    void HideSplash(int) override {}
    QStringList texts;
    std::vector<int> percentages;
    int hidden = 0;
    // Stays -1 until a status message given as text arrives.
    int lastMilliseconds = -1;
};

// A prompter that runs an action before it answers a message box (the fault goes away, say).
class ActingPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        if (!actions.empty()) {
            // The action is taken off the list before it runs, so one that adds actions or raises
            // another message does not run twice. An empty entry lets a message pass without an
            // action: with {nullptr, repair}, repair runs at the second message.
            auto action = std::move(actions.front());
            actions.erase(actions.begin());
            if (action) {
                action();
            }
        }
        return CScriptedPrompter::Message(text, caption, style);
    }
    std::vector<std::function<void()>> actions;
};

// Gives the simulator the same four 32-byte keys that SetUp gives the SDK; both ends must agree,
// or neither could read the other's encrypted packets.
inline portavia::sim::SimulatorConfig SimConfigWithSdkKeys() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

// The maps are global and outlive a test, so the fixture clears them both before and after. A map
// added to these tests needs a line here.
inline void ClearAllMaps() {
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_QL2ConfigCache.RemoveAll();
    g_MQReaderConfigCache.RemoveAll();
    g_QLAConConfigCache.RemoveAll();
    g_DeviceGroupMap.RemoveAll();
    g_TimeCodeMap.RemoveAll();
    g_TimeZoneMap.RemoveAll();
    g_TimeZoneMapEx.RemoveAll();
    g_HolidayGroupMap.RemoveAll();
    g_HolidayGroupMapEx.RemoveAll();
    g_HolidayMap.RemoveAll();
    g_AccessGroupMap.RemoveAll();
    g_AccessGroupMapEx.RemoveAll();
    g_DoorZoneMap.RemoveAll();
}

class DeviceRulesFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        MQ_CloseCommPort();
        MQ_CloseSocket();
        ClearAllMaps();
        ResetConnection();
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected message: " << question.toStdString();
        };
        // Waits made through the sleeper return at once, so retries and delays cost the tests no
        // time.
        SetSleeper([](int) {});
        SetMainFrameSink(&m_popups);
        SetTemplateServices(&m_templates);
        // -1 has every bit set, so a test of any single right succeeds.
        theApp.m_nManageAuthority = -1;
        g_AccessRulesUnsent = 1;
    }
    void TearDown() override {
        // EXPECT and not ASSERT, so that the clean-up below still runs when answers are left over.
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        MQ_CloseCommPort();
        MQ_CloseSocket();
        TQ_InitSDK();
        ClearAllMaps();
        ResetConnection();
        // The sinks point at members of this fixture and must be taken out before those are
        // destroyed.
        SetTemplateServices(nullptr);
        SetMainFrameSink(nullptr);
        SetSleeper(nullptr);
        ClearSerialPortPaths();
        theApp.m_nManageAuthority = 0;
        g_AccessRulesUnsent = 0;
    }

    static void ResetConnection() {
        // Needs a name: an unnamed temporary would end on this line, before the writes below.
        const CDeviceSession session; // the link's device is written as a session does
        theApp.m_Connection = DefaultConnectionInfo();
        theApp.m_hSdk = -1;
        theApp.m_bConnected = 0;
        theApp.m_nCurrentRecordID = 0;
        theApp.m_nSavedDeviceID = 0;
        theApp.m_nSaveDepth = 0;
        theApp.m_strMountPoint->clear();
        theApp.m_closedHandles.clear();
    }

    // A device record of a family and link, with a cache entry of its family.
    static CDeviceRecord* AddDevice(uint32_t id, int family, int type, int link) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = static_cast<int>(id);
        record.strName = QStringLiteral("Device %1").arg(id);
        record.nProtocol = family;
        record.nDeviceType = type;
        record.nCommType = link;
        record.strBaudrate = QStringLiteral("115200");
        record.strComPort = QStringLiteral("COM1");
        record.nComPortNo = 0;
        record.nIPAddr = inet_addr("127.0.0.1");
        g_DeviceMap.AddCopy(record);
        const int key = static_cast<int>(id);
        AddBlankConfigElement(id, family);
        // Returns the map's record and not the local one, which ends here. Callers go on to change
        // it, and it is valid until the map is cleared.
        return g_DeviceMap.Lookup(key);
    }
    // A terminal (or Quillet Plus reader) on a simulator's TCP port.
    static CDeviceRecord* TcpTerminal(portavia::sim::TerminalSimulator& sim, uint16_t port, uint32_t id,
                                      int type = 7) {
        // A test may add the terminal itself beforehand, with its own settings; type then affects
        // just the device record. Types from 16 up are given the reader family.
        if (sim.terminal(id) == nullptr) {
            sim.addTerminal(id, static_cast<uint32_t>(type));
        }
        const int family = type >= 16 ? kFamilyQL2Reader : kFamilyTalonis;
        CDeviceRecord* record = AddDevice(id, family, type, kLinkTcp);
        record->nIPPort = port;
        return record;
    }
    // A device on a serial port name that maps to a line.
    static void OnSerial(CDeviceRecord* record, const QString& com, const std::string& line) {
        record->nCommType = kLinkSerial;
        record->strComPort = com;
        // The port number counts from zero: "COM3" gives 3 - 1 = 2. The name must have three
        // letters before its digits.
        record->nComPortNo = com.mid(3).toInt() - 1;
        record->strBaudrate = QStringLiteral("115200");
        SetSerialPortPath(com.toStdString(), line);
    }

    ActingPrompter m_prompter;
    // Holds the address of m_prompter, so it must be declared after it; members are destroyed in
    // reverse order, which ends the scope first.
    CScopedPrompter m_scope{&m_prompter};
    PopupRecorder m_popups;
    ITemplateServices m_templates;
};

} // namespace devicerules
