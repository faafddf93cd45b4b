// Virtual terminals on USB memory sticks: connecting one, scanning the removable drives for new
// ones, and the listing of removable drives that both use. Sticks are plain folders written by the
// virtual-terminal fixture writer; the listing is injected.
#include "ConnectionTestSupport.h"

#include "../../sdk/vt/VtFixture.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceViewHooks.h"
#include "core/StringTable.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace conntest;

namespace {

constexpr uint32_t kVtId = 1600;

CRemovableMount MountOf(const vtfix::Stick& stick) {
    return CRemovableMount{QString::fromStdString(stick.root()), QString(), QString()};
}

std::vector<uint8_t> SysInfoFile(const char* model, const char* firmware) {
    std::vector<uint8_t> info(kSysInfoBlockSize);
    std::memcpy(info.data() + kSysInfoModelOffset, model, std::strlen(model));
    std::memcpy(info.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
    return info;
}

using VirtualTerminalConnect = SessionFixture;

TEST_F(VirtualTerminalConnect, ReadsTheSystemInformationFileOrReportsWhyNot) {
    vtfix::Stick stick;
    stick.addTerminal(kVtId);
    mounts = {MountOf(stick)};
    CDeviceRecord* vt = AddDevice(kVtId, kFamilyTalonis, kLinkUsbMemory);
    vt->strMountPoint = QString::fromStdString(stick.root());

    // No system-information file: the stick is not a usable virtual terminal; its handle is closed.
    EXPECT_EQ(theApp.ConnectDevice(vt), kConnectNoUsbMemory);
    EXPECT_EQ(vt->hSdk, -1);
    EXPECT_EQ(vt->nStatus, kStateUnreachable);

    // A short file: the code, state 9 and no loaded information (the connected flag clear).
    vtfix::WriteRaw(stick.path(kVtId, "db\\sysinfo"), std::vector<uint8_t>(10, 'x'));
    EXPECT_EQ(theApp.ConnectDevice(vt), TQ_ERR_FILE_IO);
    EXPECT_EQ(vt->nStatus, kStateUnreachable);
    EXPECT_EQ(theApp.m_bConnected, 0);
    EXPECT_EQ(g_TalonisConfigCache.FindById(kVtId)->bSysInfoLoaded, 0);

    vtfix::WriteRaw(stick.path(kVtId, "db\\sysinfo"), SysInfoFile("Talonis TQR", "1.42"));
    EXPECT_EQ(theApp.ConnectDevice(vt), kConnectOk);
    EXPECT_EQ(vt->nDeviceType, 9);
    EXPECT_EQ(vt->nFirmwareVersion, 1420);
    EXPECT_EQ(theApp.m_bConnected, 1);
    EXPECT_EQ(g_TalonisConfigCache.FindById(kVtId)->bSysInfoLoaded, 1);
    EXPECT_EQ(theApp.ProbeCurrentDevice(), kConnectOk);
    EXPECT_EQ(theApp.m_strMountPoint.Get(), vt->strMountPoint);

    // Without a cache entry a virtual terminal cannot be used.
    CDeviceRecord* bare = AddDevice(kVtId + 1, kFamilyTalonis, kLinkUsbMemory, false);
    stick.addTerminal(kVtId + 1);
    bare->strMountPoint = vt->strMountPoint;
    EXPECT_EQ(theApp.ConnectDevice(bare), kConnectNoVirtualCache);
}

class UsbMemoryScan : public SessionFixture {
  public:
    void SetUp() override {
        SessionFixture::SetUp();
        InsertLocalDeviceHook() = [this](CDeviceRecord& record) { inserted.push_back(record.nDeviceID); };
        // The current block before the scan: a TCP module reader.
        ConnectionInfo info = DefaultConnectionInfo();
        info.nLinkType = kLinkTcp;
        info.nFamily = kFamilyModuleReader;
        theApp.SetCurrentConnection(info);
    }
    void TearDown() override {
        InsertLocalDeviceHook() = nullptr;
        SessionFixture::TearDown();
    }
    void ExpectBlockUnchanged() {
        const CDeviceSession check;
        EXPECT_EQ(theApp.m_Connection->nLinkType, kLinkTcp);
        EXPECT_EQ(theApp.m_Connection->nFamily, kFamilyModuleReader);
    }
    std::vector<uint32_t> inserted;
};

TEST_F(UsbMemoryScan, WithoutRemovableDrivesAddsNothing) {
    EXPECT_EQ(theApp.ScanUsbMemoryTerminals(), 0);
    ExpectBlockUnchanged();
    EXPECT_TRUE(inserted.empty());
}

TEST_F(UsbMemoryScan, AddsTheNewTerminalsOfTheFirstStickInPathOrderThatHasAny) {
    // Path order decides, not the order of the listing: the first stick holds only known terminals,
    // the second and the third new ones.
    std::vector<std::unique_ptr<vtfix::Stick>> sticks;
    for (int i = 0; i < 3; ++i) {
        sticks.push_back(std::make_unique<vtfix::Stick>());
    }
    std::sort(sticks.begin(), sticks.end(),
              [](const auto& x, const auto& y) { return x->root() < y->root(); });
    const vtfix::Stick& known = *sticks[0];
    const vtfix::Stick& fresh = *sticks[1];
    const vtfix::Stick& later = *sticks[2];
    known.addTerminal(1);
    AddDevice(1, kFamilyTalonis, kLinkUsbMemory);
    fresh.addTerminal(1);
    fresh.addTerminal(2);
    fresh.addTerminal(3);
    later.addTerminal(4);
    mounts = {MountOf(later), MountOf(fresh), MountOf(known)};
    const int before = g_DeviceMap.GetCount();
    const int added = theApp.ScanUsbMemoryTerminals();
    EXPECT_EQ(added, 2);
    EXPECT_EQ(g_DeviceMap.GetCount(), before + added);
    ExpectBlockUnchanged();
    EXPECT_EQ(static_cast<int>(inserted.size()), added);
    const QString freshRoot = QString::fromStdString(fresh.root());
    for (uint32_t id : inserted) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(id == 2 || id == 3) << id; // from the second stick only
        EXPECT_EQ(record->strName, LoadString(256));
        EXPECT_EQ(record->nStatus, kStateVirtualTerminalFound);
        EXPECT_EQ(record->nProtocol, kFamilyTalonis);
        EXPECT_EQ(record->nCommType, kLinkUsbMemory);
        EXPECT_EQ(record->strMountPoint, freshRoot);
        EXPECT_EQ(record->hSdk, theApp.m_hSdk); // the map's record keeps the open handle
        EXPECT_NE(record->hSdk, -1);
        EXPECT_NE(g_TalonisConfigCache.FindById(static_cast<int>(id)), nullptr);
    }
    EXPECT_EQ(theApp.m_strMountPoint.Get(), freshRoot);
    // The added terminals connect on the handle the scan left open.
    vtfix::WriteRaw(fresh.path(inserted.front(), "db\\sysinfo"), SysInfoFile("Talonis", "1.2"));
    const int handle = theApp.m_hSdk;
    EXPECT_EQ(theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(inserted.front()))), kConnectOk);
    EXPECT_EQ(theApp.m_hSdk, handle);
}

TEST_F(UsbMemoryScan, DrivesThatAddNothingGiveTheirSlotBack) {
    // Four sticks whose terminals are known, then one with a new terminal: the SDK has four slots.
    std::vector<std::unique_ptr<vtfix::Stick>> sticks;
    for (int i = 0; i < 5; ++i) {
        sticks.push_back(std::make_unique<vtfix::Stick>());
    }
    std::sort(sticks.begin(), sticks.end(),
              [](const auto& x, const auto& y) { return x->root() < y->root(); });
    for (uint32_t i = 0; i < 4; ++i) {
        sticks[i]->addTerminal(10 + i);
        AddDevice(10 + i, kFamilyTalonis, kLinkUsbMemory);
        mounts.push_back(MountOf(*sticks[i]));
    }
    sticks[4]->addTerminal(0); // never added
    sticks[4]->addTerminal(20);
    mounts.push_back(MountOf(*sticks[4]));
    EXPECT_EQ(theApp.ScanUsbMemoryTerminals(), 1);
    EXPECT_NE(g_DeviceMap.Lookup(20), nullptr);
    EXPECT_EQ(g_DeviceMap.Lookup(0), nullptr);
    // Only the stick that added a terminal holds a slot: three more open.
    std::vector<int> handles;
    for (int i = 0; i < 3; ++i) {
        int handle = -1;
        EXPECT_EQ(TQ_OpenUSBMemory(sticks[i]->root().c_str(), &handle), 0) << i;
        handles.push_back(handle);
    }
    for (int handle : handles) {
        TQ_CloseUSBMemory(handle);
    }
}

TEST_F(UsbMemoryScan, AStickWithOnlyTerminalZeroAddsNothing) {
    vtfix::Stick stick;
    stick.addTerminal(0);
    mounts = {MountOf(stick)};
    EXPECT_EQ(theApp.ScanUsbMemoryTerminals(), 0);
    EXPECT_EQ(g_DeviceMap.GetCount(), 0);
    EXPECT_EQ(theApp.m_hSdk, -1);
    ExpectBlockUnchanged();
}

TEST_F(UsbMemoryScan, WaitsForTheSessionOfAnotherThreadBeforeItTouchesTheMapsOrTheCurrentDevice) {
    // A worker holds a background session (as a monitoring pass or a walk's worker does, reading
    // the device map and the current-device fields): the scan waits for it to end.
    session.reset(); // the threads below take their own
    vtfix::Stick stick;
    stick.addTerminal(5);
    mounts = {MountOf(stick)};
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::atomic<int> handleSeen{-2};
    std::thread worker([&] {
        CDeviceSession session(CDeviceSession::Background);
        held = true;
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        handleSeen = theApp.m_hSdk;
    });
    while (!held) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::atomic<int> added{-1};
    std::thread scan([&] { added = theApp.ScanUsbMemoryTerminals(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(added, -1);
    EXPECT_EQ(g_DeviceMap.GetCount(), 0);
    release = true;
    worker.join();
    scan.join();
    EXPECT_EQ(handleSeen, -1); // the worker's current device kept its handle throughout
    EXPECT_EQ(added, 1);
    ASSERT_NE(g_DeviceMap.Lookup(5), nullptr);
    session.emplace();
    EXPECT_EQ(g_DeviceMap.Lookup(5)->hSdk, theApp.m_hSdk);
    ExpectBlockUnchanged();
}

TEST(RemovableMounts, ListsRemovableDrivesInPathOrderFromTheMountTable) {
    const QByteArray mountinfo = "22 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
                                 "40 22 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n"
                                 "41 22 8:33 / /media/u/A\\040B rw - vfat /dev/sdc1 rw\n"
                                 "42 22 8:49 / /media/u/HIDDEN rw - vfat /dev/sdd1 rw\n"
                                 "43 42 0:50 / /media/u/HIDDEN rw - tmpfs tmpfs rw\n"
                                 "44 22 0:51 / /run rw - tmpfs tmpfs rw\n"
                                 "bad line\n";
    const auto removable = RemovableMountsOf(mountinfo, [](const QString& partition) {
        return partition == QStringLiteral("/dev/sda1") ? QString() : partition.left(8);
    });
    ASSERT_EQ(removable.size(), 2u);
    EXPECT_EQ(removable[0].strMountPoint, QStringLiteral("/media/u/A B"));
    EXPECT_EQ(removable[0].strDisk, QStringLiteral("/dev/sdc"));
    EXPECT_EQ(removable[1].strMountPoint, QStringLiteral("/media/u/STICK"));
    EXPECT_EQ(removable[1].strDisk, QStringLiteral("/dev/sdb"));
}

TEST(RemovableMounts, TheInjectedListingAnswersEveryUser) {
    SetRemovableMountLister([] {
        return std::vector<CRemovableMount>{{QStringLiteral("/media/z/"), {}, {}},
                                            {QStringLiteral("/media/a"), {}, {}}};
    });
    const auto mounts = ListRemovableMounts();
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].strMountPoint, QStringLiteral("/media/a"));
    EXPECT_EQ(mounts[1].strMountPoint, QStringLiteral("/media/z"));
    EXPECT_TRUE(FindRemovableMount(QStringLiteral("/media/z")));
    EXPECT_FALSE(FindRemovableMount(QStringLiteral("/media")));
    EXPECT_FALSE(FindRemovableMount(QStringLiteral("media/a")));
    SetRemovableMountLister(nullptr);
}

} // namespace
