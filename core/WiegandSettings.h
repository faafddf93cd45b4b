// The Wiegand record of a reader as the reader forms, the wizard pages and the reader cache hold it:
// 94 signed 32-bit words (devconfig/WiegandLayout.h tells which word is which).
#pragma once

#include <cstdint>

struct WiegandSettings {
    int32_t words[94];
};
static_assert(sizeof(WiegandSettings) == 376);

// The module-protocol reader's record is the same record.
using ReaderWiegandSettings = WiegandSettings;
