// Shared set-up of the device registry and zone tests: a private data folder with a fresh
// "Client.mdb" and main database, empty device maps and caches, a clean connection state, a
// prompter that fails the test on an unexpected message, a sleeper that only records, and a
// recorder of the status pop-ups.
#pragma once

#include "tests/common/RawDb.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/StatusRecorder.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <string>
#include <vector>

namespace registrytest {

// Direct SQLite access to a database file, so that tests set up and look at rows without the code
// under test.

inline void ClearDeviceMaps() {
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_QL2ConfigCache.RemoveAll();
    g_MQReaderConfigCache.RemoveAll();
    g_QLAConConfigCache.RemoveAll();
    g_DeviceGroupMap.RemoveAll();
}

inline void ResetConnection() {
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

class RegistryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        CAdoDatabase::ResetProcessFlags();
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        ClearDeviceMaps();
        ResetConnection();
        m_prompter.onUnexpected = [](const QString& question) {
            ADD_FAILURE() << "unexpected message: " << question.toStdString();
        };
        SetSleeper([this](int ms) { m_pauses.push_back(ms); });
        SetMainFrameSink(&m_status);
        SetTemplateServices(&m_templates);
        ASSERT_TRUE(OpenLocalDatabase());
    }
    void TearDown() override {
        EXPECT_TRUE(m_prompter.Exhausted()) << "answers left unused";
        TQ_InitSDK(); // closes every handle a test left open
        ClearDeviceMaps();
        ResetConnection();
        SetTemplateServices(nullptr);
        SetMainFrameSink(nullptr);
        SetSleeper(nullptr);
        g_MainDatabase.Release();
        g_LocalDatabase.Release();
        qunsetenv("PORTAVIA_HOME");
    }

    static QString LocalPath() { return GetProgramFilePath(QStringLiteral("Client.mdb")); }
    static QString MainPath() { return GetProgramFilePath(QStringLiteral("PortaviaData.mdb")); }
    static bool OpenMain() { return g_MainDatabase.Open(MakeConnectionString(MainPath())); }

    QTemporaryDir m_dir;
    CScriptedPrompter m_prompter;
    CScopedPrompter m_scope{&m_prompter};
    StatusRecorder m_status;
    ITemplateServices m_templates;
    std::vector<int> m_pauses;
};

} // namespace registrytest
