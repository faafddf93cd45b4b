/*
 * Turns an event code into its display name through a table of string IDs, indexed by code, that
 * is built once on the first call. The table is filled in two passes, event table first and
 * further codes second, and a slot already taken is left alone. Only IDs are kept; the text itself
 * is loaded on each call.
 */
#include "frame/EventNames.h"

#include "core/StringTable.h"

#include <utility>

// Order matters for the first 42 entries, since position gives the string: code 10 at position 0
// is string 6000, code 73 at position 41 is 6041. Later codes get theirs from kFurtherEvents.
const std::array<uint8_t, 87> g_EventCodes = {
    10,  1,   2,   3,   4,   5,   6,   7,   8,   9,   16,  17,  22,  23,  24,  38,  39,  40,
    54,  55,  56,  71,  72,  80,  84,  85,  86,  97,  98,  99,  100, 101, 105, 106, 107, 108,
    109, 110, 57,  128, 129, 73,  111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 130, 131,
    132, 133, 134, 135, 136, 137, 138, 139, 144, 160, 161, 162, 163, 176, 177, 178, 179, 180,
    181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 210, 194};

namespace {

constexpr int kUnknownEventString = 30004;

// Codes outside the event table that have a name of their own, with its string.
constexpr std::pair<uint8_t, int> kFurtherEvents[] = {
    {32, 6139},  {33, 6140},  {111, 6068}, {112, 6069}, {113, 6070}, {114, 6071}, {115, 6072}, {116, 6073},
    {117, 6074}, {118, 6075}, {119, 6076}, {120, 6077}, {130, 6057}, {131, 6058}, {132, 6059}, {133, 6060},
    {134, 6061}, {135, 6062}, {136, 6063}, {137, 6064}, {138, 6065}, {139, 6066}, {144, 6067}, {149, 6141},
    {151, 6142}, {152, 6143}, {153, 6144}, {154, 6145}, {155, 6146}, {156, 6147}, {157, 6148}, {158, 6149},
    {160, 6101}, {161, 6102}, {162, 6103}, {163, 6104}, {176, 6120}, {177, 6121}, {178, 6122}, {179, 6123},
    {180, 6124}, {181, 6125}, {182, 6126}, {183, 6127}, {184, 6128}, {185, 6129}, {186, 6130}, {187, 6131},
    {188, 6132}, {189, 6133}, {190, 6134}, {191, 6135}, {192, 6136}, {193, 6137}, {194, 6150}, {210, 6138},
};

// The string of every code from 0 to 255, 0 for none.
struct EventStringTable {
    std::array<int, 256> ids{};
    EventStringTable() {
        for (size_t i = 0; i < kNamedEventCount; ++i) {
            if (ids[g_EventCodes[i]] == 0) {
                ids[g_EventCodes[i]] = kEventNameFirstString + static_cast<int>(i);
            }
        }
        for (const auto& [code, id] : kFurtherEvents) {
            if (ids[code] == 0) {
                ids[code] = id;
            }
        }
    }
};

} // namespace

QString GetEventName(unsigned code) {
    static const EventStringTable table;
    if (code < table.ids.size() && table.ids[code] != 0) {
        return LoadString(table.ids[code]);
    }
    // The loaded string serves as the printf format, so it must hold exactly one unsigned
    // conversion; code 200 ends as "c8".
    return QString::asprintf(LoadString(kUnknownEventString).toUtf8().constData(), code);
}
