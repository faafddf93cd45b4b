#include "devconfig/BlacklistForm.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceTree.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace {

constexpr int kBlacklistStatusMs = 2000;
constexpr int kBlacklistMinFirmware = FirmwareVersion("1.42");
constexpr int kBlacklistDeviceType = 8;
constexpr int kBlacklistEmptiedTextId = 48600;

QString BlacklistFmt(int id, uint32_t value) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), value);
}

void BlacklistWaitCursor(bool on) {
    if (DevConfigHooks().waitCursor) {
        DevConfigHooks().waitCursor(on);
    }
}

} // namespace

CBlacklistForm::CBlacklistForm(int capacity, BlacklistDevice device)
    : m_list(capacity, std::move(device)), m_model(&m_list), m_nDeviceType(kBlacklistDeviceType),
      m_nMinFirmware(kBlacklistMinFirmware) {
    m_list.changed = [this] { m_model.Reload(); };
    m_nRemaining = static_cast<uint32_t>(m_list.Remaining());
}

void CBlacklistForm::UseReaderRule() {
    m_bReaderRule = true;
    m_nDeviceType = 17;
    m_nMinFirmware = FirmwareVersion("1.09");
}

bool CBlacklistForm::DeleteEnabled() const {
    return m_bEnabled && m_bRowSelected && CConfigForm::CanManage();
}

void CBlacklistForm::Enable(int enable) {
    m_bEnabled = enable != 0;
    if (onEnable) {
        onEnable(enable);
    }
}

void CBlacklistForm::Show() {
    if (onShow) {
        onShow();
    }
}

bool CBlacklistForm::Collect() {
    return !onCollect || onCollect();
}

int CBlacklistForm::Refresh() {
    constexpr std::array<int, 5> kKinds{3, 6, 8, 9, 10};
    const bool kindOk = std::find(kKinds.begin(), kKinds.end(), g_SelectedNodeKind) != kKinds.end();
    const bool connected = kindOk && theApp.m_bConnected != 0;
    m_pElement = connected && !m_bReaderRule ? FindTalonisConfig(CurrentDeviceId()) : nullptr;
    m_bHasElement =
        m_pElement != nullptr || (connected && m_bReaderRule && FindQL2Config(CurrentDeviceId()) != nullptr);
    m_statusLine.clear();
    if (!m_bHasElement) {
        // Nothing of the device shown before stays in the list.
        m_list.Clear();
        Enable(0);
        FillList();
        return 0;
    }
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    if (record == nullptr || record->nFirmwareVersion < m_nMinFirmware || record->nDeviceType != m_nDeviceType) {
        m_statusLine = LoadString(m_bReaderRule ? kFormReaderBlacklistText : kFormTerminalBlacklistText);
        m_list.Clear();
        Enable(0);
        FillList();
        HidePopups();
        return 0;
    }
    ShowStatusMessage(BlacklistFmt(4506, CurrentDeviceId()), 0);
    const int rc = m_list.Read();
    HidePopups();
    if (rc != 0) {
        Enable(0);
        FillList();
        ShowStatusMessage(BlacklistFmt(4511, CurrentDeviceId()), kBlacklistStatusMs);
        return 0;
    }
    Enable(1);
    FillList();
    HidePopups();
    return 1;
}

void CBlacklistForm::FillList() {
    m_model.Reload();
    SelectEntry(-1);
    m_bRowSelected = false;
    if (onSelectRow) {
        onSelectRow(-1);
    }
    m_nShownCount = static_cast<uint32_t>(m_list.Count());
    m_nRemaining = static_cast<uint32_t>(m_list.Remaining());
    Show();
}

void CBlacklistForm::SelectEntry(int index) {
    m_nCardNumber = 0;
    m_nUserId = 0;
    if (index >= 0 && index < m_list.Count()) {
        const TQBlacklistEntry& entry = m_list.At(index);
        if (entry.kind == kBlacklistCard) {
            m_nKindRadio = 1;
            m_nCardNumber = entry.value;
        } else {
            m_nKindRadio = 0;
            m_nUserId = entry.value;
        }
    }
    Show();
}

void CBlacklistForm::OnKindChange() {
    Collect();
    Show();
}

void CBlacklistForm::OnListClick(int row) {
    SelectEntry(row);
    m_bRowSelected = row >= 0 && row < m_list.Count();
    Show();
}

int CBlacklistForm::OnAdd() {
    if (!CConfigForm::CanManage() || !m_bEnabled || !Collect()) {
        return 0;
    }
    BlacklistWaitCursor(true);
    const uint8_t kind = m_nKindRadio == 1 ? kBlacklistCard : kBlacklistUserId;
    const uint32_t number = m_nKindRadio == 1 ? m_nCardNumber : m_nUserId;
    int code = 0;
    const CBlacklistEntries::AddResult result = m_list.Add(MakeBlacklistEntry(kind, number), &code);
    BlacklistWaitCursor(false);
    switch (result) {
    case CBlacklistEntries::AddResult::Full:
        AfxMessageBox(BlacklistFmt(4534, static_cast<uint32_t>(m_list.Capacity())), MB_OK);
        return 0;
    case CBlacklistEntries::AddResult::Duplicate:
        AfxMessageBox(4535, MB_OK);
        return 0;
    case CBlacklistEntries::AddResult::Failed:
        AfxMessageBox(BlacklistFmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    case CBlacklistEntries::AddResult::Added:
        break;
    }
    FillList();
    return 1;
}

int CBlacklistForm::OnDelete() {
    if (!CConfigForm::CanManage() || !m_bEnabled || !Collect()) {
        return 0;
    }
    const uint8_t kind = m_nKindRadio == 1 ? kBlacklistCard : kBlacklistUserId;
    const uint32_t number = m_nKindRadio == 1 ? m_nCardNumber : m_nUserId;
    if (number == 0) {
        return 0;
    }
    if (m_list.Remove(MakeBlacklistEntry(kind, number)) != 0) {
        AfxMessageBox(BlacklistFmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    }
    return Refresh();
}

int CBlacklistForm::OnDeleteAll() {
    if (!CConfigForm::CanManage() || !m_bEnabled) {
        return 0;
    }
    if (AfxMessageBox(4536, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return 0;
    }
    if (m_list.RemoveAll() != 0) {
        AfxMessageBox(BlacklistFmt(4512, CurrentDeviceId()), MB_OK | MB_ICONERROR);
        return 0;
    }
    return Refresh();
}

int CBlacklistForm::OnApplyToOthers() {
    if (!CConfigForm::CanManage() || !m_bHasElement) {
        return 0;
    }
    theApp.SaveCurrentDevice();
    const int chosen = DevConfigHooks().selectDevices ? DevConfigHooks().selectDevices() : 0;
    if (chosen != 1) {
        theApp.RestoreSavedDevice();
        Refresh();
        return 0;
    }
    BlacklistWaitCursor(true);
    m_results.clear();
    bool stopped = false;
    for (int pos = 0; pos < g_DeviceMap.GetCount(); ++pos) {
        CDeviceRecord* record = g_DeviceMap.GetAt(pos);
        if (record == nullptr || record->bSelected == 0) {
            continue;
        }
        TargetLine line;
        line.deviceId = record->nDeviceID;
        if (record->nDeviceType != 8 && record->nDeviceType != 17) {
            line.kind = TargetLine::NotTarget;
        } else if (stopped) {
            line.kind = TargetLine::NotVisited;
        } else {
            int rc = 0;
            {
                std::lock_guard lock(theApp.DeviceIoLock);
                rc = theApp.ConnectDevice(record);
            }
            if (rc == kConnectOk) {
                ShowStatusMessage(BlacklistFmt(4510, CurrentDeviceId()), 0);
                bool emptied = false;
                const int written = WriteBlacklist(&emptied);
                if (written == 0) {
                    line.kind = TargetLine::Written;
                } else {
                    line.kind = TargetLine::Aborted;
                    line.detail = LoadString(GetTQErrorStringId(written, theApp.m_bConnected != 0));
                    if (emptied) {
                        line.detail =
                            LoadString(kBlacklistEmptiedTextId) + QStringLiteral(": ") + line.detail;
                    }
                    ShowStatusMessage(BlacklistFmt(4512, CurrentDeviceId()), kBlacklistStatusMs);
                    stopped = true;
                }
            } else if (rc == kConnectReaderBusy) {
                HidePopups();
                AfxMessageBox(60189, MB_OK);
                line.kind = TargetLine::Busy;
                stopped = true;
            } else {
                line.kind = TargetLine::NotReached;
                line.detail = LoadString(GetTQErrorStringId(rc, theApp.m_bConnected != 0));
            }
        }
        m_results.push_back(line);
    }
    BlacklistWaitCursor(false);
    if (!stopped) {
        HidePopups();
    }
    theApp.RestoreSavedDevice();
    const bool allWritten = std::all_of(m_results.begin(), m_results.end(),
                                        [](const TargetLine& l) { return l.kind == TargetLine::Written; });
    if (!allWritten && DevConfigHooks().showResults) {
        DevConfigHooks().showResults(CConfigForm::ResultsText(m_results));
    }
    if (stopped) {
        return 0;
    }
    Refresh();
    return 1;
}
