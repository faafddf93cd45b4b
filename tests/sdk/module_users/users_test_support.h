// Helpers of the module users tests: hex byte strings, a fixture that clears the process-wide
// callbacks, and one that runs simulated readers with the users and rules commands registered.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "../module/mq_test_support.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"

namespace userstest {

using mqtest::Bytes;
using mqtest::Cat;
using mqtest::H;
using mqtest::Hex;

inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return b;
}

// The 32-bit byte sum, little-endian, as it follows a data chunk.
inline Bytes Sum32(const Bytes& b) {
    uint32_t s = 0;
    for (uint8_t x : b) {
        s += x;
    }
    return Bytes{static_cast<uint8_t>(s), static_cast<uint8_t>(s >> 8), static_cast<uint8_t>(s >> 16),
                 static_cast<uint8_t>(s >> 24)};
}

class UsersFixture : public mqtest::MqFixture {
  protected:
    void SetUp() override {
        MqFixture::SetUp();
        ClearCallbacks();
    }
    void TearDown() override {
        ClearCallbacks();
        MqFixture::TearDown();
    }
    static void ClearCallbacks() {
        MQ_SetUserInfoCallback(nullptr);
        MQ_SetScanCallback(nullptr);
        MQ_SetDeleteCallback(nullptr);
        MQ_SetEnrollCallback(nullptr);
    }
};

// A private temporary folder, removed with the fixture.
class TempDir {
  public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "mqusersXXXXXX").string();
        path_ = mkdtemp(t.data()) ? t : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const char* name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// One simulated reader (module id 1) behind a TCP listener.
struct SimReader {
    SimReader() {
        sim = portavia::sim::ModuleSim::CreateTcp(false);
        sim->AddModule(1);
        rules = std::make_unique<portavia::sim::ModuleRulesSim>(*sim);
        users = std::make_unique<portavia::sim::ModuleUsersSim>(*sim, rules.get());
    }
    ~SimReader() {
        users.reset();
        rules.reset();
        sim.reset();
    }
    // Connects the SDK to this reader (closing the link to another), in plain (0) or network (1)
    // packets.
    int Connect(int packetKind = 0) {
        MQ_CloseSocket();
        int r = MQ_InitSocket("127.0.0.1", sim->Port(), 0);
        MQ_SetProtocol(packetKind, packetKind == 0 ? 0 : 1);
        MQ_Reconnect();
        return r;
    }
    // Runs f(users state, rules state, module) of module 1 under the simulator's lock.
    template <class F> auto With(F&& f) {
        return users->With([&](portavia::sim::ModuleUsersSim& u) {
            portavia::sim::SimModule* m = sim->Find(1);
            return f(u.State(1), rules->State(1), *m);
        });
    }
    // Adds a user with n templates of 384 bytes and the given levels.
    void AddUser(uint32_t id, int n, int admin, int security) {
        With([&](portavia::sim::UsersModule& u, portavia::sim::RulesModule& r, portavia::sim::SimModule&) {
            for (int i = 0; i < n; ++i) {
                u.users[id].push_back(
                    {static_cast<uint8_t>(i), Pattern(384, static_cast<uint8_t>(id * 16 + i))});
            }
            r.adminLevel[id] = admin;
            r.securityLevel[id] = security;
        });
    }

    std::unique_ptr<portavia::sim::ModuleSim> sim;
    std::unique_ptr<portavia::sim::ModuleRulesSim> rules;
    std::unique_ptr<portavia::sim::ModuleUsersSim> users;
};

} // namespace userstest
