// Helpers of the module rules tests: hex byte strings and a fixture that runs one simulated
// module reader behind a TCP listener with the rules commands registered.
#pragma once

#include <cstdio>
#include <memory>

#include "../module/mq_test_support.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"

namespace rulestest {

using mqtest::Bytes;
using mqtest::Cat;
using mqtest::H;

// Bytes 0, 1, 2, ... of length n, offset by seed.
inline Bytes Pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i);
    }
    return b;
}

class RulesSimFixture : public mqtest::MqFixture {
  protected:
    void SetUp() override {
        MqFixture::SetUp();
        sim = portavia::sim::ModuleSim::CreateTcp(false);
        ASSERT_TRUE(sim);
        sim->AddModule(1);
        rules = std::make_unique<portavia::sim::ModuleRulesSim>(*sim);
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
    }
    void TearDown() override {
        MqFixture::TearDown();
        rules.reset();
        sim.reset();
    }
    // Runs f(state of module 1) under the simulator's lock.
    template <class F> auto With(F&& f) {
        return rules->With([&](portavia::sim::ModuleRulesSim& r) { return f(r.State(1)); });
    }

    std::unique_ptr<portavia::sim::ModuleSim> sim;
    std::unique_ptr<portavia::sim::ModuleRulesSim> rules;
};

} // namespace rulestest
