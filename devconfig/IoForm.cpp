#include "devconfig/IoForm.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/TargetBlock.h"
#include "portavia_sdk.h"

#include <cstring>

int g_IoFormExists = 0;

namespace {

constexpr int kSerialRoleOffset = 20;

uint32_t RoleOf(const uint8_t* serial) {
    return static_cast<uint32_t>(ReadBlockField(serial, kSerialRoleOffset, 4, false));
}

} // namespace

ConfigFormPlan IoFormPlan() {
    ConfigFormPlan plan;
    // The serial settings tell the slave and the SIO modules: read on every visit, never written.
    ConfigArea serial{TQ_CONFIG_SERIAL,
                      kSerialBlockSize,
                      0,
                      kSerialBlockSize,
                      [](CTalonisConfig& e) { return e.serial.data(); },
                      {}};
    serial.readEveryRefresh = true;
    // Inputs and outputs share one loaded flag: set and cleared together.
    const std::vector<LoadedFlag CTalonisConfig::*> flags{&CTalonisConfig::bInputLoaded,
                                                          &CTalonisConfig::bOutputLoaded};
    plan.areas = {
        serial,
        {TQ_CONFIG_INPUT, kInputBlockSize, 0, kInputBlockSize,
         [](CTalonisConfig& e) { return e.input.data(); }, flags},
        {TQ_CONFIG_OUTPUT, kOutputBlockSize, 0, kOutputBlockSize,
         [](CTalonisConfig& e) { return e.output.data(); }, flags},
    };
    plan.reading.reconnectOnReadAgain = false;
    plan.reading.readOnlyReason = [](CConfigForm& form) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
        if (RoleOf(form.Working(kIoSerialArea)) == 2) {
            return kFormSlaveTerminalText;
        }
        return record != nullptr && record->nFirmwareVersion > 1300 ? 0 : kFormFirmwareAbove130Text;
    };
    plan.writing.writeConfig = [](CConfigForm& form, int handle) {
        // A target's own blocks are read whole before anything is written to it.
        std::vector<uint8_t> input, output;
        int rc = BlockToWrite(form, handle, TQ_CONFIG_INPUT, form.Working(kIoInputArea), 0, kInputBlockSize,
                              input);
        if (rc != 0 || (rc = BlockToWrite(form, handle, TQ_CONFIG_OUTPUT, form.Working(kIoOutputArea), 0,
                                          kOutputBlockSize, output)) != 0) {
            return rc;
        }
        rc = TQ_WriteInputConfig(handle, input.data());
        if (rc != 0) {
            form.NoteFailedBlock(TQ_CONFIG_INPUT);
            return rc;
        }
        rc = TQ_WriteOutputConfig(handle, output.data());
        if (rc != 0) {
            form.NoteFailedBlock(TQ_CONFIG_OUTPUT);
        }
        return rc;
    };
    return plan;
}

CIoForm::CIoForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = IoFormPlan();
    // The serial settings stay out of the element (the network form edits them there).
    plan.areas[kIoSerialArea].elementBlock = [this](CTalonisConfig&) { return m_serial.data(); };
    m_form = CConfigForm(plan, this);
    g_IoFormExists = 1;
    // Every edit stays in the page's working blocks; only a confirmed write reaches the store.
    m_editor.Attach(m_form.Working(kIoInputArea), m_form.Working(kIoOutputArea));
}

void CIoForm::LoadSchedules() {
    if (RoleOf(m_form.Working(kIoSerialArea)) == 2) {
        return;
    }
    // A failure leaves the former rows; the form is shown all the same.
    ReadTerminalSchedules(m_schedules);
}

void CIoForm::ShowConfig() {
    m_editor.facts = IoFacts::FromSerial(m_form.Working(kIoSerialArea), CurrentDeviceId());
    m_editor.Reset();
    if (onShow) {
        onShow();
    }
}

void CIoForm::SetDefaults() {
    std::memset(m_form.Working(kIoInputArea), 0, kInputBlockSize);
    std::memset(m_form.Working(kIoOutputArea), 0, kOutputBlockSize);
}
