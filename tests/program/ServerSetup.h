// The server program with terminals behind it, for the tests that reach terminals through a server
// link: a simulated server program (the test certificate's identity) that relays to one terminal
// simulator holding every terminal of its list, the client's credential files, and the terminals'
// rows as the add-device dialog stores them.
//
// A test stores the terminals in its earlier run, names the credentials in the run's settings before
// Start, and gives the started program the server's address:
//     e2e::ServerSetup server(e2e::IdsFrom(201, 17));
//     driver.PrepareEarlierRun([&] { ASSERT_TRUE(server.Store()); });
//     server.NameCredentials(driver);
//     driver.Start(); ...
//     server.PointProgramAtServer();
#pragma once

#include "../sdk/server/ServerTestSupport.h"

#include "server/ServerSimulator.h"
#include "terminal/TerminalSimulator.h"

#include <cstdint>
#include <vector>

namespace e2e {

class ProgramDriver;

class ServerSetup {
  public:
    // The terminals `ids` behind the server (type 8); each takes every relayed request and answers
    // none, except those in `answering`.
    explicit ServerSetup(std::vector<uint32_t> ids, const std::vector<uint32_t>& answering = {});
    ServerSetup(const ServerSetup&) = delete;
    ServerSetup& operator=(const ServerSetup&) = delete;

    // Stores the terminals as reached through the server program, in the order of `ids` (for the
    // store step of PrepareEarlierRun). False when a row was not written.
    bool Store() const;
    // Names the server link's credentials in the run's settings as a site names them (before Start).
    void NameCredentials(const ProgramDriver& driver) const;
    // The server program's address in the started program, as the server connection dialog sets it.
    void PointProgramAtServer() const;

    const std::vector<uint32_t>& Ids() const { return m_ids; }
    portavia::sim::ServerSimulator& Server() { return m_server; }
    portavia::sim::TerminalSimulator& Terminals() { return m_relayed; }

  private:
    std::vector<uint32_t> m_ids;
    portavia::test::TempFolder m_credentials;
    portavia::sim::TerminalSimulator m_relayed;
    portavia::sim::ServerSimulator m_server;
    uint16_t m_port = 0;
};

} // namespace e2e
