// The zone view's values and operations.
#include "access/ZoneView.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/ZoneConfig.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int kReadFailed = 4511;
constexpr int kWriteFailed = 4512;
constexpr int kRemoveQuestion = 2242;
constexpr int kRemoveWrites = 3;
constexpr int kWritten = 4509; // "쓰기 성공"
constexpr int kStatusMs = 2000;

// Shown between two device steps (or with the sessions of a caller let go while it waits).
void ShowFailure(int stringId, uint32_t deviceId) {
    const QString text = QString::asprintf(LoadString(stringId).toUtf8().constData(), deviceId);
    MessageBoxWithSessionsLetGo(text);
}

CDeviceRecord* Device(int id) {
    return id == 0 ? nullptr : g_DeviceMap.Lookup(id);
}

// The loaded flag of the zone block in the device's cache element, by its device type; null for none.
LoadedFlag* ZoneLoadedFlag(const CDeviceRecord& device) {
    const int id = static_cast<int>(device.nDeviceID);
    if (device.nDeviceType >= 7 && device.nDeviceType <= 9) {
        CTalonisConfig* config = g_TalonisConfigCache.FindById(id);
        return config ? &config->bZoneLoaded : nullptr;
    }
    if (device.nDeviceType == 16 || device.nDeviceType == 17) {
        CQL2Config* config = g_QL2ConfigCache.FindById(id);
        return config ? &config->bZoneLoaded : nullptr;
    }
    return nullptr;
}

// Inside a step of the device (CStepDevice): whether the step's addressing reached it. A device it
// could not connect is not connected once more (a second time-out).
bool StepReached(const CDeviceRecord& device) {
    return device.hSdk != -1 && device.hSdk == theApp.m_hSdk;
}

// A block the device confirmed goes into its own cache element (the store), counted as read.
void CacheWrittenBlock(const CDeviceRecord& device, const std::vector<uint8_t>& block) {
    const int id = static_cast<int>(device.nDeviceID);
    if (device.nDeviceType >= 7 && device.nDeviceType <= 9) {
        if (CTalonisConfig* config = g_TalonisConfigCache.FindById(id)) {
            CConfigStore::NoteWritten(*config, TQ_CONFIG_ZONE, block);
        }
    } else if (device.nDeviceType == 16 || device.nDeviceType == 17) {
        if (CQL2Config* config = g_QL2ConfigCache.FindById(id)) {
            CConfigStore::NoteWritten(*config, TQ_CONFIG_ZONE, block);
        }
    }
}

// Reads a device's block, sets the three switches and the master's address and writes it back:
// 0, or the message to show (4511 or 4512).
int WriteSwitches(CDeviceRecord& device, uint32_t masterAddress, bool user, bool log, bool time,
                  std::vector<uint8_t>& block) {
    if (!MakeZoneDeviceCurrent(device)) {
        return kReadFailed;
    }
    // The device's own block, read whole: a short one is never written back.
    WholeBlock whole;
    if (CConfigStore::ReadWhole(theApp.m_hSdk, TQ_CONFIG_ZONE, whole) != 0) {
        return kReadFailed;
    }
    block = whole.bytes();
    const TQZoneConfig zone(block.data());
    zone.SetSwitches(time ? 1 : 0, user ? 1 : 0, log ? 1 : 0);
    zone.SetMasterAddress(masterAddress);
    if (TQ_WriteConfig(theApp.m_hSdk, 99, kZoneBlockSize, block.data()) != 0) {
        return kWriteFailed;
    }
    CacheWrittenBlock(device, block);
    return 0;
}

} // namespace

template <class Steps> auto CZoneViewLogic::Busy(Steps&& steps) -> decltype(steps()) {
    struct Shown {
        const std::function<void(bool)>& busy;
        explicit Shown(const std::function<void(bool)>& hook) : busy(hook) {
            if (busy) {
                busy(true);
            }
        }
        ~Shown() {
            if (busy) {
                busy(false);
            }
        }
    } shown(busy);
    return steps();
}

CZonePaneHooks& ZonePaneHooks() {
    static CZonePaneHooks hooks;
    return hooks;
}

bool MakeZoneDeviceCurrent(CDeviceRecord& device) {
    if (device.hSdk != -1 && device.hSdk == theApp.m_hSdk) {
        const bool reader = device.nDeviceType == 16 || device.nDeviceType == 17;
        const int encryption = reader && device.nCommType != kLinkServer ? 1 : 0;
        return TQ_SetDeviceID(theApp.m_hSdk, device.nDeviceID, encryption) == 0;
    }
    return theApp.ConnectDevice(&device) == kConnectOk;
}

CZoneViewLogic::State CZoneViewLogic::ShowZone() const {
    State state;
    if (m_zone == nullptr) {
        return state;
    }
    const CDeviceRecord* master = Device(m_zone->nMasterID);
    if (master == nullptr) {
        return state;
    }
    state.enabled = true;
    const bool mayWrite = theApp.HasManageAuthority(kManageRight) != 0;
    state.writeEnabled = mayWrite;
    state.name = m_zone->strName;
    state.master = QString::number(static_cast<uint32_t>(m_zone->nGroupID));
    const uint8_t* block = theApp.GetCachedZoneConfig(master->nDeviceID);
    if (block == nullptr) {
        // Without the master's block there is nothing to show or to write.
        return state;
    }
    state.removeEnabled = mayWrite;
    const TQZoneConfigConst zone(block);
    state.user = zone.UserSwitch() != 0;
    state.log = zone.LogSwitch() != 0;
    state.time = zone.TimeSwitch() != 0;
    const int members = zone.MemberCount();
    state.deviceCount = QString::number(members == 0 ? 0 : members + 1);
    for (int n = 0; n < zone.SubZoneCount(); ++n) {
        state.rows.insert(state.rows.begin(),
                          CZoneWizardModel::SubZoneRow{
                              zone.SubZoneNumber(n), m_zone->strSubZoneNames[static_cast<size_t>(n)],
                              SubZoneKindText(zone.SubZoneKind(n)), zone.SubZoneMemberCount(n), n});
    }
    return state;
}

bool CZoneViewLogic::OnEditZone() {
    if (m_zone == nullptr || theApp.EditZone(*m_zone) != kZoneWizardFinished) {
        return false;
    }
    CZonePaneHooks& pane = ZonePaneHooks();
    const int masterId = m_zone->nMasterID;
    if (CDeviceRecord* master = Device(masterId)) {
        master->nZoneID = masterId;
        master->nZoneMasterID = masterId;
        if (pane.saveZone) {
            pane.saveZone(*m_zone);
        }
    }
    if (pane.reloadTrees) {
        // The trees rebuild g_DeviceGroupMap, which may delete the record shown.
        m_zone = nullptr;
        pane.reloadTrees();
    }
    if (pane.selectZoneItem) {
        pane.selectZoneItem(static_cast<uint32_t>(masterId));
    }
    if (pane.showSelectedZone) {
        pane.showSelectedZone();
    }
    return true;
}

void CZoneViewLogic::OnApply(bool user, bool log, bool time) {
    if (m_zone == nullptr) {
        return;
    }
    CDeviceRecord* master = Device(m_zone->nGroupID);
    if (master == nullptr) {
        return;
    }
    const auto groupId = static_cast<uint32_t>(m_zone->nGroupID);
    const uint32_t masterAddress = master->nIPAddr;
    // One step per device: the failure of one is shown between the steps, with no session held.
    const auto writeSwitches = [&](uint32_t deviceId, std::vector<uint8_t>& block) {
        const CStepDevice stepDevice(deviceId);
        return Busy([&] {
            return RunDeviceStepFor([&] {
                CDeviceRecord* device = Device(static_cast<int>(deviceId));
                return device == nullptr || !StepReached(*device)
                           ? kReadFailed
                           : WriteSwitches(*device, masterAddress, user, log, time, block);
            });
        });
    };
    SaveDeviceInStep();
    const auto restore = [this] { Busy([] { RestoreDeviceInStep(); }); };
    std::vector<uint32_t> members;
    {
        std::vector<uint8_t> block;
        if (const int failed = writeSwitches(groupId, block); failed != 0) {
            ShowFailure(failed, groupId);
            restore();
            return;
        }
        const TQZoneConfigConst zone(block.data());
        for (int slot = 0; slot < zone.MemberCount(); ++slot) {
            members.push_back(static_cast<uint32_t>(zone.MemberId(slot)));
        }
    }
    bool allWritten = true;
    for (uint32_t id : members) {
        if (Device(static_cast<int>(id)) == nullptr) {
            continue;
        }
        std::vector<uint8_t> block;
        if (const int failed = writeSwitches(id, block); failed != 0) {
            ShowFailure(failed, id);
            allWritten = false;
            break;
        }
    }
    restore();
    // The master and every member took the switches: the outcome stays in the status bar.
    if (allWritten) {
        ShowStatusMessageById(kWritten, kStatusMs);
    }
}

void CZoneViewLogic::OnRemoveSubZone(int subZoneNumber) {
    if (m_zone == nullptr || subZoneNumber < 0) {
        return;
    }
    if (AfxMessageBox(kRemoveQuestion, MB_YESNO) != IDYES) {
        return;
    }
    const int groupId = m_zone->nMasterID;
    const auto masterId = static_cast<uint32_t>(groupId);
    if (Device(groupId) == nullptr) {
        ShowFailure(kWriteFailed, masterId);
        return;
    }
    // What the step did to the master's block, for the records and rows after it.
    struct Removal {
        bool reached = false; // the master was current and its block cached
        bool read = false;    // its block came whole on this connection
        bool written = false;
        int at = -1;
        int kind = 0;
        std::vector<uint32_t> leaving;
    };
    const CStepDevice stepDevice(masterId);
    const Removal removal = Busy([&] {
        return RunDeviceStepFor([&] {
            Removal done;
            CDeviceRecord* master = Device(groupId);
            uint8_t* cached = master ? theApp.GetCachedZoneConfig(masterId) : nullptr;
            if (master == nullptr || !StepReached(*master) || !MakeZoneDeviceCurrent(*master) ||
                cached == nullptr) {
                return done;
            }
            done.reached = true;
            // The sub-zone leaves the master's block as the master holds it, read whole now.
            WholeBlock whole;
            if (CConfigStore::ReadWhole(theApp.m_hSdk, TQ_CONFIG_ZONE, whole) != 0) {
                return done;
            }
            done.read = true;
            std::vector<uint8_t> block = whole.bytes();
            const TQZoneConfig zone(block.data());
            const int count = zone.SubZoneCount();
            for (int n = 0; n < count; ++n) {
                if (zone.SubZoneNumber(n) == subZoneNumber) {
                    done.at = n;
                    break;
                }
            }
            if (done.at >= 0) {
                done.kind = zone.SubZoneKind(done.at);
                for (int slot = 0; slot < zone.SubZoneMemberCount(done.at); ++slot) {
                    done.leaving.push_back(static_cast<uint32_t>(zone.SubZoneMemberId(done.at, slot)));
                }
                for (int n = done.at; n + 1 < count; ++n) {
                    zone.CopySubZone(n + 1, n);
                }
                zone.ClearSubZone(count - 1);
                zone.SetSubZoneCount(count - 1);
            }
            for (int attempt = 0; attempt < kRemoveWrites && !done.written; ++attempt) {
                done.written = TQ_WriteConfig(theApp.m_hSdk, 99, kZoneBlockSize, block.data()) == 0;
            }
            if (done.written) {
                CacheWrittenBlock(*master, block);
            }
            return done;
        });
    });
    if (!removal.reached) {
        ShowFailure(kWriteFailed, masterId);
        return;
    }
    if (!removal.read) {
        ShowFailure(kReadFailed, masterId);
        return;
    }
    // The members leave the sub-zone, and its name row goes, only once the master holds the shorter
    // list.
    if (removal.written && removal.at >= 0) {
        for (uint32_t id : removal.leaving) {
            if (CDeviceRecord* device = Device(static_cast<int>(id))) {
                device->nSubZoneKinds &= ~removal.kind;
            }
        }
        constexpr std::string_view condition = "nGroupID=? AND nIndex=?";
        DbDelete(TABLE_DEVICEZONE, condition.data(), int(condition.size()), {groupId, subZoneNumber});
    }
    ReadMasterAgain();
    if (!removal.written) {
        ShowFailure(kWriteFailed, masterId);
    }
}

void CZoneViewLogic::OnReadAgain() {
    const uint32_t masterId = m_zone != nullptr ? static_cast<uint32_t>(m_zone->nMasterID) : 0;
    if (!ReadMasterAgain()) {
        ShowFailure(kReadFailed, masterId);
    }
}

bool CZoneViewLogic::ReadMasterAgain() {
    if (m_zone == nullptr) {
        return true;
    }
    CDeviceRecord* master = Device(m_zone->nMasterID);
    if (master == nullptr) {
        return true;
    }
    LoadedFlag* loaded = nullptr;
    if (master->nProtocol == kFamilyTalonis) {
        CTalonisConfig* config = g_TalonisConfigCache.FindById(static_cast<int>(master->nDeviceID));
        loaded = config ? &config->bZoneLoaded : nullptr;
    } else if (master->nProtocol == kFamilyQL2Reader) {
        CQL2Config* config = g_QL2ConfigCache.FindById(static_cast<int>(master->nDeviceID));
        loaded = config ? &config->bZoneLoaded : nullptr;
    }
    if (loaded == nullptr) {
        return true;
    }
    loaded->Clear();
    // The connect reads the block again.
    const uint32_t masterId = master->nDeviceID;
    const CStepDevice stepDevice(masterId);
    const int connected = Busy([&] { return ConnectDeviceInStep(master); });
    master = Device(static_cast<int>(masterId));
    const LoadedFlag* reread = master != nullptr ? ZoneLoadedFlag(*master) : nullptr;
    return connected == kConnectOk && reread != nullptr && *reread != 0;
}
