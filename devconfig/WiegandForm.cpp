/*
 * Runs a terminal's Wiegand page on the working copy of its block, which a CConfigForm holds under
 * the plan built in the constructor. ShowConfig rebuilds the whole control state from that copy
 * and then signals onShow, while OnFieldSelect updates just the chosen field. The user's changes
 * come through runWizard, which edits the copy in place and is undone unless it reports finish.
 */
#include "devconfig/WiegandForm.h"

#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/WiegandBitMap.h"
#include "terminal/TerminalConfig.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr int kWiegandReadTries = 4;
constexpr int kWiegandFinish = 12325;
constexpr int kWiegandReadFailedId = 2119;
constexpr int kWiegandFieldTextId = 48640;

} // namespace

// m_form is constructed before the plan can be filled in, so it starts with an empty plan and is
// replaced at the end.
CWiegandForm::CWiegandForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    plan.areas = {{TQ_CONFIG_WIEGAND,
                   kTQWiegandConfigSize,
                   0,
                   kTQWiegandConfigSize,
                   [](CTalonisConfig& e) { return e.wiegand.data(); },
                   {&CTalonisConfig::bWiegandLoaded}}};
    plan.reading.reconnectOnReadAgain = false;
    // A failed read is tried four times, then asked about; Ignore shows this terminal's cached copy
    // and leaves it marked unread.
    plan.reading.readRetry = {kWiegandReadTries, kWiegandReadFailedId, false};
    m_form = CConfigForm(plan, this);
}

void CWiegandForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

void CWiegandForm::ShowConfig() {
    const CWiegandRecord record(Block(), WiegandLayout::Terminal());
    const WiegandBitMap map = BuildWiegandBitMap(record);
    m_c = WiegandPageControls{};
    m_c.bitMap = map.text;
    m_c.totalBits = map.totalBits;
    m_c.idBits = map.idBits;
    const int kind = record.Kind();
    m_c.formatName = kind == kWiegandStandard      ? LoadString(5100)
                     : kind == kWiegandPassThrough ? LoadString(5101)
                     : kind == kWiegandCustom      ? LoadString(5102)
                                                   : QString();
    // Text 30003 is shown when the format is not standard or its first fixed value is zero.
    m_c.facilityCode = kind == kWiegandStandard && record.FixedValue(0) != 0
                           ? QString::asprintf("%d", static_cast<int32_t>(record.FixedValue(0)))
                           : LoadString(30003);
    // The list stays empty for other formats, so OnFieldSelect then refuses every index. Each
    // rebuild puts the choice back on field 0.
    if (kind == kWiegandCustom && record.FieldCount() > 0) {
        for (int j = 0; j < record.FieldCount(); ++j) {
            m_c.fields << QString::asprintf(LoadString(kWiegandFieldTextId).toUtf8().constData(), j);
        }
        m_c.fieldIndex = 0;
        m_c.fieldValue = QString::asprintf("%d", static_cast<int32_t>(record.FixedValue(0)));
    }
    if (onShow) {
        onShow();
    }
}

void CWiegandForm::OnFieldSelect(int index) {
    if (index < 0 || index >= m_c.fields.size()) {
        return;
    }
    const CWiegandRecord record(Block(), WiegandLayout::Terminal());
    m_c.fieldIndex = index;
    m_c.fieldValue = QString::asprintf("%d", static_cast<int32_t>(record.FixedValue(index)));
    if (onShow) {
        onShow();
    }
}

void CWiegandForm::SetDefaults() {
    // Zeroing first removes the fields and parities of the former format, which leaves just the
    // kind and the length of 26 bits to set.
    std::fill_n(Block(), kTQWiegandConfigSize, uint8_t(0));
    CWiegandRecord record(Block(), WiegandLayout::Terminal());
    record.SetWord(0, kWiegandStandard);
    record.SetWord(1, 26);
}

int CWiegandForm::OnChangeFormat() {
    // Without the right to manage, an element or a wizard, the block is not touched and the result
    // is 0, as for a cancel.
    if (!CConfigForm::CanManage() || m_form.Element() == nullptr || !runWizard) {
        return 0;
    }
    // The wizard edits the page's block; a cancelled wizard leaves it as it was before.
    const std::vector<uint8_t> before = m_form.WorkingBlock(0);
    const int result = runWizard(Block());
    if (result != kWiegandFinish) {
        std::copy(before.begin(), before.end(), Block());
    }
    m_form.Refresh();
    return result == kWiegandFinish ? 1 : 0;
}
