/*
 * Maps SDK status codes to string-table ids through one sorted table for each device family. Both
 * public functions run the same search and differ only in the table they pass. The connection flag
 * matters only when a code has no entry.
 */
#include "core/ErrorStrings.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodeText {
    int code;
    int stringId;
};

// Sorted by code, so that a lookup is a binary search.
constexpr CodeText kModuleCodes[] = {
    {-307, 60110}, {-306, 60156}, {-305, 60110}, {-304, 60157}, {-303, 60155}, {-302, 60155}, {-301, 60155},
    {-203, 60148}, {-202, 60142}, {-201, 60141}, {-200, 60140}, {-118, 60127}, {-117, 60128}, {-116, 60125},
    {-115, 60124}, {-114, 60126}, {-113, 60123}, {-112, 60122}, {-111, 60121}, {-110, 60120}, {-109, 60119},
    {-108, 60118}, {-107, 60117}, {-106, 60115}, {-105, 60116}, {-104, 60114}, {-103, 60113}, {-102, 60112},
    {-101, 60111}, {-8, 60102},   {-7, 60103},   {-6, 60110},   {-5, 60109},   {-4, 60110},   {-3, 60108},
    {-2, 60102},   {-1, 60101},
};

// The families number their errors independently, so a code must be looked up in its own table:
// -203 gives 60173 here but 60148 in kModuleCodes.
constexpr CodeText kTerminalCodes[] = {
    {-607, 60199}, {-606, 60198}, {-605, 60197}, {-604, 60196}, {-603, 60195}, {-602, 60194}, {-601, 60193},
    {-502, 60192}, {-501, 60191}, {-500, 60190}, {-404, 60189}, {-403, 60188}, {-402, 60171}, {-401, 60187},
    {-400, 60182}, {-322, 72200}, {-320, 60186}, {-316, 60200}, {-315, 60114}, {-314, 60184}, {-313, 60183},
    {-312, 60170}, {-311, 60120}, {-310, 60168}, {-309, 60115}, {-308, 60169}, {-306, 60112}, {-305, 60159},
    {-304, 60142}, {-303, 60119}, {-302, 60103}, {-301, 60160}, {-300, 60122}, {-264, 60179}, {-263, 60178},
    {-262, 60177}, {-261, 60176}, {-260, 60175}, {-240, 60174}, {-220, 60101}, {-203, 60173}, {-202, 60155},
    {-201, 60155}, {-200, 60158}, {-107, 60172}, {-106, 60167}, {-105, 60166}, {-104, 60165}, {-103, 60164},
    {-102, 60163}, {-101, 60162}, {-100, 60161},
};

// The lower bound is the first entry not less than the code, which need not be equal to it. For
// -319 in kTerminalCodes it is -316, so the comparison fails and the fallback is returned. For 0
// it is the end of the table, which must be tested before the entry is read.
template <std::size_t N> int Find(const CodeText (&table)[N], int code, bool deviceConnected) {
    const auto* it = std::lower_bound(std::begin(table), std::end(table), code,
                                      [](const CodeText& entry, int value) { return entry.code < value; });
    if (it != std::end(table) && it->code == code) {
        return it->stringId;
    }
    return deviceConnected ? kUnknownErrorStringId : kNotConnectedStringId;
}

// The comparison is strict, so a code listed twice fails as well as one out of order.
constexpr bool IsSorted(const CodeText* begin, const CodeText* end) {
    for (const CodeText* p = begin; p + 1 < end; ++p) {
        if (!(p->code < (p + 1)->code)) {
            return false;
        }
    }
    return true;
}
// A misplaced entry stops the build here; otherwise the binary search could miss codes that are in
// the table.
static_assert(IsSorted(std::begin(kModuleCodes), std::end(kModuleCodes)));
static_assert(IsSorted(std::begin(kTerminalCodes), std::end(kTerminalCodes)));

} // namespace

int GetMQErrorStringId(int code, bool deviceConnected) {
    return Find(kModuleCodes, code, deviceConnected);
}

int GetTQErrorStringId(int code, bool deviceConnected) {
    return Find(kTerminalCodes, code, deviceConnected);
}
