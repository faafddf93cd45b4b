// Shared set-up of the device-user dialog tests: the registry fixture with the main database, simulated
// terminals and Quillet Plus readers on one simulator, and helpers that put users into them.
#pragma once

#include "tests/frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/TemplateOptions.h"
#include "terminal/TerminalUserStore.h"
#include "terminal/TerminalWire.h"
#include "users/DeviceUserLogic.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QStringList>

#include <cstring>
#include <memory>
#include <vector>

namespace duitest {

using namespace registrytest;
using portavia::sim::TerminalSimulator;

// The block starts zeroed, so the firmware, copied without its terminator, still ends in a zero:
// "1.21" fills bytes 85 to 88 and byte 89 stays 0. The text has to be shorter than the 83 bytes
// from 85 to the end of the block.
inline std::vector<uint8_t> SysInfoWithFirmware(const char* firmware) {
    std::vector<uint8_t> block(168, 0);
    const char model[] = "Talonis TQ";
    std::memcpy(block.data() + 36, model, sizeof model);
    std::memcpy(block.data() + 85, firmware, std::strlen(firmware));
    return block;
}

inline TQUserHeaderEx TerminalUser(uint32_t id, const char* name = "", int fingers = 0) {
    TQUserHeaderEx h{};
    h.base.userId = id;
    h.base.adminLevel = 241;
    h.base.securityLevel = 260;
    h.base.accessGroups = 0xFFFFFFFFu;
    // Copies at most one byte less than the field holds, so with the header zeroed a longer name
    // is cut and still terminated.
    std::strncpy(h.base.name, name, sizeof h.base.name - 1);
    h.base.fingerCount = uint16_t(fingers);
    return h;
}

// AddDevice enters a device on both sides, in the simulator and in the program's registry and
// config cache; the Put methods then fill its user store, and m_logic reads it back over TCP. A
// device has to be added before users are put into it.
class DeviceUserFixture : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        g_UserList.RemoveAll();
        // These globals outlive a single test, so they get known values here, and the logic is
        // created after them.
        TemplateOptions() = CTemplateOptions();
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        theApp.UseAccessGroupEx = 0;
        g_bHideSameDeviceUsers = 0;
        g_DepartmentCodeMap.RemoveAll();
        m_logic = std::make_unique<CDeviceUserLogic>();
    }
    void TearDown() override {
        // The logic goes first, while the user list and the database it works with are still in
        // place.
        m_logic.reset();
        g_UserList.RemoveAll();
        g_DepartmentCodeMap.RemoveAll();
        TemplateOptions() = CTemplateOptions();
        theApp.m_nManageAuthority = 0;
        RegistryFixture::TearDown();
    }

    // A terminal (type 7, or 16 for a Quillet Plus reader) in the registry with its firmware text.
    CDeviceRecord* AddDevice(uint32_t id, const char* firmware, bool qlPlus = false) {
        m_sim.addTerminal(id, qlPlus ? 16 : 7);
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            auto& blocks = t.state<portavia::sim::ConfigStore>().blocks;
            if (qlPlus) {
                // A Plus reader has its firmware text in another block, at byte 61 of 236, again
                // ended by the zero fill.
                std::vector<uint8_t> info(236, 0);
                std::memcpy(info.data() + 61, firmware, std::strlen(firmware));
                blocks[TQ_CONFIG_READER_INFO] = info;
            } else {
                blocks[TQ_CONFIG_SYSINFO] = SysInfoWithFirmware(firmware);
            }
            return 0;
        });
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("dev%1").arg(id);
        record.nProtocol = qlPlus ? kFamilyQL2Reader : kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_port;
        record.nDeviceType = qlPlus ? 16 : 7;
        record.bPlus = qlPlus ? 1 : 0;
        record.nStatus = qlPlus ? 12 : 9;
        g_DeviceMap.AddCopy(record);
        if (qlPlus) {
            auto config = std::make_unique<CQL2Config>();
            config->nKeyID = config->nDeviceID = int(id);
            g_QL2ConfigCache.SetAt(int(id), std::move(config));
        } else {
            auto config = std::make_unique<CTalonisConfig>();
            config->nKeyID = config->nDeviceID = int(id);
            g_TalonisConfigCache.SetAt(int(id), std::move(config));
        }
        // Gives the registry's entry, not the local record, so a test can change the device
        // afterwards.
        return g_DeviceMap.Lookup(int(id));
    }

    // Adds the user or replaces one with the same ID. Without templates it stores 768 zero bytes
    // per finger, 1,536 for 2 fingers. Templates passed in do not change h.base.fingerCount, so
    // the caller has to keep the two in step.
    void PutTerminalUser(uint32_t device, const TQUserHeaderEx& h, std::vector<uint8_t> templates = {}) {
        m_sim.with(device, [&](portavia::sim::SimTerminal& t) {
            auto& stored = t.state<portavia::sim::UserStore>().users[h.base.userId];
            std::memcpy(stored.header.data(), &h, sizeof h);
            stored.templates =
                templates.empty() ? std::vector<uint8_t>(size_t(h.base.fingerCount) * 768, 0) : templates;
            return 0;
        });
    }
    void PutQLPlusUser(uint32_t device, const TQUserHeaderQLPlus& h, std::vector<uint8_t> templates = {}) {
        m_sim.with(device, [&](portavia::sim::SimTerminal& t) {
            auto& stored = t.state<portavia::sim::QLPlusUserStore>().users[h.userId];
            std::memcpy(stored.header.data(), &h, sizeof h);
            stored.templates =
                templates.empty() ? std::vector<uint8_t>(size_t(h.fingerCount) * 768, 0) : templates;
            return 0;
        });
    }
    // Counts the UserStore only; users from PutQLPlusUser are in another store and are not
    // included.
    size_t DeviceUserCount(uint32_t device) {
        return m_sim.with(device, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::UserStore>().users.size();
        });
    }

    static CUserData* AddDbUser(uint32_t id, const QString& name) {
        auto* user = new CUserData;
        user->nUserID = id;
        user->strUserName = name;
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this method
        // has to return the user.
        EXPECT_EQ(g_UserListLogic.InsertUser(user), 1);
        return user;
    }

    QStringList RowCells(int row) const {
        QStringList cells;
        for (int c = 0; c < CDeviceUserLogic::ColumnCount; ++c) {
            cells << m_logic->CellText(row, c);
        }
        return cells;
    }
    int RowOf(uint32_t userId) const {
        for (int r = 0; r < m_logic->RowCount(); ++r) {
            // A row refers to a record, so the ID is looked up through it and not by the row
            // number; -1 means that no row shows the user.
            if (m_logic->RecordUserId(m_logic->Rows()[size_t(r)].record) == userId) {
                return r;
            }
        }
        return -1;
    }

    TerminalSimulator m_sim{SimConfigWithSdkKeys()};
    // Initialised from m_sim, so it has to stay declared after it.
    uint16_t m_port = m_sim.listenTcp();
    std::unique_ptr<CDeviceUserLogic> m_logic;
};

} // namespace duitest
