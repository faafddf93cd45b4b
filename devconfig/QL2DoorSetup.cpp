#include "devconfig/QL2DoorSetup.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "frame/DeviceRegistry.h"
#include "portavia_sdk.h"
#include "sdk/terminal/TerminalConfig.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kQL2DoorStride = 64;

void QL2RebuildDoors() {
    if (DevConfigHooks().rebuildDoorList) {
        DevConfigHooks().rebuildDoorList();
    }
}

} // namespace

CQL2DoorForm::CQL2DoorForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = QL2FormPlan();
    plan.areas = {QL2Area(ql2::kDoorPart, &CQL2Config::bDoorLoaded)};
    plan.writing.writeSize = kQl2ConfigBlockSize;
    plan.writing.rereadFailureRetries = true;
    plan.writing.okBoxOnEveryFailure = true;
    plan.others.isTarget = [](const CDeviceRecord& record) { return record.nProtocol == kFamilyQL2Reader; };
    // The form's own door flag is cleared after each reader written; the readers written keep theirs,
    // with the block the write sent in their store (a reader whose write was not confirmed reads its
    // door part again).
    plan.others.clearFlagsOnWrittenTarget = false;
    plan.others.afterTarget = [](CConfigForm&, uint32_t id, WriteResult result) {
        if (CQL2Config* target = FindQL2Config(id); target != nullptr && result != WriteResult::Written) {
            target->bDoorLoaded.Clear();
        }
    };
    plan.others.afterTargetWritten = [this](CConfigForm& form, CTalonisConfig*) {
        SaveNames();
        if (CQL2Config* own = form.ReaderElement()) {
            own->bDoorLoaded.Clear();
        }
    };
    plan.writing.afterApply = [this](CConfigForm&, bool written) {
        // The names go into the record only when the doors were written, not after Ignore.
        if (written) {
            SaveNames();
        }
        QL2RebuildDoors();
    };
    plan.others.afterApplyToOthers = [](CConfigForm&) { QL2RebuildDoors(); };
    m_form = CConfigForm(plan, this);
    m_model.Attach(m_form.Working(0));
    m_model.facts = QL2DoorFacts(m_rs485, 0);
    // A choice made in a combo stays in the page's working part; "적용" writes the device.
    // Until the first fill: open times 3, held-open times 15.
    for (int d = 0; d < 2; ++d) {
        WriteBlockField(m_form.Working(0), d * kQL2DoorStride + kDoorOpenTime, 4, 3);
        WriteBlockField(m_form.Working(0), d * kQL2DoorStride + kDoorHeldOpen, 4, 15);
    }
}

std::vector<ListRow> CQL2DoorForm::ScheduleRows() const {
    std::vector<ListRow> rows{
        {LoadString(20140), kQL2NoSchedule}, {LoadString(30038), 254}, {LoadString(30037), 253}};
    for (const auto& [id, name] : m_schedules) {
        rows.push_back({name, id});
    }
    return rows;
}

void CQL2DoorForm::LoadSchedules() {
    const CQL2Config* element = m_form.ReaderElement();
    if (element == nullptr) {
        return;
    }
    m_rs485 = QL2Rs485::FromBlock(element->config.data());
    if (element->bConfigLoaded == 0) {
        // The mode is taken from the reader itself while the block copy is not known to be current;
        // a failed read leaves the cached value.
        WholeBlock block;
        const int rc = RunDeviceStepFor([&] { return ReadWholeBlock(theApp.m_hSdk, 80, block); });
        if (rc == 0) {
            m_rs485.mode = static_cast<int>(ReadBlockField(block.data(), ql2::kRs485Mode, 4, false));
        }
    }
    m_model.facts = QL2DoorFacts(m_rs485, CurrentDeviceId());
    m_schedulesRead = ReadQL2Schedules(m_schedules) == 0;
    if (!m_schedulesRead) {
        // Only the schedule lists stay empty; the rest of the page is this reader's. The door's
        // schedule words keep the reader's own values, since an empty list collects nothing.
        m_schedules.clear();
        m_form.SetStatusLine(QString::asprintf(LoadString(4511).toUtf8().constData(),
                                               static_cast<unsigned>(CurrentDeviceId())));
    }
}

void CQL2DoorForm::ShowConfig() {
    // Always this reader's names: the page never keeps (or later saves) another reader's.
    const CQL2Config* element = m_form.ReaderElement();
    const int id = element != nullptr ? element->nDeviceID : static_cast<int>(CurrentDeviceId());
    if (const CDeviceRecord* record = g_DeviceMap.Lookup(id)) {
        names = {record->strDoor1Name, record->strDoor2Name};
    } else {
        names = {};
    }
    if (onShow) {
        onShow();
    }
}

void CQL2DoorForm::StoreControls() {
    // The controls into the page's working part; the store keeps what the reader holds.
    if (onCollect) {
        onCollect();
    }
    m_model.StoreWhatIsShown();
}

void CQL2DoorForm::ResetForm() {
    m_model.ApplyDefaults();
    if (onShow) {
        onShow();
    }
}

void CQL2DoorForm::OnDoorModeChange(int mode) {
    m_model.SetDeviceWord(kDoorMode, std::clamp(mode, 0, 2));
}

void CQL2DoorForm::OnApbKindChange(int kind) {
    m_model.SetDeviceWord(kDoorApbKind, std::clamp(kind, 0, 2));
}

void CQL2DoorForm::SetDoorChoice(int door, DoorWord word, int value) {
    if (door < 0 || door > 1) {
        return;
    }
    m_model.SetWord(door, word, value);
}

void CQL2DoorForm::SaveNames() {
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    if (record == nullptr) {
        return;
    }
    record->strDoor1Name = names[0];
    record->strDoor2Name = names[1];
    SaveDeviceRecord(record);
}
