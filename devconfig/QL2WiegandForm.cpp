#include "devconfig/QL2WiegandForm.h"

#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/WiegandBitMap.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kQL2WiegandUseArea = 0, kQL2WiegandFormatArea = 1;
constexpr int kQL2WiegandReadTries = 4;
constexpr int kQL2WiegandFinish = 12325;
constexpr int kQL2WiegandReadFailedText = 2119;
constexpr int kQL2WiegandFieldText = 48640;

QString QL2WiegandNumber(uint32_t value) {
    return QString::asprintf("%d", static_cast<int32_t>(value));
}

} // namespace

CQL2WiegandForm::CQL2WiegandForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = QL2FormPlan();
    plan.areas = {QL2Area(ql2::kWiegandInUse, &CQL2Config::bWiegandLoaded),
                  QL2Area(ql2::kWiegandFormat, &CQL2Config::bWiegandLoaded)};
    plan.writing.enableBracket = true; // a reader ignores the disable; kept for the shape of the loop
    // A failed read is tried four times, then asked about; Abort and Ignore alike show this reader's
    // cached part and leave it marked unread, so that "적용" never sends another reader's format.
    plan.reading.readRetry = {kQL2WiegandReadTries, kQL2WiegandReadFailedText, true};
    m_form = CConfigForm(plan, this);
}

void CQL2WiegandForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

void CQL2WiegandForm::ClearControls() {
    // Neither choice, no format: nothing of the reader shown before.
    m_c = QL2WiegandControls{};
    m_c.useRadio = -1;
    m_c.page.facilityCode.clear();
    if (onShow) {
        onShow();
    }
}

void CQL2WiegandForm::ShowConfig() {
    m_c.useRadio = UseByte() != 0 ? 0 : 1;
    const CWiegandRecord record(Format(), WiegandLayout::Terminal());
    // The builder keeps to 12 fields, 8 parity bits and the 64 positions whatever the record says.
    const WiegandBitMap map = BuildWiegandBitMap(record);
    WiegandPageControls& p = m_c.page;
    p.bitMap = map.text;
    p.totalBits = map.totalBits;
    p.idBits = map.idBits;
    const int kind = record.Kind();
    const int fields = record.FieldCount();
    if (kind == kWiegandCustom && fields > 0) {
        p.fields.clear();
        for (int j = 0; j < fields; ++j) {
            p.fields << QString::asprintf(LoadString(kQL2WiegandFieldText).toUtf8().constData(), j);
        }
        p.fieldIndex = 0;
        p.fieldValue = QL2WiegandNumber(record.FixedValue(0));
    }
    p.facilityCode = kind == kWiegandStandard && record.FixedValue(0) != 0
                         ? QL2WiegandNumber(record.FixedValue(0))
                         : LoadString(30003);
    if (kind == kWiegandStandard || kind == kWiegandPassThrough || kind == kWiegandCustom) {
        p.formatName = LoadString(5100 + kind - 1);
    }
    if (kind == kWiegandStandard || kind == kWiegandPassThrough) {
        p.fields.clear();
        p.fieldIndex = -1;
        p.fieldValue.clear();
        m_c.fieldComboEnabled = false;
    } else if (kind == kWiegandCustom) {
        m_c.fieldComboEnabled = true;
    }
    if (onShow) {
        onShow();
    }
}

void CQL2WiegandForm::SetDefaults() {
    std::fill_n(Format(), kTQWiegandConfigSize, uint8_t(0));
    CWiegandRecord record(Format(), WiegandLayout::Terminal());
    record.SetWord(0, kWiegandStandard);
    record.SetWord(1, 26);
    m_form.Working(kQL2WiegandUseArea)[0] = 0;
}

void CQL2WiegandForm::OnFieldChosen(int index) {
    if (index < 0 || index >= m_c.page.fields.size()) {
        return;
    }
    const CWiegandRecord record(Format(), WiegandLayout::Terminal());
    m_c.page.fieldIndex = index;
    m_c.page.fieldValue = QL2WiegandNumber(record.FixedValue(index));
    if (onShow) {
        onShow();
    }
}

int CQL2WiegandForm::OnChangeFormat() {
    if (!CConfigForm::CanManage() || m_form.ReaderElement() == nullptr || !runWizard) {
        return 0;
    }
    // The wizard edits the page's format; a cancelled wizard leaves it as it was before.
    const std::vector<uint8_t> before = m_form.WorkingBlock(kQL2WiegandFormatArea);
    const int result = runWizard(Format());
    if (result == kQL2WiegandFinish) {
        m_c.page.fields.clear();
        m_c.page.fieldIndex = -1;
        m_c.page.fieldValue.clear();
    } else {
        std::copy(before.begin(), before.end(), m_form.Working(kQL2WiegandFormatArea));
    }
    m_form.Refresh();
    return result == kQL2WiegandFinish ? 1 : 0;
}

void CQL2WiegandForm::OnWiegandUseChanged(int radio) {
    const uint8_t use = radio == 0 ? 1 : 0;
    m_form.Working(kQL2WiegandUseArea)[0] = use;
    m_form.Refresh();
}
