// Checks of typed input that answer clearly: an address is taken only as four dotted numbers of 0 to
// 255 and never changed into another address; a number out of its range is named with the range.
#pragma once

#include <QString>

#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

constexpr int kBadAddressText = 66500;    // "%s: "%s"은(는) 올바른 IP 주소가 아닙니다. ..."
constexpr int kNumberRangeText = 66501;   // "%s: %s은(는) 허용 범위를 벗어났습니다. ..."
constexpr int kAddressTypingSign = 66502; // the sign of a refused character in an address field
constexpr int kDigitsTypingSign = 66503;  // the sign of a refused character in a number field (%d)
constexpr int kUserIdFieldName = 66504;   // "사용자 ID"

// A dotted IPv4 address: exactly four parts of one to three digits, each 0 to 255 (spaces around the
// whole are ignored). The address goes out in network byte order. False for anything else: "1.2",
// "999.1.2.3", "1.2.3.4.5", "0x7f.0.0.1".
bool ParseDottedAddress(const QString& text, uint32_t* networkOrder);

// Whether a text may still become a dotted address by typing more: at most four parts of at most
// three digits, separated by single dots.
bool IsAddressPrefix(const QString& text);

// The message for a refused address, naming the field (its label, a trailing colon dropped).
QString BadAddressMessage(const QString& fieldName, const QString& text);
// The message for the first of the fields (name, typed text) whose text is neither empty nor a
// dotted address; empty when every one is. An empty field keeps meaning "0.0.0.0".
QString FirstBadAddressMessage(std::initializer_list<std::pair<QString, QString>> fields);
// The message for a number outside [low, high], naming the field and the range.
QString NumberRangeMessage(const QString& fieldName, const QString& text, uint64_t low, uint64_t high);
// The same for a range of signed numbers.
QString SignedNumberRangeMessage(const QString& fieldName, const QString& text, int64_t low, int64_t high);

// A number as typed into a number field: digits only (spaces around the whole are ignored), within
// [low, high]. False for anything else, an empty text included.
bool ParseNumberInRange(const QString& text, uint64_t low, uint64_t high, uint64_t* value = nullptr);

// A number field to check: its name (label), the typed text and the allowed range.
struct NumberField {
    QString name;
    QString text;
    uint64_t low = 0;
    uint64_t high = 0;
};
// The message (NumberRangeMessage) for the first of the fields whose text is not a number within its
// range; empty when every one is.
QString FirstNumberOutOfRangeMessage(const std::vector<NumberField>& fields);
