#include "devconfig/QL2IO.h"

#include "devconfig/BlockModel.h"

#include <cstring>

namespace {

constexpr int kQL2SlaveMode = 2;

} // namespace

CQL2IoForm::CQL2IoForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = QL2FormPlan();
    plan.areas = {QL2Area(ql2::kInputPart, &CQL2Config::bIoLoaded),
                  QL2Area(ql2::kOutputPart, &CQL2Config::bIoLoaded)};
    plan.writing.writeSize = kQl2ConfigBlockSize;
    plan.writing.rereadFailureRetries = true;
    // Edits not applied go when another tab is shown and this one again; the form's own defaults and
    // "apply to others" keep them.
    plan.reading.carryEdits = FormReading::CarryEdits::OwnRefreshes;
    // A slave reader's inputs and outputs are shown but not edited.
    plan.reading.readOnlyReason = [](CConfigForm& form) {
        const CQL2Config* element = form.ReaderElement();
        return element == nullptr || QL2Rs485::FromBlock(element->config.data()).mode != kQL2SlaveMode
                   ? 0
                   : kFormSlaveReaderText;
    };
    // A reader written has its whole block copy marked stale (its own I/O flag is left as it was);
    // a reader whose write was not confirmed reads its inputs and outputs again.
    plan.others.clearFlagsOnWrittenTarget = false;
    plan.others.afterTarget = [](CConfigForm&, uint32_t id, WriteResult result) {
        if (CQL2Config* target = FindQL2Config(id); target != nullptr && result != WriteResult::Written) {
            target->bIoLoaded.Clear();
        }
    };
    plan.others.afterTargetWritten = [](CConfigForm&, CTalonisConfig*) {
        if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
            written->bConfigLoaded.Clear();
        }
    };
    m_form = CConfigForm(plan, this);
    m_editor.Attach(m_form.Working(kQL2InputArea), m_form.Working(kQL2OutputArea));
}

void CQL2IoForm::LoadSchedules() {
    if (const CQL2Config* element = m_form.ReaderElement()) {
        m_rs485 = QL2Rs485::FromBlock(element->config.data());
    }
    m_schedulesRead = ReadQL2Schedules(m_schedules) == 0;
}

void CQL2IoForm::ShowConfig() {
    if (const CQL2Config* element = m_form.ReaderElement()) {
        m_rs485 = QL2Rs485::FromBlock(element->config.data());
    }
    m_editor.facts = QL2IoFacts(m_rs485, CurrentDeviceId());
    m_editor.Reset();
    if (onShow) {
        onShow();
    }
}

void CQL2IoForm::SetDefaults() {
    std::memset(m_form.Working(kQL2InputArea), 0, static_cast<size_t>(ql2::kInputPart.length));
    std::memset(m_form.Working(kQL2OutputArea), 0, static_cast<size_t>(ql2::kOutputPart.length));
    if (onShow) {
        onShow();
    }
}
