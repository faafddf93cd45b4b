// The connected devices of the users tests that work on the current device: a terminal on a
// simulator of its own, or a module-protocol reader on a module simulator.
#pragma once

#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/frame/RegistryTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"
#include "core/app/DeviceStep.h"
#include "tests/common/SessionHelpers.h"

#include <memory>
#include <optional>

// Terminal 1 ("t1") on the fixture's simulator over TCP, registered and connected.
class UsersConnectedTerminalFixture : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        m_sim.addTerminal(1);
        CDeviceRecord record;
        record.nKeyID = 1;
        record.nDeviceID = 1;
        record.strName = QStringLiteral("t1");
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_sim.listenTcp();
        record.nDeviceType = 7;
        RegisterDeviceRecord(&record);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(1)), kConnectOk);
    }

    portavia::sim::TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
};

// The terminal fixture with terminal 1 named as the device of the test's loop, as a sending loop names
// the device it works on (its steps address it again, its decisions take its record).
class UsersTerminalLoopFixture : public UsersConnectedTerminalFixture {
  protected:
    void SetUp() override {
        UsersConnectedTerminalFixture::SetUp();
        m_stepDevice.emplace(1);
    }
    void TearDown() override {
        m_stepDevice.reset();
        UsersConnectedTerminalFixture::TearDown();
    }

  private:
    std::optional<CStepDevice> m_stepDevice;
};

// A module-protocol reader (device 9, module 1, version 7) on a module simulator over TCP, taken as
// the connected device, with the simulator's rule and user states at hand.
class UsersModuleReaderFixture : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSleeper(nullptr); // the module link waits in real time
        MQ_CloseSocket();
        m_sim = portavia::sim::ModuleSim::CreateTcp(false);
        ASSERT_TRUE(m_sim);
        m_sim->AddModule(1);
        m_rules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_sim);
        m_users = std::make_unique<portavia::sim::ModuleUsersSim>(*m_sim, m_rules.get());
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", m_sim->Port(), 0), 0);
        auto config = std::make_unique<CMQReaderConfig>();
        config->nDeviceID = 9;
        ConfigStoreTestAccess::SetLoaded(config->bModuleInfoLoaded, 1);
        config->nModuleVersion = 7;
        g_MQReaderConfigCache.SetAt(9, std::move(config));
        InSession([] {
            theApp.m_Connection->nFamily = kFamilyModuleReader;
            theApp.m_Connection->nDeviceID = 9;
            theApp.m_bConnected = 1;
        });
    }
    void TearDown() override {
        MQ_CloseSocket();
        RegistryFixture::TearDown();
    }

    std::unique_ptr<portavia::sim::ModuleSim> m_sim;
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_rules;
    std::unique_ptr<portavia::sim::ModuleUsersSim> m_users;
};
