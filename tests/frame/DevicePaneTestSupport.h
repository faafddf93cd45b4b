// Shared set-up of the device pane's logic tests: device records, a dump of a tree, a host that
// records what the pane asks of the main window, and a fixture with a pane over a fresh registry.
#pragma once

#include "RegistryTestSupport.h"
#include "core/StringTable.h"
#include "frame/DevicePaneHooks.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTreePane.h"
#include "frame/FrameIds.h"
#include "transport/Transports.h"

#include <functional>

using namespace registrytest;

namespace devicetreetest {

// Builds an unregistered record whose map key equals its device ID, so a test can look it up by
// the number it passed in. MakeDevice(7, kFamilyQL2Reader, link) gives type 16, bPlus 1 and the
// name "d7".
inline CDeviceRecord MakeDevice(uint32_t id, int family, int link,
                                const QString& port = QStringLiteral("COM1")) {
    CDeviceRecord record;
    record.nDeviceID = id;
    record.nKeyID = int(id);
    record.nProtocol = family;
    // A family that is not named here falls through to type 2.
    record.nDeviceType = family == kFamilyQLACon      ? 6
                         : family == kFamilyQL2Reader ? 16
                         : family == kFamilyTalonis   ? 8
                                                      : 2;
    record.bPlus = family == kFamilyQL2Reader ? 1 : 0;
    record.nCommType = link;
    record.strComPort = port;
    record.nComPortNo = PortNameToIndex(port);
    record.strBaudrate = QStringLiteral("115200");
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = 1;
    record.strName = QStringLiteral("d%1").arg(id);
    record.nStatus = 9;
    // InsertLocalDevice skips a record whose bNew is 0, so Store sets the flag again before it
    // writes the row.
    record.bNew = 0;
    record.bChanged = 0;
    return record;
}

// The tree as indented lines "text #image".
inline QStringList Dump(const CNodeTree& tree) {
    QStringList lines;
    // The lambda calls itself, so it needs a named std::function that it captures by reference.
    std::function<void(const CTreeNode*, int)> walk = [&](const CTreeNode* node, int depth) {
        lines << QString(depth * 2, QLatin1Char(' ')) + node->text + QStringLiteral(" #%1").arg(node->image);
        for (const auto& child : node->children) {
            walk(child.get(), depth + 1);
        }
    };
    walk(tree.Root(), 0);
    return lines;
}

// What the pane asked of the main window, with the view it shows.
struct RecordingPaneHost : IDevicePaneHost {
    int view = 0;
    QStringList calls;
    bool renameOk = false;
    QString renameTo;
    int CurrentView() const override { return view; }
    void SwitchView(int v) override {
        calls << QStringLiteral("switch %1").arg(v);
        // Later CurrentView calls must report the new view.
        view = v;
    }
    void RefreshDeviceView(int v) override { calls << QStringLiteral("refresh %1").arg(v); }
    void ShowDeviceCount(int v) override { calls << QStringLiteral("count %1").arg(v); }
    void ClearZoneView() override { calls << QStringLiteral("clear zone"); }
    void ShowZone(const CDeviceGroupData* zone) override {
        calls << QStringLiteral("zone %1").arg(zone ? zone->strName : QStringLiteral("-"));
    }
    bool RunRenameDialog(QString& name) override {
        calls << QStringLiteral("rename %1").arg(name);
        // The name is overwritten even when renameOk is false, so a caller has to go by the return
        // value.
        name = renameTo;
        return renameOk;
    }
};

// Status texts as well as ids.
struct TextStatusRecorder : StatusRecorder {
    void ShowStatusMessage(const QString& text, int ms) override {
        texts << text;
        lastMilliseconds = ms;
    }
    QStringList texts;
};

inline void AddZone(int groupId, const QString& name) {
    CDeviceGroupData zone;
    zone.nKeyID = groupId;
    zone.nGroupID = groupId;
    zone.nMasterID = groupId;
    zone.strName = name;
    g_DeviceGroupMap.AddCopy(zone);
}

// Puts the global state into a known condition before each test and resets it afterwards, since
// the registry, theApp and the hooks outlive a single test.
class DevicePaneLogicTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetMainFrameSink(&m_texts);
        theApp.m_nManageAuthority = -1;
        theApp.m_nViewAuthority = -1;
        theApp.SyncTime = 0;
        g_DeviceWalkActive = 0;
        g_SelectedNodeKind = 0;
        g_UsbDriveNodeCount = 0;
        // Serial ports lead nowhere: a selected serial device fails at once.
        for (int n = 1; n <= 16; ++n) {
            // The path does not exist, so opening any of COM1 to COM16 fails without touching real
            // hardware.
            SetSerialPortPath("COM" + std::to_string(n), "/dev/portavia-test-no-such-port");
        }
    }
    void TearDown() override {
        // Hooks that a test installed must not reach the next one.
        DevicePaneHooks() = CDevicePaneHooks{};
        ClearSerialPortPaths();
        theApp.m_hServer = -1;
        theApp.m_nManageAuthority = 0;
        theApp.m_nViewAuthority = 0;
        theApp.SyncTime = 0;
        RegistryFixture::TearDown();
    }

    // Registers the record (map and cache) and stores its row.
    static void Store(CDeviceRecord record) {
        record.bNew = 1;
        RegisterDeviceRecord(&record);
        // Inserts the map's entry rather than the local copy, so that the registered record is the
        // one whose bNew is cleared.
        ASSERT_EQ(InsertLocalDevice(g_DeviceMap.Lookup(record.nKeyID)), 1);
    }
    // Connection and USB drive nodes are passed over even if their data equals the ID. Returns
    // null when the device has no node.
    CTreeNode* NodeOfDevice(uint32_t id) {
        for (CTreeNode* node : pane.DeviceTree().AllNodes()) {
            if (node->data == id && node->image != kImageConnection && node->image != kImageUsbDrive) {
                return node;
            }
        }
        return nullptr;
    }
    // Counts the rows in the database file itself, independently of g_DeviceMap.
    int StoredRows() { return std::stoi(RawDb(LocalPath()).Value("SELECT COUNT(*) FROM tb_localdevice")); }

    TextStatusRecorder m_texts;
    RecordingPaneHost host;
    // Declared after host, so it is destroyed first and its host pointer stays valid throughout
    // its life.
    CDevicePaneLogic pane{&host};
};

} // namespace devicetreetest
