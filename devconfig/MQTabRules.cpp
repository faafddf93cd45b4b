#include "devconfig/MQTabRules.h"

#include "core/ConfigStore.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceTree.h"
#include "portavia_sdk.h"

namespace {

constexpr int kMQReaderNodeKind = 3;
constexpr int kMQQuilletSmart = 2;
constexpr int kMQUnknownChoiceTextId = 36880; // "알 수 없음 (%d)"

} // namespace

CMQReaderConfig* FindMQReaderConfig(uint32_t deviceId) {
    return deviceId == 0 ? nullptr : g_MQReaderConfigCache.FindById(static_cast<int>(deviceId));
}

QString MQUnknownChoiceText(int code) {
    return QString::asprintf(LoadString(kMQUnknownChoiceTextId).toUtf8().constData(), code);
}

CMQTab::CMQTab(MQTabOptions options) : m_options(std::move(options)), m_form(MakePlan(), &m_layerHost) {}

ConfigFormPlan CMQTab::MakePlan() {
    const MQTabOptions& o = m_options;
    ConfigFormPlan plan;
    plan.nodeKinds = {kMQReaderNodeKind};
    plan.link = ConfigFormPlan::Link::Module;

    FormValues& v = plan.values;
    v.exists = [](uint32_t id) { return FindMQReaderConfig(id) != nullptr; };
    if (o.loadedFlag != nullptr) {
        v.loaded = [flag = o.loadedFlag](uint32_t id) { return FindMQReaderConfig(id)->*flag != 0; };
    }
    v.setLoaded = [flag = o.loadedFlag](uint32_t id, bool loaded) {
        if (flag != nullptr) {
            CMQReaderConfig& element = *FindMQReaderConfig(id);
            if (!loaded) {
                (element.*flag).Clear();
            } else {
                // Called only after the tab's read gave every part of the area (CConfigForm).
                CConfigStore::ReadValues(element, flag, [] { return 0; });
            }
        }
    };
    v.load = [this](uint32_t id) { FromCache(*FindMQReaderConfig(id)); };
    v.store = [this](uint32_t id) { ToCache(*FindMQReaderConfig(id)); };
    if (o.gate) {
        v.gate = [gate = o.gate](uint32_t id) { return gate(*FindMQReaderConfig(id)); };
    }
    v.read = [this](bool& loaded) { return ReadArea(loaded); };
    v.parts = [this](uint32_t id) {
        const CMQReaderConfig* element = FindMQReaderConfig(id);
        return element == nullptr ? std::vector<int>{} : Parts(*element);
    };
    v.blankPart = [this](int part) { BlankPart(part); };
    v.readRunsSteps = o.readRunsSteps;
    v.write = [this] {
        if (m_toTarget) {
            // The target's values are read at write time, on its own line: nothing it holds is
            // written over unread.
            if (const int rc = ReadTarget(); rc != 0) {
                return rc;
            }
        }
        return WriteArea();
    };
    v.written = [this](uint32_t id, bool confirmed) { AfterOwnWrite(id, confirmed); };

    plan.gateReasonId = o.gateReasonId;
    plan.reading.enableBeforeLookup = o.enableBeforeLookup;
    plan.reading.afterFailedRead = o.showAfterFailedRead ? FormReading::AfterFailedRead::ShowValues
                                                         : FormReading::AfterFailedRead::Disable;
    plan.reading.refresh = [this](CConfigForm&) { return Refresh(); };

    // The module link has no disable around a write, and the first failure asks at once.
    plan.writing.enableBracket = false;
    plan.writing.silentFirstRetry = false;
    plan.writing.retryTextId = o.failureTextId;
    plan.writing.retryWithSdkText = o.failureTextWithSdkText;
    plan.writing.statusEveryAttempt = o.statusEveryAttempt;
    plan.writing.failureBox = o.failureBox;
    plan.writing.abortStatus = o.abortShowsStatus;
    if (o.afterApply != MQTabOptions::AfterApply::Nothing) {
        plan.writing.afterApply = [this](CConfigForm&, bool written) {
            if (written) {
                Refresh(); // from the cache, which holds what was written
            } else {
                // The write was not confirmed: the cache forgot the area (the next visit reads it);
                // the tab shows its values, edits and all, without a read.
                ShowConfig();
            }
        };
        plan.writing.afterApplyOnAbort = o.afterApply == MQTabOptions::AfterApply::RefreshAlways;
    }
    plan.writing.checkBeforeTraffic = [this](CConfigForm&) {
        return ActsForCurrent() && StoreControls() ? 1 : 0;
    };
    plan.reading.refreshAfterDefaults = false;

    plan.others.isTarget = [](const CDeviceRecord& record) {
        return record.nProtocol == kFamilyModuleReader;
    };
    if (o.moduleType2Targets) {
        plan.others.targetAfterConnect = [] { return CurrentReaderModuleType() == kMQQuilletSmart; };
    }
    plan.others.busyStopsWalk = false; // a busy reader is passed over; its line says so
    plan.others.clearFlagsOnWrittenTarget = false;
    plan.others.beforeTarget = [this](CConfigForm&, uint32_t id) {
        m_toTarget = true;
        BeforeTargetWrite(FindMQReaderConfig(id));
    };
    plan.others.afterTarget = [this](CConfigForm&, uint32_t id, WriteResult result) {
        m_toTarget = false;
        AfterTargetWrite(FindMQReaderConfig(id), result);
    };
    plan.others.refreshAfterWalk = o.refreshAfterOthers;

    plan.reading.reconnectOnReadAgain = false;
    if (o.readAgain != MQTabOptions::ReadAgain::Refresh) {
        plan.reading.beforeReadAgain = [again = o.readAgain](CConfigForm&) {
            if (!ActsForCurrent()) {
                return;
            }
            // A step: a reader that does not answer holds no window.
            RunDeviceStep([again] {
                if (again == MQTabOptions::ReadAgain::MQReconnectThenReconnect) {
                    MQ_Reconnect();
                }
                theApp.ConnectMQReader();
            });
        };
    }
    return plan;
}

CMQReaderConfig* CMQTab::Element() const {
    return FindMQReaderConfig(m_form.ValueElementId());
}

bool CMQTab::ActsForCurrent() {
    return g_SelectedNodeKind == kMQReaderNodeKind && CurrentDeviceConnected();
}

bool CMQTab::CanManage() {
    return CConfigForm::CanManage();
}

QString CMQTab::DeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

QString CMQTab::SdkText(int code) {
    return LoadString(GetMQErrorStringId(code, CurrentDeviceConnected()));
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

int CMQTab::Refresh() {
    return m_form.Refresh();
}

MQWriteResult CMQTab::WriteWithRetry() {
    return m_form.WriteWithRetry();
}

int CMQTab::OnApply() {
    return m_form.OnApply();
}

void CMQTab::AfterOwnWrite(uint32_t deviceId, bool confirmed) {
    CMQReaderConfig* element = FindMQReaderConfig(deviceId);
    if (element == nullptr || m_options.loadedFlag == nullptr) {
        return;
    }
    if (confirmed) {
        CConfigStore::NoteValuesWritten(*element, m_options.loadedFlag, [&] { ToCache(*element); });
    } else {
        // What the reader holds of the area after a write that was not confirmed is not known.
        (element->*m_options.loadedFlag).Clear();
    }
}

void CMQTab::AfterTargetWrite(CMQReaderConfig* target, MQWriteResult result) {
    if (target == nullptr || m_options.loadedFlag == nullptr) {
        return;
    }
    if (result != MQWriteResult::Written && m_options.targetWritten != MQTabOptions::TargetWritten::Nothing) {
        // A write stopped part-way or ignored: what the target holds of the area is not known, and
        // its tab reads it again rather than write back what it held before.
        (target->*m_options.loadedFlag).Clear();
        return;
    }
    switch (m_options.targetWritten) {
    case MQTabOptions::TargetWritten::CopyArea:
        // A good write puts the area into the target's element (the tab's own reader too, when it
        // was chosen: its store holds what was written, never the tab's edits before).
        CConfigStore::NoteValuesWritten(*target, m_options.loadedFlag, [&] { ToCache(*target); });
        break;
    case MQTabOptions::TargetWritten::ClearFlag:
        (target->*m_options.loadedFlag).Clear();
        break;
    case MQTabOptions::TargetWritten::Nothing:
        break;
    }
}

int CMQTab::OnApplyToOthers() {
    return m_form.OnApplyToOthers();
}

int CMQTab::OnDefaults() {
    return m_form.OnDefaults();
}

int CMQTab::OnReadAgain() {
    return m_form.OnReadAgain();
}
