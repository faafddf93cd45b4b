/*
 * Runs a simulated server program that relays to simulated terminals, and prepares the program
 * under test to reach them through it. The constructor registers the terminals and starts
 * listening, which yields the port that PointProgramAtServer later copies into theApp. Store and
 * NameCredentials work on stored state instead: device rows and an INI setting.
 */
#include "ServerSetup.h"

#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/DeviceRecord.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceRegistry.h"

#include <QSettings>

#include <algorithm>

namespace e2e {

ServerSetup::ServerSetup(std::vector<uint32_t> ids, const std::vector<uint32_t>& answering)
    : m_ids(std::move(ids)), m_relayed(registrytest::SimConfigWithSdkKeys()),
      m_server(portavia::sim::ServerIdentity{portavia::test::Pki().server.certificatePem,
                                             portavia::test::Pki().server.keyPem,
                                             portavia::test::Pki().caPem},
               registrytest::SimConfigWithSdkKeys().keys) {
    for (uint32_t id : m_ids) {
        m_relayed.addTerminal(id, 8);
        // With ids {201, 202} and answering {202}, only 201 is silenced.
        if (std::find(answering.begin(), answering.end(), id) == answering.end()) {
            m_relayed.with(id, [](portavia::sim::SimTerminal& t) { return t.answersLeft = 0; }); // silent
        }
        m_server.addTerminal({.id = id, .deviceType = 8});
    }
    // The server gets a pointer to m_relayed, which is declared before m_server and therefore
    // destroyed after it.
    m_server.relayTo(&m_relayed);
    m_port = m_server.listen();
}

// Stops at the first failed insert, leaving earlier rows in place; an empty list gives true.
bool ServerSetup::Store() const {
    for (uint32_t id : m_ids) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nDeviceType = 8;
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkServer;
        record.nStatus = kImageTerminalOffline;
        record.bNew = 1;
        if (InsertLocalDevice(&record) != 1) {
            return false;
        }
    }
    return true;
}

void ServerSetup::NameCredentials(const ProgramDriver& driver) const {
    const auto& pki = portavia::test::Pki();
    // QSettings writes pending changes when destroyed, so the entry is on disk once this returns.
    QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Portavia/ServerTlsConfigFile"),
                      QString::fromStdString(portavia::test::WriteClientCredentials(
                          m_credentials, pki.caPem, pki.client.certificatePem, pki.client.keyPem, "")));
}

void ServerSetup::PointProgramAtServer() const {
    theApp.ServerIP = int(0x7F000001);
    theApp.ServerPort = m_port;
}

} // namespace e2e
