#include "devconfig/MQDenyList.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kMQQuilletSmart = 2;
constexpr int kMQStatusMs = 2000;

MQTabOptions MQDenyListOptions() {
    MQTabOptions o;
    o.gate = [](const CMQReaderConfig&) {
        return MQHasDenyList(CurrentDeviceType(), CurrentReaderFirmwareVersion());
    };
    o.gateReasonId = kFormDenyListText;
    o.showAfterFailedRead = false;
    // A failed copy to another reader ends the command at once, without a box.
    o.failureBox = false;
    o.afterApply = MQTabOptions::AfterApply::Nothing;
    o.targetWritten = MQTabOptions::TargetWritten::Nothing;
    o.refreshAfterOthers = true;
    return o;
}

void MQWaitCursor(bool on) {
    if (DevConfigHooks().waitCursor) {
        DevConfigHooks().waitCursor(on);
    }
}

} // namespace

bool MQHasDenyList(int deviceType, int firmwareWord) {
    return deviceType == kMQQuilletSmart && (static_cast<uint32_t>(firmwareWord) & 0xFF00u) >= 0x3700u;
}

CMQDenyListTab::CMQDenyListTab()
    : CMQTab(MQDenyListOptions()), m_entries(kMQDenyListCapacity, BlacklistDevice{}) {
    BlacklistDevice device;
    device.read = [](int* count, TQBlacklistEntry* entries, int capacity) {
        std::vector<uint8_t> bytes(MQ_BLACKLIST_MAX_BYTES, 0);
        int n = 0;
        const int rc = MQ_GetBlacklist(&n, bytes.data());
        if (rc != 0) {
            return rc;
        }
        // More IDs than the reader's list holds is the SDK's refusal: a failed read.
        if (n < 0 || n > capacity) {
            return -114;
        }
        for (int i = 0; i < n; ++i) {
            uint32_t id = 0;
            std::memcpy(&id, bytes.data() + 4 * i, 4);
            entries[i] = MakeBlacklistEntry(kBlacklistUserId, id);
        }
        *count = n;
        return 0;
    };
    device.add = [this](int count, const TQBlacklistEntry* entries) {
        for (int i = 0; i < count; ++i) {
            int length = 0;
            const int rc = MQ_AddBlacklist(entries[i].value, &length);
            if (rc != 0) {
                return rc;
            }
            m_lastCount = length;
            ++m_added;
        }
        return 0;
    };
    device.remove = [](int count, const TQBlacklistEntry* entries) {
        for (int i = 0; i < count; ++i) {
            int length = 0;
            const int rc = MQ_DeleteBlacklist(entries[i].value, &length);
            if (rc != 0) {
                return rc;
            }
        }
        return 0;
    };
    device.removeAll = [] { return MQ_DeleteAllBlacklist(); };
    m_entries = CBlacklistEntries(kMQDenyListCapacity, std::move(device));
}

int CMQDenyListTab::Refresh() {
    const int rc = CMQTab::Refresh();
    TakeFetched(); // a failed read leaves the list empty
    if (rc == 0) {
        // Not connected, not a reader with the list, or a failed read: the tab is off.
        EnableControls(0);
        if (Element() != nullptr && Options().gate && ActsForCurrent() && !Options().gate(*Element())) {
            HidePopups();
        }
    }
    return rc;
}

void CMQDenyListTab::ClearValues() {
    m_entries.Clear();
    m_userId = 0;
    m_deleteEnabled = false;
}

int CMQDenyListTab::ReadArea(bool& loaded) {
    // A device step: the list the window's table shows takes what came once the step has ended.
    loaded = false;
    const int rc = m_entries.Fetch(m_fetched);
    m_fetchedPending = true;
    m_userId = 0;
    m_deleteEnabled = false;
    return rc;
}

void CMQDenyListTab::TakeFetched() {
    if (m_fetchedPending) {
        m_fetchedPending = false;
        m_entries.Take(std::move(m_fetched));
    }
}

void CMQDenyListTab::OnListClick(int row) {
    if (row >= 0 && row < m_entries.Count()) {
        m_userId = m_entries.At(row).value;
        m_deleteEnabled = true;
    } else {
        m_userId = 0;
        m_deleteEnabled = false;
    }
}

int CMQDenyListTab::OnAdd() {
    if (!CanManage() || Element() == nullptr || !ActsForCurrent()) {
        return 0;
    }
    if (!StoreControls()) {
        return 0;
    }
    const uint32_t deviceId = Form().ValueElementId(); // the reader the tab read
    m_lastCount = -1;
    int code = 0;
    const TQBlacklistEntry entry = MakeBlacklistEntry(kBlacklistUserId, m_userId);
    CBlacklistEntries::AddResult result = m_entries.CanAdd(entry);
    if (result == CBlacklistEntries::AddResult::Added) {
        // The device call is a device step that addresses the tab's reader again first; the list
        // the window's table shows takes the entry once the reader took it.
        MQWaitCursor(true);
        {
            const CStepDevice device(deviceId);
            code = RunDeviceStepFor([&] { return m_entries.AddOnDevice(entry); });
        }
        MQWaitCursor(false);
        if (code == 0) {
            m_entries.Took(entry);
        } else {
            result = CBlacklistEntries::AddResult::Failed;
        }
    }
    switch (result) {
    case CBlacklistEntries::AddResult::Full:
        AfxMessageBox(QString::asprintf(LoadString(4534).toUtf8().constData(), kMQDenyListCapacity));
        return 0;
    case CBlacklistEntries::AddResult::Duplicate:
        AfxMessageBox(LoadString(4535));
        return 0;
    case CBlacklistEntries::AddResult::Failed:
        AfxMessageBox(DeviceText(4512, deviceId), MB_OK | MB_ICONERROR);
        return 0;
    case CBlacklistEntries::AddResult::Added:
        break;
    }
    // The length the reader gives back is only trusted when it agrees with the list the tab holds;
    // otherwise the list is read again.
    if (m_lastCount < 1 || m_lastCount > kMQDenyListCapacity || m_lastCount != m_entries.Count()) {
        Refresh();
        return 1;
    }
    m_userId = 0;
    m_deleteEnabled = false;
    ShowConfig();
    return 1;
}

int CMQDenyListTab::OnDelete() {
    if (!CanManage() || Element() == nullptr || !ActsForCurrent()) {
        return 0;
    }
    if (!StoreControls() || m_userId == 0) {
        return 0;
    }
    // A device step that addresses the tab's reader first (the list itself is not changed by it).
    const uint32_t deviceId = Form().ValueElementId();
    const TQBlacklistEntry entry = MakeBlacklistEntry(kBlacklistUserId, m_userId);
    int rc = 0;
    {
        const CStepDevice device(deviceId);
        rc = RunDeviceStepFor([&] { return m_entries.Remove(entry); });
    }
    if (rc != 0) {
        AfxMessageBox(DeviceText(4512, deviceId), MB_OK | MB_ICONERROR);
        return 0;
    }
    Refresh();
    return 1;
}

int CMQDenyListTab::OnDeleteAll() {
    if (!CanManage() || Element() == nullptr || !ActsForCurrent()) {
        return 0;
    }
    if (AfxMessageBox(LoadString(4536), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return 0;
    }
    const uint32_t deviceId = Form().ValueElementId();
    int rc = 0;
    {
        const CStepDevice device(deviceId);
        rc = RunDeviceStepFor([&] { return m_entries.RemoveAll(); });
    }
    if (rc != 0) {
        AfxMessageBox(DeviceText(4512, deviceId), MB_OK | MB_ICONERROR);
        return 0;
    }
    Refresh();
    return 1;
}

int CMQDenyListTab::WriteArea() {
    m_added = 0;
    bool emptied = false;
    const int rc = m_entries.WriteAll(&emptied);
    if (emptied) {
        NoteTargetDetail(
            QString::asprintf(LoadString(36420).toUtf8().constData(), m_added, m_entries.Count()));
    }
    return rc;
}
