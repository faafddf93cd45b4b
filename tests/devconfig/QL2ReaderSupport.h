// Simulated Quillet Plus readers for the reader form tests: readers of types 16 and 17 over TCP with
// a type-80 block of distinct bytes, RS-485 settings of the test's choosing and two schedules, a
// type-8 terminal beside them, and helpers that compare blocks range by range.
#pragma once

#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/QL2Layout.h"
#include "frame/DeviceRegistry.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/SessionHelpers.h"

#include <algorithm>
#include <initializer_list>

namespace ql2test {

using namespace devconfigtest;

// A block whose bytes differ from their neighbours, so a shifted or stray write shows; the RS-485
// settings as given.
inline std::vector<uint8_t> ReaderBlock(uint8_t seed, uint32_t mode = 0, uint8_t sio = 0,
                                        uint32_t slave = 0) {
    std::vector<uint8_t> block(kQl2ConfigBlockSize);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
    }
    WriteBlockField(block.data(), ql2::kRs485Mode, 4, mode);
    block[ql2::kRs485SioFlags] = sio;
    WriteBlockField(block.data(), ql2::kRs485SlaveId, 4, slave);
    return block;
}

inline bool InRanges(size_t i, std::initializer_list<QL2Range> ranges) {
    for (const QL2Range& r : ranges) {
        if (i >= size_t(r.offset) && i < size_t(r.offset + r.length)) {
            return true;
        }
    }
    return false;
}

// Offsets outside the ranges where two blocks differ (empty: the write stayed inside them).
inline std::vector<size_t> ChangedOutside(const std::vector<uint8_t>& before,
                                          const std::vector<uint8_t>& after,
                                          std::initializer_list<QL2Range> ranges) {
    std::vector<size_t> changed;
    if (before.size() != after.size()) {
        return {size_t(-1)};
    }
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] != after[i] && !InRanges(i, ranges)) {
            changed.push_back(i);
        }
    }
    return changed;
}

inline uint32_t U32At(const std::vector<uint8_t>& block, int offset) {
    return static_cast<uint32_t>(ReadBlockField(block.data(), offset, 4, false));
}

class ReaderFixture : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
        m_rebuilds = 0;
        DevConfigHooks().rebuildDoorList = [this] { ++m_rebuilds; };
    }
    // A reader of the simulator with a row in tb_localdevice (not yet connected).
    void Reader(uint32_t id, uint32_t type, std::vector<uint8_t> block) {
        m_sim.addTerminal(id, type);
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        std::memcpy(info.data() + ql2::kSysInfoFirmware, "1.12", 4);
        std::memcpy(info.data() + ql2::kSysInfoModel, "QLP-100", 7);
        SetBlock(m_sim, id, 81, info);
        SetBlock(m_sim, id, 80, std::move(block));
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            portavia::sim::TableRecord r(232, 0);
            WriteBlockField(r.data(), 0, 4, 21);
            std::memcpy(r.data() + 4, "Day", 3);
            portavia::sim::TableRecord unnamed(232, 0);
            WriteBlockField(unnamed.data(), 0, 4, 22);
            t.state<portavia::sim::AccessTableStore>().schedulesEx.records = {r, unnamed};
        });
        CDeviceRecord* record = Add(id, m_port, kFamilyQL2Reader, static_cast<int>(type));
        record->bNew = 1;
        EXPECT_EQ(InsertLocalDevice(record), 1);
    }
    // The usual registry: readers 5 (type 16), 6 and 7 (type 17), terminal 8 (type 8); reader 5 current.
    void Registry(uint32_t mode = 0, uint8_t sio = 0, uint32_t slave = 0) {
        Reader(5, 16, ReaderBlock(5, mode, sio, slave));
        Reader(6, 17, ReaderBlock(6));
        Reader(7, 17, ReaderBlock(7));
        Add(8, m_port, kFamilyTalonis, 8);
        m_sim.addTerminal(8, 8);
        Connect(5);
    }
    void Connect(uint32_t id) {
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }
    // The reader holds the block, and its cache element has it as the connection would have read it.
    void Hold(uint32_t id, const std::vector<uint8_t>& block) {
        SetBlock(m_sim, id, 80, block);
        CQL2Config* element = FindQL2Config(id);
        ASSERT_NE(element, nullptr);
        std::copy(block.begin(), block.end(), element->config.begin());
        ConfigStoreTestAccess::SetLoaded(element->bConfigLoaded, 1);
    }
    // The read and write requests of a reader in order, the packets of one write counted once.
    std::vector<uint16_t> Exchanges(uint32_t id) {
        std::vector<uint16_t> seen = Commands(m_sim, id, {kCmdReadConfig, kCmdWriteConfig});
        seen.erase(std::unique(seen.begin(), seen.end(),
                               [](uint16_t a, uint16_t b) { return a == kCmdWriteConfig && b == a; }),
                   seen.end());
        return seen;
    }
    std::vector<uint8_t> Held(uint32_t id) { return StoreOf(m_sim, id).blocks.at(80); }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    int m_rebuilds = 0;
};

} // namespace ql2test
