// A module reader on the simulator with the site's own card keys and no card presented, stored by
// an earlier run with user 1: the set-up of the card-wait walks.
#pragma once

#include "ProgramDriver.h"

#include "core/app/ConnectionInfo.h"
#include "frame/DeviceTree.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace e2e {

class ReaderWithoutCard {
  public:
    static constexpr uint16_t kId = 3;

    ReaderWithoutCard() : line(portavia::sim::ModuleSim::CreateTcp(false)) {
        line->AddModule(kId, true);
        rules = std::make_unique<portavia::sim::ModuleRulesSim>(*line);
        rules->With([](portavia::sim::ModuleRulesSim& r) {
            portavia::sim::RulesModule& m = r.State(kId);
            m.primaryKey = {0x14, 0x1A, 0x99, 0xBE, 0x1C, 0x00}; // 123456789012
            m.secondaryKey = m.primaryKey;
            m.card.present = false;
            return 0;
        });
    }
    // The program started on that earlier run's data folder, and the shortcut clicked.
    void Start(ProgramDriver& driver, int shortcut) {
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(StoreLoopbackDevice(kId, kFamilyModuleReader, 2, uint16_t(line->Port()),
                                            kImageReaderConnected));
            auto user = std::make_unique<CUserData>();
            user->nUserID = 1;
            user->strUserName = QStringLiteral("사용자 1");
            ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
            user.release(); // the list holds it
        }));
        ASSERT_TRUE(driver.ClickShortcut(shortcut));
        ProgramDriver::Pump(50);
    }

    std::unique_ptr<portavia::sim::ModuleSim> line;
    std::unique_ptr<portavia::sim::ModuleRulesSim> rules;
};

} // namespace e2e
