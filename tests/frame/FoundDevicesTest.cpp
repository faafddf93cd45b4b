// The found-devices list: what it lists, what OK removes from the registry, and when the network
// settings of a found reader can be changed.
#include "RegistryTestSupport.h"

#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"
#include "frame/FoundDevices.h"

using namespace registrytest;

namespace {

// Checks the list shown after a search: which devices it holds, what accepting it leaves in the
// registry, and which row allows a network edit. SetUp registers four devices as a search would
// and then stores device 8, which from then on counts as known and is not listed. The tests call
// Fill first, because rows and ticks refer to the list as last filled.
class FoundDevicesTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        DeviceOpsHooks() = {};
        // Found by the searches: a terminal, a module reader, a Quillet Plus reader; and one known before.
        Found(3, kFamilyTalonis, 7, "192.168.0.3");
        Found(1, kFamilyModuleReader, 2, "0.0.0.0");
        Found(17, kFamilyQL2Reader, 16, "192.168.0.30");
        Found(8, kFamilyTalonis, 7, "192.168.0.8");
        // Lookup gives the map's own record, so the insert works on the registered device and not
        // on a copy.
        CDeviceRecord* known = g_DeviceMap.Lookup(8);
        ASSERT_EQ(InsertLocalDevice(known), 1);
    }
    void TearDown() override {
        DeviceOpsHooks() = {};
        RegistryFixture::TearDown();
    }
    // Leaves a device as a search does: in the map with bNew set, but without a database row.
    static void Found(uint32_t id, int family, int type, const char* address) {
        CDeviceRecord r;
        r.nKeyID = static_cast<int>(id);
        r.nDeviceID = id;
        r.nProtocol = family;
        r.nDeviceType = type;
        r.nCommType = kLinkTcp;
        r.nIPAddr = inet_addr(address);
        r.strName = QStringLiteral("새 장치 - %1").arg(id);
        r.bNew = 1;
        RegisterDeviceRecord(&r);
    }
    // Returns the keys in the map's own order, which the expected lists below must follow.
    static std::vector<int> Keys() {
        std::vector<int> keys;
        g_DeviceMap.ForEach([&](int key, const CDeviceRecord&) { keys.push_back(key); });
        return keys;
    }
    CFoundDevicesList m_list;
};

TEST_F(FoundDevicesTest, ListsTheNewDevicesInTheMapsOrder) {
    m_list.Fill();
    // Registered as 3, 1, 17 and 8, but listed as 1, 3 and 17.
    ASSERT_EQ(m_list.Count(), 3);
    EXPECT_EQ(m_list.data(m_list.index(0)).toString(), QStringLiteral("새 장치 - 1 (0.0.0.0)"));
    EXPECT_EQ(m_list.data(m_list.index(2)).toString(), QStringLiteral("새 장치 - 17 (192.168.0.30)"));
    EXPECT_EQ(m_list.data(m_list.index(1), Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(FoundDevicesTest, OkRemovesTheUntickedDevicesOnly) {
    struct Case {
        const char* name;
        std::vector<int> ticked; // rows
        std::vector<int> left;   // keys of g_DeviceMap afterwards
    };
    // The ticks are rows and the results are ids: row 2 is reader 17, so ticking it alone leaves
    // 17 and the known device 8.
    const Case cases[] = {
        {"nothing ticked", {}, {8}},
        {"all ticked", {0, 1, 2}, {1, 3, 8, 17}},
        {"the reader alone", {2}, {8, 17}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous pass has removed or accepted these devices, so they are registered again to
        // give the same three rows.
        Found(3, kFamilyTalonis, 7, "192.168.0.3");
        Found(1, kFamilyModuleReader, 2, "0.0.0.0");
        Found(17, kFamilyQL2Reader, 16, "192.168.0.30");
        m_list.Fill();
        for (const int row : c.ticked) {
            m_list.setData(m_list.index(row), Qt::Checked, Qt::CheckStateRole);
        }
        m_list.Accept();
        EXPECT_EQ(Keys(), c.left);
        // A removed device must leave its configuration cache too, so the cache entry is expected
        // exactly when the id is among the keys left.
        EXPECT_EQ(g_QL2ConfigCache.Lookup(17) != nullptr, std::count(c.left.begin(), c.left.end(), 17) == 1);
        EXPECT_EQ(g_MQReaderConfigCache.Lookup(1) != nullptr,
                  std::count(c.left.begin(), c.left.end(), 1) == 1);
    }
    // The device known before keeps its row.
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT count(*) FROM tb_localdevice WHERE nDeviceID=8"), "1");
}

TEST_F(FoundDevicesTest, NetworkSettingsOnlyForAQuilletPlusReaderOnceTheDialogExists) {
    m_list.Fill();
    // Row -1 means no selection. Row 2 is the right kind of reader but is refused here as well,
    // because no dialog hook is set yet.
    for (const int row : {-1, 0, 1, 2}) {
        EXPECT_FALSE(m_list.CanEditNetwork(row)) << row;
    }
    std::vector<uint32_t> asked;
    DeviceOpsHooks().editReaderNetwork = [&](int, uint32_t id, uint32_t address) {
        asked = {id, address};
        return 1;
    };
    for (const int row : {-1, 0, 1}) {
        EXPECT_FALSE(m_list.CanEditNetwork(row)) << row;
    }
    EXPECT_TRUE(m_list.CanEditNetwork(2));
    // Row 1 is terminal 3, so the answer is 0 although the hook itself would return 1.
    EXPECT_EQ(m_list.EditNetwork(1), 0);
    EXPECT_EQ(m_list.EditNetwork(2), 1);
    EXPECT_EQ(asked, (std::vector<uint32_t>{17, inet_addr("192.168.0.30")}));
}

} // namespace
