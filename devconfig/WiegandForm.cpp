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

CWiegandForm::CWiegandForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan;
    plan.areas = {{TQ_CONFIG_WIEGAND,
                   kTQWiegandConfigSize,
                   0,
                   0,
                   [](CTalonisConfig& e) { return e.wiegand.data(); },
                   {&CTalonisConfig::bWiegandLoaded}}};
    plan.reconnectOnReadAgain = false;
    plan.readAreas = [this](CConfigForm&, int handle, const std::vector<int>&) {
        return ReadWithRetry(handle);
    };
    // A read given up with Ignore shows this terminal's cached copy and leaves it marked unread.
    plan.afterRead = [this](CConfigForm& form) {
        if (m_readIgnored && form.Element() != nullptr) {
            form.Element()->bWiegandLoaded = 0;
        }
        m_readIgnored = false;
    };
    m_form = CConfigForm(plan, this);
}

int CWiegandForm::ReadWithRetry(int handle) {
    m_readIgnored = false;
    for (;;) {
        int rc = 0;
        for (int attempt = 0; attempt < kWiegandReadTries; ++attempt) {
            std::vector<uint8_t> buffer(kTQWiegandConfigSize, 0);
            uint32_t size = 0;
            {
                std::lock_guard lock(theApp.DeviceIoLock);
                rc = ReadConfigInto(handle, TQ_CONFIG_WIEGAND, buffer.data(), kTQWiegandConfigSize, &size);
            }
            if (rc == 0) {
                std::copy(buffer.begin(), buffer.end(), Block());
                return 0;
            }
        }
        const QString text = LoadString(kWiegandReadFailedId) + QStringLiteral("\r\n") +
                             LoadString(GetTQErrorStringId(rc, theApp.m_bConnected != 0));
        const int answer = AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
        if (answer == IDRETRY) {
            continue;
        }
        if (answer == IDIGNORE) {
            // Never another terminal's block: the working copy becomes this terminal's cached one.
            if (const uint8_t* cached = m_form.ElementBlock(0)) {
                std::copy_n(cached, kTQWiegandConfigSize, Block());
            }
            m_readIgnored = true;
            return 0;
        }
        return rc;
    }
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
    m_c.facilityCode = kind == kWiegandStandard && record.FixedValue(0) != 0
                           ? QString::asprintf("%d", static_cast<int32_t>(record.FixedValue(0)))
                           : LoadString(30003);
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
    std::fill_n(Block(), kTQWiegandConfigSize, uint8_t(0));
    CWiegandRecord record(Block(), WiegandLayout::Terminal());
    record.SetWord(0, kWiegandStandard);
    record.SetWord(1, 26);
}

int CWiegandForm::OnChangeFormat() {
    if (!CConfigForm::CanManage() || m_form.Element() == nullptr || !runWizard) {
        return 0;
    }
    const int result = runWizard(Block());
    if (result == kWiegandFinish) {
        m_form.StoreToElement();
    } else if (CTalonisConfig* element = FindTalonisConfig(CurrentDeviceId())) {
        std::copy_n(element->wiegand.data(), kTQWiegandConfigSize, Block());
    }
    m_form.Refresh();
    return result == kWiegandFinish ? 1 : 0;
}
