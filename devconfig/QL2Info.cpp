/*
 * Gives the reader forms their common starting point and the reader view its texts. A form takes
 * the plan, adds one area per block range it edits, overrides what differs for it and only then
 * builds its CConfigForm from the result. The information texts come from the system information
 * held in the reader's cache element, apart from the name.
 */
#include "devconfig/QL2Info.h"

#include "core/StringTable.h"
#include "core/DeviceRecord.h"
#include "core/app/PortaviaApp.h"

#include <array>
#include <cstring>

namespace {

// A zero-terminated text inside [offset, end) of the block.
QString QL2TextIn(const uint8_t* block, int offset, int end) {
    const char* start = reinterpret_cast<const char*>(block) + offset;
    // The search stops at the field's end, so a text that fills its field without a terminator is
    // cut there: firmware runs from 60 to 76, at most 16 bytes.
    const void* zero = std::memchr(start, '\0', static_cast<size_t>(end - offset));
    const int length =
        zero == nullptr ? end - offset : static_cast<int>(static_cast<const char*>(zero) - start);
    return QString::fromUtf8(start, length);
}

} // namespace

QL2InfoTexts CurrentQL2Info() {
    QL2InfoTexts texts;
    const uint32_t id = CurrentDeviceId();
    if (id == 0 || !CurrentDeviceConnected()) {
        return texts;
    }
    texts.name = CurrentDeviceName();
    const CQL2Config* element = FindQL2Config(id);
    if (element == nullptr) {
        return texts;
    }
    texts.id = QString::number(element->nDeviceID);
    texts.firmware = QL2TextIn(element->sysInfo.data(), ql2::kSysInfoFirmware, ql2::kSysInfoModel);
    const QString model = QL2TextIn(element->sysInfo.data(), ql2::kSysInfoModel, kQl2SysInfoBlockSize);
    texts.type = model.contains(QStringLiteral("QLP")) ? QStringLiteral("%1 %2").arg(LoadString(262), model)
                                                       : QStringLiteral("Quillet Plus-VX");
    return texts;
}

int QL2TabCaptionId(int index) {
    // The order must follow QL2Tab: index 3, the door tab, gives 10308. An index outside 0 to 7
    // gives 0.
    static constexpr std::array<int, kQL2TabCount> ids{10300, 10302, 10309, 10308, 10307, 354, 10306, 10311};
    return index >= 0 && index < kQL2TabCount ? ids[static_cast<size_t>(index)] : 0;
}

ConfigFormPlan QL2FormPlan() {
    ConfigFormPlan plan;
    plan.nodeKinds = {3, 6, 8, 9, 10};
    plan.readerElement = true;
    plan.writing.patchRangesOnWrite = true;
    plan.writing.enableBracket = false;
    // "모든 로그 삭제" and the reader's restart close its link while its forms stay shown: "적용"
    // connects it again.
    plan.writing.readdressEachAttempt = true;
    plan.reading.reconnectOnReadAgain = false;
    plan.others.isTarget = IsQL2Reader;
    return plan;
}

ConfigArea QL2Area(QL2Range range, LoadedFlag CQL2Config::*flag) {
    ConfigArea area;
    area.type = 80;
    area.size = range.length;
    area.readCapacity = kQl2ConfigBlockSize;
    // A block that ends before the range's end did not give the range: the read fails.
    area.minReadSize = range.offset + range.length;
    area.offset = range.offset;
    // The offset is captured by value because the area outlives the range parameter.
    area.readerBlock = [offset = range.offset](CQL2Config& e) { return e.config.data() + offset; };
    area.readerFlags = {flag};
    return area;
}

bool IsQL2Reader(const CDeviceRecord& record) {
    return record.nDeviceType == 16 || record.nDeviceType == 17;
}
