/*
 * Builds the number messages of the rule dialogs from string-table texts and the caller's values.
 */
#include "access/DialogLines.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"

namespace {
constexpr int kIdsNotANumber = 63781;
} // namespace

QString FormatNumber(int stringId, int number) {
    // QString::asprintf reads its format as UTF-8, hence the conversion.
    return QString::asprintf(LoadString(stringId).toUtf8().constData(), number);
}

QString RangeMessage(int labelId, int value, int low, int high) {
    return SignedNumberRangeMessage(LoadString(labelId), QString::number(value), low, high);
}

QString NumberMessage() {
    return LoadString(kIdsNotANumber);
}
