#include "devconfig/TalonisInfo.h"

#include "core/ConfigCaches.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"

#include <array>
#include <cstring>

namespace {

// A zero-terminated text inside [offset, end) of the block.
QString TextIn(const uint8_t* block, int offset, int end) {
    const char* start = reinterpret_cast<const char*>(block) + offset;
    const void* zero = std::memchr(start, '\0', static_cast<size_t>(end - offset));
    const int length =
        zero == nullptr ? end - offset : static_cast<int>(static_cast<const char*>(zero) - start);
    return QString::fromUtf8(start, length);
}

} // namespace

TalonisInfoTexts CurrentTalonisInfo() {
    TalonisInfoTexts texts;
    const uint32_t id = CurrentDeviceId();
    if (id == 0 || !CurrentDeviceConnected()) {
        return texts;
    }
    texts.name = CurrentDeviceName();
    const CTalonisConfig* element = FindTalonisConfig(id);
    if (element == nullptr) {
        return texts;
    }
    const QString model = TextIn(element->sysInfo.data(), kSysInfoModelOffset, 68);
    // The family's name before the model, once: a model text that starts with it keeps its own.
    const QString family = LoadString(253);
    texts.type =
        model.startsWith(family, Qt::CaseInsensitive) ? model : QStringLiteral("%1 %2").arg(family, model);
    texts.wireless = model.contains(QLatin1Char('W')) ? 1 : 0;
    texts.id = QString::number(element->nDeviceID);
    // The version text starts where the connection reads the version number; the byte before it
    // ends the build text's field.
    texts.firmware = QStringLiteral("%1 %2").arg(
        TextIn(element->sysInfo.data(), kSysInfoFirmwareOffset, kSysInfoBlockSize),
        TextIn(element->sysInfo.data(), 68, kSysInfoFirmwareOffset - 1));
    return texts;
}

int TalonisTabCaptionId(int index) {
    static constexpr std::array<int, kTalonisTabCount> ids{10300, 10302, 10301, 10303, 10304, 10305,
                                                           10306, 10308, 10307, 10309, 10311};
    return index >= 0 && index < kTalonisTabCount ? ids[static_cast<size_t>(index)] : 0;
}
