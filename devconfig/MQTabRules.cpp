#include "devconfig/MQTabRules.h"

#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceTree.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <algorithm>

namespace {

constexpr int kMQStatusMs = 2000;
constexpr int kMQReaderNodeKind = 3;

void MQWaitCursor(bool on) {
    if (DevConfigHooks().waitCursor) {
        DevConfigHooks().waitCursor(on);
    }
}

} // namespace

CMQReaderConfig* FindMQReaderConfig(uint32_t deviceId) {
    return deviceId == 0 ? nullptr : g_MQReaderConfigCache.FindById(static_cast<int>(deviceId));
}

CMQTab::CMQTab(MQTabOptions options) : m_options(std::move(options)) {}

bool CMQTab::ActsForCurrent() {
    return g_SelectedNodeKind == kMQReaderNodeKind && theApp.m_bConnected != 0;
}

bool CMQTab::CanManage() {
    return CConfigForm::CanManage();
}

QString CMQTab::DeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

QString CMQTab::SdkText(int code) {
    return LoadString(GetMQErrorStringId(code, theApp.m_bConnected != 0));
}

int CMQTab::AskBetweenSessions(const QString& text, unsigned style) {
    // The read's session ends before the box opens and a new one starts once it is answered: the
    // other users of the device lock (live monitoring) go on while the question waits.
    const bool inRead = m_readSession.has_value();
    m_readSession.reset();
    const int answer = AfxMessageBox(text, style);
    if (inRead) {
        m_readSession.emplace();
    }
    return answer;
}

void CMQTab::EnableControls(int enable) {
    if (m_host != nullptr) {
        m_host->EnableControls(enable);
    }
}

void CMQTab::ShowConfig() {
    BeforeShow();
    if (m_host != nullptr) {
        m_host->ShowConfig();
    }
}

bool CMQTab::StoreControls() {
    return m_host == nullptr || m_host->StoreControls();
}

void CMQTab::StoreToCache() {
    if (m_element != nullptr) {
        ToCache(*m_element);
    }
}

int CMQTab::Refresh() {
    if (!ActsForCurrent()) {
        m_element = nullptr;
        EnableControls(0);
        return 0;
    }
    MQWaitCursor(true);
    if (m_options.enableBeforeLookup) {
        EnableControls(1);
    }
    m_element = FindMQReaderConfig(CurrentDeviceId());
    if (m_element == nullptr || (m_options.gate && !m_options.gate(*m_element))) {
        if (m_element == nullptr && m_options.enableBeforeLookup) {
            ShowConfig();
        } else {
            EnableControls(0);
        }
        MQWaitCursor(false);
        return 0;
    }
    // The tab starts from this reader's own values, so a port or part that fails to read never
    // shows (or later writes) what another reader left in the tab.
    FromCache(*m_element);
    const bool loaded = m_options.loadedFlag != nullptr && m_element->*m_options.loadedFlag != 0;
    int rc = 0;
    if (!loaded) {
        const uint32_t id = CurrentDeviceId();
        ShowStatusMessage(DeviceText(4506, id), 0);
        bool setFlag = false;
        m_readSession.emplace();
        rc = ReadArea(setFlag);
        m_readSession.reset();
        if (rc == 0 || m_options.showAfterFailedRead) {
            ToCache(*m_element);
        }
        if (setFlag && m_options.loadedFlag != nullptr) {
            m_element->*m_options.loadedFlag = 1;
        }
        if (rc == 0) {
            HidePopups();
        } else {
            ShowStatusMessage(DeviceText(4511, id), kMQStatusMs);
            if (!m_options.showAfterFailedRead) {
                MQWaitCursor(false);
                return 0;
            }
        }
    }
    if (!m_options.enableBeforeLookup) {
        EnableControls(1);
    }
    ShowConfig();
    MQWaitCursor(false);
    return rc == 0 ? 1 : 0;
}

MQWriteResult CMQTab::WriteWithRetry() {
    const uint32_t id = CurrentDeviceId();
    for (bool first = true;; first = false) {
        if (m_options.statusEveryAttempt && !first) {
            ShowStatusMessage(DeviceText(4510, id), 0);
        }
        int rc = 0;
        {
            CDeviceSession session;
            rc = WriteArea();
        }
        m_lastFailure = rc;
        if (rc == 0) {
            return MQWriteResult::Written;
        }
        if (!m_options.failureBox) {
            return MQWriteResult::Aborted;
        }
        QString text = DeviceText(m_options.failureTextId, id);
        if (m_options.failureTextWithSdkText) {
            text += QStringLiteral("\r\n") + SdkText(rc);
        }
        const int answer = AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (m_options.statusEveryAttempt && answer != IDABORT) {
            HidePopups();
        }
        if (answer == IDRETRY) {
            continue;
        }
        return answer == IDIGNORE ? MQWriteResult::Ignored : MQWriteResult::Aborted;
    }
}

int CMQTab::OnApply() {
    if (!CanManage() || m_element == nullptr || !ActsForCurrent()) {
        return 0;
    }
    if (!StoreControls()) {
        return 0;
    }
    ToCache(*m_element);
    const uint32_t id = CurrentDeviceId();
    ShowStatusMessage(DeviceText(4510, id), 0);
    const MQWriteResult result = WriteWithRetry();
    if (result == MQWriteResult::Written) {
        ShowStatusMessageById(4509, kMQStatusMs);
    } else if (result == MQWriteResult::Ignored || m_options.abortShowsStatus) {
        // An ignored failure left the area unwritten: it is reported as a failure, never as success.
        ShowStatusMessage(DeviceText(4512, id), kMQStatusMs);
    } else {
        HidePopups();
    }
    const auto after = m_options.afterApply;
    if (after == MQTabOptions::AfterApply::RefreshAlways ||
        (after == MQTabOptions::AfterApply::RefreshUnlessAborted && result != MQWriteResult::Aborted)) {
        Refresh();
    }
    return result == MQWriteResult::Written ? 1 : 0;
}

void CMQTab::AfterTargetWrite(CMQReaderConfig* target, MQWriteResult result) {
    if (target == nullptr || m_options.loadedFlag == nullptr) {
        return;
    }
    switch (m_options.targetWritten) {
    case MQTabOptions::TargetWritten::CopyArea:
        // Only a good write puts the area into the target's element; the reader the tab shows holds
        // it already.
        if (result == MQWriteResult::Written && target != m_element) {
            ToCache(*target);
            target->*m_options.loadedFlag = 1;
        }
        break;
    case MQTabOptions::TargetWritten::ClearFlag:
        target->*m_options.loadedFlag = 0;
        break;
    case MQTabOptions::TargetWritten::Nothing:
        break;
    }
}

int CMQTab::OnApplyToOthers() {
    if (!CanManage() || m_element == nullptr || !ActsForCurrent()) {
        return 0;
    }
    if (!StoreControls()) {
        return 0;
    }
    ToCache(*m_element);
    theApp.SaveCurrentDevice();
    const int chosen = DevConfigHooks().selectDevices ? DevConfigHooks().selectDevices() : 0;
    if (chosen != 1) {
        theApp.RestoreSavedDevice();
        if (m_options.refreshAfterOthers) {
            Refresh();
        }
        return 0;
    }
    CMQReaderConfig* const source = m_element;
    m_results.clear();
    bool stopped = false;
    std::vector<CDeviceRecord*> used;
    for (int pos = 0; pos < g_DeviceMap.GetCount(); ++pos) {
        CDeviceRecord* record = g_DeviceMap.GetAt(pos);
        if (record == nullptr || record->bSelected == 0) {
            continue;
        }
        used.push_back(record);
        TargetLine line;
        line.deviceId = record->nDeviceID;
        if (record->nProtocol != kFamilyModuleReader) {
            line.kind = TargetLine::NotTarget;
            m_results.push_back(line);
            continue;
        }
        if (stopped) {
            line.kind = TargetLine::NotVisited;
            m_results.push_back(line);
            continue;
        }
        int rc = 0;
        {
            CDeviceSession session;
            rc = theApp.ConnectDevice(record);
        }
        if (rc != kConnectOk) {
            // Skipped without a question; the line says why.
            line.kind = rc == kConnectReaderBusy ? TargetLine::Busy : TargetLine::NotReached;
            line.detail = QStringLiteral("%1: %2").arg(rc).arg(SdkText(rc));
            m_results.push_back(line);
            continue;
        }
        if (m_options.moduleType2Targets && theApp.GetCurrentModuleType() != 2) {
            line.kind = TargetLine::NotTarget;
            m_results.push_back(line);
            continue;
        }
        CMQReaderConfig* target = FindMQReaderConfig(record->nDeviceID);
        m_targetDetail.clear();
        BeforeTargetWrite(target);
        ShowStatusMessage(DeviceText(4510, CurrentDeviceId()), 0);
        const MQWriteResult result = WriteWithRetry();
        AfterTargetWrite(target, result);
        if (result == MQWriteResult::Written) {
            line.kind = TargetLine::Written;
        } else {
            line.kind = result == MQWriteResult::Ignored ? TargetLine::Ignored : TargetLine::Aborted;
            line.detail = SdkText(m_lastFailure);
            if (result == MQWriteResult::Aborted) {
                ShowStatusMessage(DeviceText(4512, CurrentDeviceId()), kMQStatusMs);
                stopped = true;
            }
        }
        if (!m_targetDetail.isEmpty()) {
            line.detail =
                line.detail.isEmpty() ? m_targetDetail : m_targetDetail + QStringLiteral(", ") + line.detail;
        }
        m_results.push_back(line);
    }
    for (CDeviceRecord* record : used) {
        record->bSelected = 0;
    }
    if (!stopped) {
        HidePopups();
    }
    theApp.RestoreSavedDevice();
    m_element = source;
    const bool allWritten = std::all_of(m_results.begin(), m_results.end(),
                                        [](const TargetLine& l) { return l.kind == TargetLine::Written; });
    if (!allWritten && DevConfigHooks().showResults) {
        DevConfigHooks().showResults(CConfigForm::ResultsText(m_results));
    }
    if (!stopped && m_options.refreshAfterOthers) {
        Refresh();
    }
    return stopped ? 0 : 1;
}

int CMQTab::OnDefaults() {
    if (!CanManage() || m_element == nullptr) {
        return 0;
    }
    SetDefaults();
    ToCache(*m_element);
    ShowConfig();
    return 1;
}

int CMQTab::OnReadAgain() {
    if (m_element != nullptr && m_options.loadedFlag != nullptr) {
        m_element->*m_options.loadedFlag = 0;
    }
    if (m_options.readAgain != MQTabOptions::ReadAgain::Refresh && ActsForCurrent()) {
        CDeviceSession session;
        if (m_options.readAgain == MQTabOptions::ReadAgain::MQReconnectThenReconnect) {
            MQ_Reconnect();
        }
        theApp.ConnectMQReader();
    }
    return Refresh();
}
