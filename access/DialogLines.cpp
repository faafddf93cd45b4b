#include "access/DialogLines.h"

#include "core/StringTable.h"

namespace {
constexpr int kIdsIntegerRange = 63780;
constexpr int kIdsNotANumber = 63781;
} // namespace

QString FormatNumber(int stringId, int number) {
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), number);
}

QString RangeMessage(int low, int high) {
    return LoadString(kIdsIntegerRange).arg(low).arg(high);
}

QString NumberMessage() {
    return LoadString(kIdsNotANumber);
}
