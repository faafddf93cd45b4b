#include "devconfig/MQSystem.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceRegistry.h"
#include "portavia_sdk.h"

#include <QStringList>

#include <cstring>
#include <vector>

namespace {

constexpr std::array<char, kMQSecurityLevels> kMQSecurityCodes{'3', '4', '5', '6', '7', 'B', 'C',
                                                               'D', 'E', 'F', 'P', 'Q', 'R'};
constexpr int kMQParam128 = 128;
constexpr int kMQParam113 = 113;
constexpr int kMQParam150 = 150;
constexpr int kMQNotFound = -102; // the reader has no such parameter
constexpr int kMQSensorFC = 1;
constexpr int kMQQuilletSmart = 2;
constexpr int kMQUnsupported = -109; // the reader answers that it has no such command

// Positions of the parameters in the list.
enum MQSysPos {
    kPos98,
    kPos102,
    kPos129,
    kPos132,
    kPos136,
    kPos145,
    kPos128,
    kPos147,
    kPos113,
    kPos150,
    kPos152
};

int MQIndexOf(int value, int base) {
    return value < 0 ? -1 : value - base;
}

int MQValueOf(int index, int base) {
    return index < 0 ? -1 : base + index;
}

QStringList MQSeconds(int defaultIndex) {
    QStringList items{LoadString(36200)};
    const QByteArray format = LoadString(36201).toUtf8();
    for (int s = 1; s <= 20; ++s) {
        items << QString::asprintf(format.constData(), s);
    }
    items[defaultIndex] += '*';
    return items;
}

QStringList MQTexts(int first, int last) {
    QStringList items;
    for (int id = first; id <= last; ++id) {
        items << LoadString(id);
    }
    return items;
}

bool MQCurrentIsSmart() {
    return CurrentDeviceType() == kMQQuilletSmart;
}

} // namespace

int MQSecurityCode(int index) {
    if (MQIsUnknownChoice(index)) {
        return MQUnknownChoiceCode(index); // kept as read
    }
    return index >= 0 && index < kMQSecurityLevels ? kMQSecurityCodes[static_cast<size_t>(index)] : -1;
}

int MQSecurityIndex(int code) {
    for (int i = 0; i < kMQSecurityLevels; ++i) {
        if (kMQSecurityCodes[static_cast<size_t>(i)] == code) {
            return i;
        }
    }
    return -1;
}

bool MQFirmwareHasIso(int versionWord) {
    return (static_cast<uint32_t>(versionWord) & 0xFF00u) >= 0x3800u;
}

int MQOperationMode(bool idInput, int param132) {
    if (idInput) {
        return param132 == 0 ? 0 : 2;
    }
    return param132 != 0 ? 1 : 3;
}

QStringList MQScanWaitItems() {
    return MQSeconds(10);
}

QStringList MQAuthTimeoutItems() {
    return MQSeconds(0);
}

QStringList MQSecurityItems() {
    return MQTexts(36210, 36222);
}

QStringList MQImageQualityItems() {
    return MQTexts(36225, 36228);
}

QStringList MQSensitivityItems() {
    QStringList items{LoadString(36230)};
    for (int i = 1; i <= 6; ++i) {
        items << QString::number(i);
    }
    items << LoadString(36231);
    return items;
}

QStringList MQFastIdentifyItems() {
    QStringList items{LoadString(36232)};
    for (int i = 1; i <= 4; ++i) {
        items << QString::number(i);
    }
    items << LoadString(36233) << LoadString(36234);
    return items;
}

QStringList MQBaudItems() {
    return MQTexts(36202, 36206);
}

QStringList MQOperationModeItems() {
    return MQTexts(36236, 36238);
}

namespace {

MQTabOptions MQSystemOptions() {
    MQTabOptions o;
    o.loadedFlag = &CMQReaderConfig::bSysParamLoaded;
    o.showAfterFailedRead = false;
    o.failureTextWithSdkText = true;
    o.afterApply = MQTabOptions::AfterApply::Nothing;
    o.targetWritten = MQTabOptions::TargetWritten::ClearFlag;
    o.refreshAfterOthers = true;
    o.readAgain = MQTabOptions::ReadAgain::MQReconnectThenReconnect;
    return o;
}

} // namespace

CMQSystemTab::CMQSystemTab() : CMQTab(MQSystemOptions()) {}

bool CMQSystemTab::SensorIsFC() const {
    return CurrentReaderSensorType() == kMQSensorFC;
}

bool CMQSystemTab::FirmwareHasIso() const {
    return MQFirmwareHasIso(CurrentReaderFirmwareVersion());
}

QString CMQSystemTab::IsoText() const {
    if (!FirmwareHasIso()) {
        return LoadString(245);
    }
    return LoadString(m_sel.nIsoValue > 0 ? 30002 : 30003);
}

int CMQSystemTab::ReadArea(bool& loaded) {
    m_readFC = SensorIsFC();
    std::array<int, kMQSystemParamCount> values{};
    int rc = PartRead(kPartParams,
                      MQ_GetMultiSysParameter(kMQSystemParamCount, kMQSystemParamIds.data(), values.data()));
    if (rc != 0) {
        return rc;
    }
    m_values = values;
    m_param145 = values[kPos145];
    m_sel.nScanWait = MQIndexOf(values[kPos98], '0');
    // A level the reader does not support (-1) shows no selection; a code the table does not know
    // is kept as read (and written back unless another level is chosen).
    const int security = MQSecurityIndex(values[kPos102]);
    m_sel.nSecurity = values[kPos102] < 0 ? -1 : security >= 0 ? security : MQUnknownChoice(values[kPos102]);
    m_sel.nBaudIndex = m_sel.nLastBaudIndex = MQIndexOf(values[kPos113], '1');
    m_sel.nImageQuality = MQIndexOf(values[kPos129], '0');
    m_sel.nParam132 = MQIndexOf(values[kPos132], '0');
    m_sel.nAuthTimeout = MQIndexOf(values[kPos136], '0');
    m_sel.nSensitivity = m_readFC ? -1 : MQIndexOf(values[kPos128], '0');
    m_sel.nFastIdentify = MQIndexOf(values[kPos147], '0');
    if (FirmwareHasIso()) {
        m_sel.nIsoValue = MQIndexOf(values[kPos150], '0');
        m_sel.nFakeFinger = MQIndexOf(values[kPos152], '0');
    }
    int input = 0;
    int output = 0;
    int value = 0;
    rc = PartRead(kPartWiegandIo, MQ_GetWiegandIO(&input, &output, &value));
    if (rc != 0) {
        return rc;
    }
    m_wiegandInput = input;
    m_wiegandOutMode = output == 3 ? 3 : 2;
    m_wiegandOutValue = value;
    bool idInput = input == kMQWiegandInputOn;
    if (MQCurrentIsSmart()) {
        // A Quillet Smart's smart-card mode is a part of its own: written back only once read.
        int mode = 0;
        rc = MQ_GetSmartCardMode(&mode);
        if (rc == kMQUnsupported) {
            // The reader has no smart-card mode: there is nothing of it to read or to write.
            mode = -1;
            rc = 0;
        }
        if (PartRead(kPartSmartCardMode, rc) != 0) {
            return rc;
        }
        m_smartCardMode = mode;
        idInput = mode == kMQSmartCardIdMode;
    }
    m_sel.nOperationMode = MQOperationMode(idInput, m_sel.nParam132);
    loaded = true;
    return 0;
}

std::vector<int> CMQSystemTab::Parts(const CMQReaderConfig& element) const {
    const CDeviceRecord* record = g_DeviceMap.Lookup(element.nDeviceID);
    if (record != nullptr && record->nDeviceType == kMQQuilletSmart) {
        return {kPartParams, kPartWiegandIo, kPartSmartCardMode};
    }
    return {kPartParams, kPartWiegandIo};
}

void CMQSystemTab::FromCache(const CMQReaderConfig& element) {
    m_sel = element.sysParams;
    m_wiegandInput = element.wiegand.words[85];
    m_wiegandOutMode = element.wiegand.words[86] == 3 ? 3 : 2;
    m_wiegandOutValue = m_wiegandOutMode == 3 ? element.wiegand.words[88] : 0;
    // The smart-card mode as last read from this reader (or set on it); -1 for a reader whose mode
    // was never read (nothing of it is written).
    const auto kept = m_smartCardModes.find(element.nDeviceID);
    m_smartCardMode = kept != m_smartCardModes.end() ? kept->second : -1;
}

void CMQSystemTab::ToCache(CMQReaderConfig& element) const {
    element.sysParams = m_sel;
    m_smartCardModes[element.nDeviceID] = m_smartCardMode;
    element.wiegand.words[85] = m_wiegandInput;
    element.wiegand.words[86] = m_wiegandOutMode;
    if (m_wiegandOutMode == 3) {
        element.wiegand.words[88] = m_wiegandOutValue;
    }
}

int CMQSystemTab::ReadWiegandMode(CMQReaderConfig& element) {
    int input = 0;
    int output = 0;
    int value = 0;
    // A step: a reader that does not answer holds no window.
    const int rc = RunDeviceStepFor([&] { return MQ_GetWiegandIO(&input, &output, &value); });
    if (rc != 0) {
        return rc;
    }
    m_wiegandInput = input;
    m_wiegandOutMode = output == 3 ? 3 : 2;
    m_wiegandOutValue = value;
    m_sel.nOperationMode = MQOperationMode(input == kMQWiegandInputOn, m_sel.nParam132);
    // The cache takes what was read, none of the tab's edits.
    element.wiegand.words[85] = m_wiegandInput;
    element.wiegand.words[86] = m_wiegandOutMode;
    if (m_wiegandOutMode == 3) {
        element.wiegand.words[88] = m_wiegandOutValue;
    }
    return 0;
}

void CMQSystemTab::BeforeShow() {
    CMQReaderConfig* element = Element();
    const int mode = m_sel.nOperationMode;
    if (mode < 0 || mode > 2) {
        // No mode of the list: what the reader holds is shown (and written back) as read.
        if (element != nullptr && ActsForCurrent()) {
            ReadWiegandMode(*element);
        }
        return;
    }
    m_wiegandInput =
        (mode == 0 && m_sel.nParam132 == 0) || (mode == 2 && m_sel.nParam132 == 1) ? kMQWiegandInputOn : 0;
}

void CMQSystemTab::OnOperationModeChange(int mode) {
    if (mode < 0 || mode > 2) {
        return;
    }
    m_sel.nOperationMode = mode;
    m_sel.nParam132 = mode == 0 ? 0 : 1;
    m_wiegandInput = mode == 1 ? 0 : kMQWiegandInputOn;
    m_smartCardMode = mode == 1 ? 0 : kMQSmartCardIdMode;
}

void CMQSystemTab::SetDefaults() {
    const bool smart = CurrentReaderModuleType() == kMQQuilletSmart;
    m_sel.nScanWait = 10;
    m_sel.nSecurity = 10;
    m_sel.nImageQuality = 1;
    m_sel.nAuthTimeout = 0;
    m_sel.nSensitivity = SensorIsFC() ? -1 : 7;
    m_sel.nFastIdentify = 6;
    m_sel.nBaudIndex = 4;
    m_sel.nFakeFinger = 0;
    m_sel.nOperationMode = smart ? 0 : 1;
    m_sel.nParam132 = smart ? 0 : 1;
    m_wiegandInput = smart ? kMQWiegandInputOn : 0;
    m_smartCardMode = smart ? kMQSmartCardIdMode : 0;
}

bool CMQSystemTab::PrepareValues(CMQReaderConfig* element) {
    if (element == nullptr) {
        return true;
    }
    // The tab's values with what the written reader keeps of its own (the cache takes them only once
    // the write is confirmed).
    MQSystemSelections& cached = m_prepared;
    const int lastBaud = element->sysParams.nLastBaudIndex;
    const int sensitivity = element->sysParams.nSensitivity;
    const int iso = element->sysParams.nIsoValue;
    cached = m_sel;
    cached.nLastBaudIndex = lastBaud;
    cached.nIsoValue = iso;
    if (SensorIsFC()) {
        cached.nSensitivity = sensitivity;
    }
    // The rate stays when the chosen one is the one the reader was last known to run at; a reader
    // whose rate is not known takes the path that also rewrites its stored connection.
    const bool unchanged = cached.nBaudIndex < 0 || (lastBaud >= 0 && cached.nBaudIndex == lastBaud);
    m_values = ValuesOf(cached);
    return unchanged;
}

std::array<int, kMQSystemParamCount> CMQSystemTab::ValuesOf(const MQSystemSelections& sel) const {
    std::array<int, kMQSystemParamCount> values{};
    values[kPos98] = MQValueOf(sel.nScanWait, '0');
    values[kPos102] = MQSecurityCode(sel.nSecurity);
    values[kPos129] = MQValueOf(sel.nImageQuality, '0');
    values[kPos132] = MQValueOf(sel.nParam132, '0');
    values[kPos136] = MQValueOf(sel.nAuthTimeout, '0');
    values[kPos145] = '1';
    values[kPos128] = SensorIsFC() ? -1 : MQValueOf(sel.nSensitivity, '0');
    values[kPos147] = MQValueOf(sel.nFastIdentify, '0');
    values[kPos113] = MQValueOf(sel.nBaudIndex, '1');
    values[kPos150] = MQValueOf(sel.nIsoValue, '0');
    values[kPos152] = MQValueOf(sel.nFakeFinger, '0');
    return values;
}

void CMQSystemTab::BeforeTargetWrite(CMQReaderConfig* target) {
    m_toTarget = true;
    m_writeElement = target;
}

int CMQSystemTab::ReadTarget() {
    // Every parameter the write may send, as the target holds it; a parameter the tab does not
    // offer (not read from the tab's reader, or the FC sensor's sensitivity) is not written and
    // stays the target's.
    std::array<int, kMQSystemParamCount> held{};
    int rc = MQ_GetMultiSysParameter(kMQSystemParamCount, kMQSystemParamIds.data(), held.data());
    if (rc != 0) {
        return rc;
    }
    int input = 0;
    int output = 0;
    rc = MQ_GetWiegandIO(&input, &output, &m_targetOutValue);
    if (rc != 0) {
        return rc;
    }
    m_targetSmartCardMode = -1;
    if (MQCurrentIsSmart()) {
        rc = MQ_GetSmartCardMode(&m_targetSmartCardMode);
        if (rc == kMQUnsupported) {
            m_targetSmartCardMode = -1; // nothing of it to read or to write
        } else if (rc != 0) {
            return rc;
        }
    }
    return 0;
}

int CMQSystemTab::OnApply() {
    m_toTarget = false;
    m_writeElement = nullptr;
    return CMQTab::OnApply();
}

int CMQSystemTab::OnApplyToOthers() {
    const int result = CMQTab::OnApplyToOthers();
    m_toTarget = false;
    m_writeElement = nullptr;
    return result;
}

int CMQSystemTab::RewriteConnection(CMQReaderConfig& element) {
    CDeviceRecord* record = g_DeviceMap.Lookup(element.nDeviceID);
    const int index = m_prepared.nBaudIndex; // the rate just written to the reader
    if (record == nullptr || index < 0 || index >= static_cast<int>(kMQBaudRates.size())) {
        return -9999;
    }
    const QByteArray baud = QByteArray::number(kMQBaudRates[static_cast<size_t>(index)]);
    record->strBaudrate = QString::fromLatin1(baud);
    // The reader runs at the rate written now (its line is opened again at it).
    element.sysParams.nLastBaudIndex = index;
    if (!m_toTarget) {
        m_sel.nLastBaudIndex = index;
    }
    ConnectionInfo connection = theApp.m_Connection;
    std::memset(connection.szBaudrate, 0, sizeof connection.szBaudrate);
    std::memcpy(connection.szBaudrate, baud.constData(),
                std::min<size_t>(static_cast<size_t>(baud.size()), sizeof connection.szBaudrate - 1));
    SaveDeviceRecord(record);
    theApp.SetCurrentConnection(connection);
    MQ_Reconnect();
    theApp.ConnectMQReader();
    return 0;
}

int CMQSystemTab::WriteArea() {
    CMQReaderConfig* element = m_toTarget ? m_writeElement : Element();
    const bool fcNow = SensorIsFC();
    bool unchanged = PrepareValues(element);
    int value128 = 0;
    const bool have128 = MQ_GetSysParameter(kMQParam128, &value128) == 0;
    if (element == nullptr || g_DeviceMap.Lookup(element->nDeviceID) == nullptr) {
        return -9999;
    }
    // The tab's own reader, whose line is no longer the one its values were read over (the line was
    // opened again since): what it holds now is read, and only the user's edits (the tab's values
    // against those read before, which the cache keeps) go over it.
    const bool readAgain = !m_toTarget && element->bSysParamLoaded == 0;
    bool modeEdited = true;
    int input = m_wiegandInput;
    int outMode = m_wiegandOutMode;
    int outValue = m_wiegandOutValue;
    int heldCardMode = -1;
    if (readAgain) {
        std::array<int, kMQSystemParamCount> held{};
        int rc = MQ_GetMultiSysParameter(kMQSystemParamCount, kMQSystemParamIds.data(), held.data());
        if (rc == 0) {
            rc = MQ_GetWiegandIO(&input, &outMode, &outValue);
        }
        if (rc == 0 && MQCurrentIsSmart()) {
            rc = MQ_GetSmartCardMode(&heldCardMode);
            if (rc == kMQUnsupported) {
                heldCardMode = -1;
                rc = 0;
            }
        }
        if (rc != 0) {
            return rc;
        }
        const std::array<int, kMQSystemParamCount> shown = ValuesOf(element->sysParams);
        for (size_t i = 0; i < held.size(); ++i) {
            if (m_values[i] == shown[i]) {
                m_values[i] = held[i]; // not edited: the reader keeps what it holds
            }
        }
        if (m_values[kPos113] == held[kPos113]) {
            unchanged = true; // the rate is the reader's own
        }
        modeEdited = m_sel.nOperationMode != element->sysParams.nOperationMode;
        if (modeEdited) {
            input = m_wiegandInput;
            outMode = m_wiegandOutMode;
            if (outMode == 3) {
                outValue = m_wiegandOutValue;
            }
        }
    }
    // The template format is not the tab's to change: the reader written keeps its own, read from it
    // now (the template-format option may have changed it since the tab read, and a target's cached
    // value may come from an earlier connection). A failed read writes nothing.
    m_values[kPos150] = -1;
    if (FirmwareHasIso()) {
        int iso = -1;
        const int isoRc = MQ_GetSysParameter(kMQParam150, &iso);
        if (isoRc != 0 && isoRc != kMQNotFound) {
            return isoRc;
        }
        if (isoRc == 0) {
            m_values[kPos150] = iso;
            element->sysParams.nIsoValue = MQIndexOf(iso, '0');
            if (!m_toTarget) {
                m_sel.nIsoValue = element->sysParams.nIsoValue;
            }
        }
    }
    // Parameters whose selection is not known (not read, not supported) are left as they are.
    std::vector<int> ids;
    std::vector<int> values;
    for (int i = 0; i < kMQSystemParamCount; ++i) {
        if (m_values[static_cast<size_t>(i)] >= 0 && (unchanged || i != kPos113)) {
            ids.push_back(kMQSystemParamIds[static_cast<size_t>(i)]);
            values.push_back(m_values[static_cast<size_t>(i)]);
        }
    }
    // Setting the Wiegand input and output clears the reader's Wiegand options: they are read
    // first and set again after it.
    int useFailId = 0;
    int failId = 0;
    int invertParity = 0;
    int rc = MQ_GetWiegandOption(&useFailId, &failId, &invertParity);
    if (rc != 0) {
        return rc;
    }
    const auto restore128 = [&] {
        if ((m_readFC || fcNow) && have128) {
            MQ_SetSysParameter(kMQParam128, value128); // its own failure is ignored
        }
    };
    // The smart-card mode goes to a Quillet Smart from a tab that read it from a Quillet Smart; a
    // target whose mode the tab did not read (applied from another module type) keeps its own,
    // read from it before anything is written.
    int smartCardMode = readAgain && !modeEdited ? heldCardMode : m_smartCardMode;
    if (readAgain && heldCardMode < 0) {
        smartCardMode = -1; // the reader has none
    }
    // The Wiegand output's value counts only for the ABA output: a target sent the Wiegand output
    // keeps its own.
    if (m_toTarget) {
        const CMQReaderConfig* source = Element();
        const CDeviceRecord* sourceRecord =
            source != nullptr ? g_DeviceMap.Lookup(source->nDeviceID) : nullptr;
        const bool sourceHasMode = sourceRecord != nullptr && sourceRecord->nDeviceType == kMQQuilletSmart;
        if (!sourceHasMode || m_targetSmartCardMode < 0) {
            smartCardMode = m_targetSmartCardMode; // the target's own (ReadTarget), or none
        }
        if (m_wiegandOutMode != 3) {
            outValue = m_targetOutValue;
        }
    }
    const auto wiegandAndCard = [&] {
        int r = MQ_SetWiegandIO(input, outMode, outValue);
        if (r == 0) {
            r = MQ_SetWiegandOption(useFailId, failId, invertParity);
        }
        if (r == 0 && MQCurrentIsSmart() && smartCardMode >= 0) {
            r = MQ_SetSmartCardMode(smartCardMode);
        }
        return r;
    };
    if (unchanged) {
        rc = MQ_SetMultiSysParameter(static_cast<int>(ids.size()), ids.data(), values.data());
        if (rc == 0) {
            rc = wiegandAndCard();
        }
        if (rc != 0) {
            return rc;
        }
        restore128();
        return MQ_Save();
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        // One call per parameter, with the multi call's rule for parameters the reader lacks.
        rc = MQ_SetMultiSysParameter(1, &ids[i], &values[i]);
        if (rc != 0) {
            return rc;
        }
    }
    restore128();
    rc = wiegandAndCard();
    if (rc == 0) {
        rc = MQ_SetSysParameter(kMQParam113, m_values[kPos113]);
    }
    if (rc == 0) {
        rc = MQ_Save();
    }
    if (rc != 0) {
        return rc;
    }
    return RewriteConnection(*element);
}
