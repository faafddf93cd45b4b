/*
 * Checks typed addresses and numbers and builds the messages for bad ones. The parsers report only
 * success or failure; the First... functions run them over several fields in order and return the
 * message for the first bad field, or an empty string when none is bad.
 */
#include "core/InputChecks.h"

#include "core/StringTable.h"
#include "core/TextFill.h"

#include <QStringList>

#include <initializer_list>

#include <arpa/inet.h>

namespace {

// The second trim removes a space that stood before the colon: " Port : " becomes "Port :", then
// "Port ", then "Port".
QString FieldName(const QString& label) {
    QString name = label.trimmed();
    while (name.endsWith(u':')) {
        name.chop(1);
    }
    return name.trimmed();
}

// Accepts only ASCII digits, not those of other scripts. An empty part passes, so callers that
// need a digit test for emptiness themselves.
bool AllDigits(const QString& part) {
    for (QChar c : part) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseDottedAddress(const QString& text, uint32_t* networkOrder) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 4) {
        return false;
    }
    uint32_t hostOrder = 0;
    for (const QString& part : parts) {
        // Three digits at most keep toUInt far from overflow. Leading zeros are allowed and read
        // as decimal, so "010" is 10.
        if (part.isEmpty() || part.size() > 3 || !AllDigits(part)) {
            return false;
        }
        const uint32_t value = part.toUInt();
        if (value > 255) {
            return false;
        }
        hostOrder = hostOrder << 8 | value;
    }
    if (networkOrder != nullptr) {
        *networkOrder = htonl(hostOrder);
    }
    return true;
}

// Accepts text that is still being typed: empty parts pass, so "" and "192.168." are fine. Values
// are not checked, so "999" passes here but fails in ParseDottedAddress.
bool IsAddressPrefix(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() > 4) {
        return false;
    }
    for (const QString& part : parts) {
        if (part.size() > 3 || !AllDigits(part)) {
            return false;
        }
    }
    return true;
}

QString BadAddressMessage(const QString& fieldName, const QString& text) {
    return FillInOrder(LoadString(kBadAddressText), {FieldName(fieldName), text.trimmed()});
}

QString FirstBadAddressMessage(std::initializer_list<std::pair<QString, QString>> fields) {
    for (const auto& [name, text] : fields) {
        uint32_t address = 0;
        // A blank address counts as not given and is skipped, whereas FirstNumberOutOfRangeMessage
        // reports a blank number.
        if (!text.trimmed().isEmpty() && !ParseDottedAddress(text, &address)) {
            return BadAddressMessage(name, text);
        }
    }
    return QString();
}

namespace {

// Keeping the limits in their own type lets a negative low print with its minus sign instead of as
// a huge unsigned number.
template <typename N> QString RangeMessageOf(const QString& fieldName, const QString& text, N low, N high) {
    return FillInOrder(LoadString(kNumberRangeText),
                       {FieldName(fieldName), text.trimmed(), QString::number(low), QString::number(high)});
}

} // namespace

QString NumberRangeMessage(const QString& fieldName, const QString& text, uint64_t low, uint64_t high) {
    return RangeMessageOf(fieldName, text, low, high);
}

QString SignedNumberRangeMessage(const QString& fieldName, const QString& text, int64_t low, int64_t high) {
    return RangeMessageOf(fieldName, text, low, high);
}

bool ParseNumberInRange(const QString& text, uint64_t low, uint64_t high, uint64_t* value) {
    const QString typed = text.trimmed();
    // More than 20 digits is more than any 64-bit number.
    if (typed.isEmpty() || typed.size() > 20 || !AllDigits(typed)) {
        return false;
    }
    // Twenty digits can still exceed 18446744073709551615, the largest 64-bit value; ok is then
    // false and the text is rejected.
    bool ok = false;
    const qulonglong number = typed.toULongLong(&ok);
    if (!ok || number < low || number > high) {
        return false;
    }
    if (value != nullptr) {
        *value = number;
    }
    return true;
}

QString FirstNumberOutOfRangeMessage(const std::vector<NumberField>& fields) {
    for (const NumberField& field : fields) {
        if (!ParseNumberInRange(field.text, field.low, field.high)) {
            return NumberRangeMessage(field.name, field.text, field.low, field.high);
        }
    }
    return QString();
}
