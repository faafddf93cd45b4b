#include "devconfig/DoorForm.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/TargetBlock.h"
#include "devconfig/BlockModel.h"
#include "frame/DeviceRegistry.h"
#include "portavia_sdk.h"

CDoorForm::CDoorForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    plan.nodeKinds = {3, 6, 8, 9, 10};
    ConfigArea serial{TQ_CONFIG_SERIAL,
                      kSerialBlockSize,
                      0,
                      kSerialBlockSize,
                      [this](CTalonisConfig&) { return m_serial.data(); },
                      {}};
    serial.readEveryRefresh = true;
    ConfigArea door{TQ_CONFIG_DOOR,
                    kDoorBlockSize,
                    0,
                    kDoorBlockSize,
                    [](CTalonisConfig& e) { return e.door.data(); },
                    {&CTalonisConfig::bDoorLoaded}};
    // The connection sets the flag; a read of the form's own leaves it clear, so after "다시 가져오기"
    // every visit reads the block again.
    door.readSetsFlag = false;
    plan.areas = {serial, door};
    plan.reading.reconnectOnReadAgain = false;
    plan.writing.okBoxOnEveryFailure = true;
    plan.reading.readOnlyReason = [](CConfigForm& form) {
        return ReadBlockField(form.Working(kDoorSerialArea), 20, 4, false) != 2 ? 0 : kFormSlaveTerminalText;
    };
    plan.others.isTarget = [](const CDeviceRecord& record) { return record.nProtocol == kFamilyTalonis; };
    plan.writing.writeConfig = [](CConfigForm& form, int handle) {
        // A target's own block is read whole before it is written.
        std::vector<uint8_t> door;
        int rc =
            BlockToWrite(form, handle, TQ_CONFIG_DOOR, form.Working(kDoorBlockArea), 0, kDoorBlockSize, door);
        if (rc != 0) {
            return rc;
        }
        rc = TQ_WriteDoorConfig(handle, door.data());
        if (rc != 0) {
            form.NoteFailedBlock(TQ_CONFIG_DOOR);
        }
        return rc;
    };
    plan.writing.afterApply = [this](CConfigForm&, bool written) {
        if (written) {
            SaveNames();
        }
        if (DevConfigHooks().rebuildDoorList) {
            DevConfigHooks().rebuildDoorList();
        }
    };
    // A written terminal (current at that moment) gets the names too.
    plan.others.afterTargetWritten = [this](CConfigForm&, CTalonisConfig*) { SaveNames(); };
    plan.others.afterApplyToOthers = [](CConfigForm&) {
        if (DevConfigHooks().rebuildDoorList) {
            DevConfigHooks().rebuildDoorList();
        }
    };
    m_form = CConfigForm(plan, this);
    // Every edit stays in the page's working block; only a confirmed write reaches the store.
    m_model.Attach(m_form.Working(kDoorBlockArea));
    names = {LoadString(265), LoadString(266)};
}

void CDoorForm::SaveNames() {
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    if (record == nullptr) {
        return;
    }
    record->strDoor1Name = names[0];
    record->strDoor2Name = names[1];
    SaveDeviceRecord(record);
}

void CDoorForm::LoadSchedules() {
    m_model.facts = DoorFacts::FromSerial(m_form.Working(kDoorSerialArea), CurrentDeviceId());
    if (!m_model.facts.IsSlave()) {
        // A failure leaves the former rows; the rest is shown all the same.
        ReadTerminalSchedules(m_schedules);
    }
}

void CDoorForm::ShowConfig() {
    m_model.facts = DoorFacts::FromSerial(m_form.Working(kDoorSerialArea), CurrentDeviceId());
    if (const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()))) {
        names = {record->strDoor1Name, record->strDoor2Name};
    }
    if (onShow) {
        onShow();
    }
}

void CDoorForm::StoreControls() {
    if (onCollect) {
        onCollect();
    }
    m_model.StoreWhatIsShown();
}

void CDoorForm::SetDefaults() {
    m_model.ApplyDefaults();
}
