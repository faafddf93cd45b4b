// A clean application connection state for each test, device records and cache entries, and
// simulated terminals that use the SDK's keys.
#pragma once

#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "tests/common/ConfigCacheElements.h"
#include "core/app/PortaviaApp.h"
#include "core/app/RemovableMounts.h"
#include "core/app/TemplateServices.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "transport/Transports.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace conntest {

// Simulated terminals that speak with the keys the fixture gives the SDK.
inline portavia::sim::SimulatorConfig SimConfigWithSdkKeys() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

// Frames a terminal simulator received with a command (and a param and terminal ID, when given).
inline int CountFrames(const portavia::sim::TerminalSimulator& sim, uint16_t command, int param = -1,
                       int64_t terminalId = -1) {
    const auto frames = sim.frames();
    return static_cast<int>(
        std::count_if(frames.begin(), frames.end(), [&](const portavia::sim::ReceivedFrame& f) {
            return f.header.command == command && (param < 0 || f.header.param == param) &&
                   (terminalId < 0 || f.header.terminalId == terminalId);
        }));
}

// Template services whose answers a test sets.
struct FakeTemplateServices : ITemplateServices {
    int formatMatches = 1;
    int setFormatResult = 0;
    int encryptionOk = 1;
    int setFormatCalls = 0;
    int DeviceTemplateFormatMatches() override { return formatMatches; }
    int SetDeviceTemplateFormat(CDeviceRecord&) override {
        ++setFormatCalls;
        return setFormatResult;
    }
    int CheckDeviceEncryption(CDeviceRecord&) override { return encryptionOk; }
};

inline void ResetConnectionState(CAppConnection& app) {
    app.m_bModuleLinkMoved = 0;
    const CDeviceSession session(CDeviceSession::Foreground, &app); // written as a session does
    app.m_Connection = DefaultConnectionInfo();
    app.m_hSdk = -1;
    app.m_bConnected = 0;
    app.m_nCurrentRecordID = 0;
    app.m_nSavedDeviceID = 0;
    app.m_nSaveDepth = 0;
    app.m_strMountPoint->clear();
    app.m_bSlowLink = 0;
    app.m_closedHandles.clear();
}

inline void ClearMaps() {
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_QL2ConfigCache.RemoveAll();
    g_MQReaderConfigCache.RemoveAll();
    g_QLAConConfigCache.RemoveAll();
}

class ConnectionFixture : public ::testing::Test {
  public:
    void SetUp() override {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        MQ_CloseCommPort();
        MQ_CloseSocket();
        ClearMaps();
        ResetConnectionState(theApp);
        prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected: " << question.toStdString();
        };
        SetTemplateServices(&templates);
        SetSleeper([this](int ms) { pauses.push_back(ms); });
        SetRemovableMountLister([this] { return mounts; });
    }

    void TearDown() override {
        MQ_CloseCommPort();
        MQ_CloseSocket();
        TQ_InitSDK(); // closes every handle the test left open
        ClearMaps();
        ResetConnectionState(theApp);
        SetTemplateServices(nullptr);
        SetSleeper(nullptr);
        SetRemovableMountLister(nullptr);
        ClearSerialPortPaths();
    }

    // A record in g_DeviceMap, with a cache entry of its family unless told otherwise.
    CDeviceRecord* AddDevice(uint32_t id, int family, int link, bool withCache = true) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = static_cast<int>(id);
        record.nProtocol = family;
        record.nCommType = link;
        record.strBaudrate = QStringLiteral("115200");
        record.strComPort = QStringLiteral("COM1");
        record.nComPortNo = 0;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nDeviceType = family == kFamilyQL2Reader ? 16 : 7;
        g_DeviceMap.AddCopy(record);
        if (withCache) {
            AddCache(id, family);
        }
        return g_DeviceMap.Lookup(static_cast<int>(id));
    }

    static void AddCache(uint32_t id, int family) {
        AddBlankConfigElement(id, family);
    }

    // Puts a record on a serial port name that maps to a line.
    static void OnSerial(CDeviceRecord* record, const QString& com, const std::string& line,
                         const char* baud) {
        record->nCommType = kLinkSerial;
        record->strComPort = com;
        record->nComPortNo = com.mid(3).toInt() - 1;
        record->strBaudrate = QString::fromLatin1(baud);
        SetSerialPortPath(com.toStdString(), line);
    }

    CScriptedPrompter prompter;
    CScopedPrompter scopedPrompter{&prompter};
    FakeTemplateServices templates;
    std::vector<int> pauses;
    std::vector<CRemovableMount> mounts;
};

// The fixture of the manager's own operations, which a command calls inside its device session:
// the test holds one from its start to its end (a test that lets other threads at the device lets
// it go first).
class SessionFixture : public ConnectionFixture {
  public:
    void SetUp() override {
        ConnectionFixture::SetUp();
        session.emplace();
    }
    void TearDown() override {
        session.reset();
        ConnectionFixture::TearDown();
    }
    std::optional<CDeviceSession> session;
};

} // namespace conntest
