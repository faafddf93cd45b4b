/*
 * Fills the program's own user list and access rule stores through their normal insert and save
 * calls, and reaches into a simulated terminal's state directly. A failed assertion in the storing
 * helpers ends only that helper, so the calling test runs on unless it checks.
 */
#include "SendSupport.h"

#include "ProgramDriver.h"

#include "access/AccessGroupsEx.h"
#include "access/AccessList.h"
#include "access/HolidaysEx.h"
#include "core/app/PortaviaApp.h"
#include "core/ConfigCaches.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalUserStore.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace e2e {

void StoreUsers(uint32_t count, bool withTemplate) {
    for (uint32_t id = 1; id <= count; ++id) {
        auto user = std::make_unique<CUserData>();
        user->nUserID = id;
        user->strUserName = QStringLiteral("사용자 %1").arg(id);
        if (withTemplate) {
            user->nTemplateNum = 1;
            // memset keeps only the low byte of the number: user 257 gets the same bytes as user
            // 1, and user 256 all zeros.
            std::memset(user->AllocTemplate(0), int(id), kTemplateBytes);
        }
        // Ownership passes only after a successful insert; on failure the unique_ptr still frees
        // the user.
        ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
        user.release(); // the list holds it
    }
}

void StoreExtendedRules() {
    ASSERT_TRUE(theApp.SwitchToExtendedAccessModel());
    for (int index : kHolidayGroups) {
        CHolidayGroupDataEx group;
        group.nIndex = index;
        group.strName = QStringLiteral("휴일 %1").arg(index);
        // The index is added to the date value, so group 1 stores 0x07EA0506 and group 3
        // 0x07EA0508.
        group.AddEntry(1, 0x07EA0505 + index, 1);
        ASSERT_EQ(SaveGroupEx(group), 1);
    }
    CAccessGroupDataEx group;
    group.nIndex = 7;
    group.strName = QStringLiteral("직원");
    group.AddPair(1, 1);
    ASSERT_EQ(SaveGroup(group), 1);
}

void SetFirmware(portavia::sim::SimTerminal& terminal, const char* firmware) {
    std::vector<uint8_t>& block = terminal.state<portavia::sim::ConfigStore>().blocks[65];
    // Clears the whole block, dropping earlier contents; the zeros also end the text, which is
    // copied without its terminator and must fit behind the offset.
    block.assign(portavia::sim::simConfigBlockSize(65), 0);
    std::memcpy(block.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
}

std::set<uint32_t> HeldUsers(portavia::sim::TerminalSimulator& sim, uint32_t id) {
    // Copies the ids out, so the result stays valid when the terminal's users change later.
    return sim.with(id, [](portavia::sim::SimTerminal& t) {
        std::set<uint32_t> ids;
        for (const auto& [userId, user] : t.state<portavia::sim::UserStore>().users) {
            ids.insert(userId);
        }
        return ids;
    });
}

} // namespace e2e
