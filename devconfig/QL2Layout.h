// Where each form's part lies in the 12288-byte type-80 block of a Quillet Plus reader. A form reads
// and writes only its own ranges; every other byte goes back as the reader returned it.
#pragma once

#include "core/ConfigCaches.h"

#include <array>

struct QL2Range {
    int offset;
    int length;
};

namespace ql2 {

constexpr QL2Range kAuthModes{32, 36};        // parameter form
constexpr QL2Range kNetwork{100, 26};         // network form
constexpr QL2Range kFingerprint{160, 28};     // parameter form
constexpr QL2Range kInputPart{224, 832};      // inputs and outputs
constexpr QL2Range kOutputPart{1056, 6528};   // inputs and outputs (emergency part through the network form)
constexpr QL2Range kDoorPart{7584, 140};      // door set-up
constexpr QL2Range kRs485{7776, 20};          // network form; read by the door and I/O forms
constexpr QL2Range kAuthLimits{7864, 40};     // authentication limits
constexpr QL2Range kCommandCards{7936, 196};  // command cards
constexpr QL2Range kTnaMode{8144, 12};        // time-and-attendance mode and its two fixed schedules
constexpr QL2Range kDefaultGroup{8176, 4};    // default access group
constexpr QL2Range kWiegandInUse{8296, 1};    // Wiegand form
constexpr QL2Range kWiegandFormat{8328, 300}; // Wiegand form

constexpr std::array<QL2Range, 13> kAllRanges{kAuthModes,    kNetwork,      kFingerprint,  kInputPart, kOutputPart,
                                              kDoorPart,     kRs485,        kAuthLimits,   kCommandCards,
                                              kTnaMode,      kDefaultGroup, kWiegandInUse, kWiegandFormat};

constexpr bool RangesApartAndInside() {
    for (size_t i = 0; i < kAllRanges.size(); ++i) {
        if (kAllRanges[i].offset + kAllRanges[i].length > kQl2ConfigBlockSize) {
            return false;
        }
        if (i > 0 && kAllRanges[i - 1].offset + kAllRanges[i - 1].length > kAllRanges[i].offset) {
            return false;
        }
    }
    return true;
}
static_assert(RangesApartAndInside(), "the reader block's ranges overlap or leave the block");
static_assert(kInputPart.offset + kInputPart.length == kOutputPart.offset);

// Fields read by the door and I/O forms inside the RS-485 settings.
constexpr int kRs485Mode = 7776;     // 0 none, 1 host, 2 slave, 3 PC connection
constexpr int kRs485SioFlags = 7785; // bit n: SIO n present
constexpr int kRs485SlaveId = 7792;  // 0: no slave
static_assert(kRs485SlaveId + 4 <= kRs485.offset + kRs485.length);

// The system information copy (type 81).
constexpr int kSysInfoFirmware = 60;
constexpr int kSysInfoModel = 76;

} // namespace ql2
