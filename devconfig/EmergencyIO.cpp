#include "devconfig/EmergencyIO.h"

#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ConfigForm.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t kFieldHigh = 65535; // every edited field is an unsigned 16-bit number

// The label of a field's edit.
int FieldLabel(EmergencyField field) {
    switch (field) {
    case kEmInputMs:
        return 47335; // "입력 시간(ms)"
    case kEmOnMs:
        return 47337; // "켜짐(ms)"
    case kEmOffMs:
        return 47338; // "꺼짐(ms)"
    case kEmRepeat:
        return 47339; // "반복 횟수"
    default:
        return 0;
    }
}

QString Fmt(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

} // namespace

void CEmergencyIOLogic::SetUnit(int unit) {
    m_unit = unit & 3;
    m_input = 0;
}

void CEmergencyIOLogic::SetInput(int input) {
    m_input = input & 3;
}

int CEmergencyIOLogic::Field(EmergencyField field) const {
    const int entry = (m_unit * 4 + m_input) * kEmergencyEntrySize;
    return static_cast<int>(ReadBlockField(m_Table.data(), entry + field, 2, false));
}

void CEmergencyIOLogic::SetField(EmergencyField field, int value) {
    const int entry = (m_unit * 4 + m_input) * kEmergencyEntrySize;
    WriteBlockField(m_Table.data(), entry + field, 2, value);
}

bool CEmergencyIOLogic::SetFieldText(EmergencyField field, const QString& text) {
    if (text.trimmed().isEmpty()) {
        SetField(field, 0);
        return true;
    }
    uint64_t value = 0;
    if (!ParseNumberInRange(text, 0, kFieldHigh, &value)) {
        AfxMessageBox(NumberRangeMessage(LoadString(FieldLabel(field)), text, 0, kFieldHigh),
                      MB_OK | MB_ICONWARNING);
        return false;
    }
    SetField(field, static_cast<int>(value));
    return true;
}

int CEmergencyIOLogic::Save() {
    // The device the window shows, by its record's family: the link's block may hold a worker's.
    const uint32_t deviceId = CurrentDeviceId();
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    const int family = record == nullptr ? 0 : record->nProtocol;
    int type = 0, offset = 0;
    if (family == kFamilyTalonis) {
        type = TQ_CONFIG_OUTPUT;
        offset = kTerminalEmergencyOffset;
    } else if (family == kFamilyQL2Reader) {
        type = TQ_CONFIG_READER;
        offset = kReaderEmergencyOffset;
    }
    int rc = -1;
    if (type != 0) {
        // A device step on that device: the window goes on answering while the device is waited for.
        const CStepDevice device(deviceId);
        rc = RunDeviceStepFor([&] {
            // The device's block read whole; a short one is never written back.
            WholeBlock whole;
            int r = ReadWholeBlock(theApp.m_hSdk, type, whole);
            if (r == 0) {
                std::vector<uint8_t> block = whole.bytes();
                std::memcpy(block.data() + offset, m_Table.data(), kEmergencyTableSize);
                r = TQ_WriteConfig(theApp.m_hSdk, type, static_cast<uint32_t>(block.size()), block.data());
            }
            return r;
        });
    }
    if (rc != 0) {
        AfxMessageBox(Fmt(4512, deviceId), MB_OK);
        return 0;
    }
    return 1;
}

EmergencySource TerminalEmergencySource(uint32_t deviceId) {
    EmergencySource source;
    source.deviceId = deviceId;
    if (CTalonisConfig* element = FindTalonisConfig(deviceId)) {
        source.loadedFlag = &element->bOutputLoaded;
        source.cachedTable = element->output.data() + kTerminalEmergencyOffset;
    }
    return source;
}

int LoadEmergencyTable(const EmergencySource& source) {
    if (source.cachedTable == nullptr) {
        return 0;
    }
    if (source.loadedFlag != nullptr && *source.loadedFlag != 0) {
        return 1;
    }
    // The device's block read whole: the table of an answer of another size is not shown (nor saved).
    WholeBlock whole;
    // A device step: the window goes on answering while the device is waited for.
    const int rc = RunDeviceStepFor([&] { return ReadWholeBlock(theApp.m_hSdk, source.type, whole); });
    if (rc != 0) {
        AfxMessageBox(Fmt(4511, source.deviceId), MB_OK);
        return 0;
    }
    std::memcpy(source.cachedTable, whole.data() + source.offset, kEmergencyTableSize);
    return 1;
}
