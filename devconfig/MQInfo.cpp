/*
 * Turns the cached module information of the current reader into display texts and maps tab
 * indexes to caption ids. CurrentMQReaderInfo gathers the texts through the model and firmware
 * formatters, which also accept the placeholder values it passes when no information is cached.
 */
#include "devconfig/MQInfo.h"

#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"

#include <array>

// Unlisted module types, -1 included, get string 212; an unlisted sensor type leaves out the
// suffix.
QString MQModelText(int moduleType, int sensorType) {
    const QString model = LoadString(moduleType == 2 ? 205 : moduleType == 3 ? 206 : 212);
    int sensorId = 0;
    switch (sensorType) {
    case 1:
        sensorId = 210;
        break;
    case 2:
        sensorId = 208;
        break;
    case 4:
        sensorId = 209;
        break;
    default:
        return model;
    }
    return QStringLiteral("%1 - %2").arg(model, LoadString(sensorId));
}

// Word 0x30313337 with build 26 gives "01.37 - 0000001a".
QString MQFirmwareText(int versionWord, int build) {
    const auto word = static_cast<uint32_t>(versionWord);
    QByteArray text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        text.append(static_cast<char>((word >> shift) & 0xFF));
        if (shift == 16) {
            text.append('.');
        }
    }
    text.append(QByteArray(" - ") +
                QByteArray::number(static_cast<uint32_t>(build), 16).rightJustified(8, '0'));
    // Formatted as a C string: a zero byte in the word ends the text there.
    const qsizetype zero = text.indexOf('\0');
    // The cut also drops the build number, so a version word of 0 gives an empty text.
    return QString::fromLatin1(zero < 0 ? text : text.left(zero));
}

MQReaderInfoTexts CurrentMQReaderInfo() {
    MQReaderInfoTexts texts;
    if (CurrentDeviceId() == 0 || !CurrentDeviceConnected()) {
        return texts;
    }
    texts.name = CurrentDeviceName();
    // The shown reader's module information as its connect cached it (none: the texts of none).
    const CMQReaderConfig* info = CurrentReaderModuleInfo();
    // Without cached information -1 selects the fallback model name with no sensor, the serial
    // reads "0" and the firmware text is empty.
    texts.model =
        MQModelText(info == nullptr ? -1 : info->nModuleType, info == nullptr ? -1 : info->nSensorType);
    texts.serial = QString::number(info == nullptr ? 0 : info->nSerialNumber);
    texts.firmware = MQFirmwareText(info == nullptr ? 0 : info->nFirmwareVersion,
                                    info == nullptr ? 0 : info->nFirmwareBuild);
    return texts;
}

// The ids must stay in the order of MQTabIndex: index 2, the LED/buzzer tab, gives 213.
int MQTabCaptionId(int index) {
    static constexpr std::array<int, kMQTabCount> ids{201, 202, 213, 203, 204, 10311};
    return index >= 0 && index < kMQTabCount ? ids[static_cast<size_t>(index)] : 0;
}
