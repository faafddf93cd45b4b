// The read-only picture of a Wiegand format that the Wiegand pages of terminals and readers show:
// one character per bit ("I" ID bit, "E"/"O" parity, "A", "B", ... the fixed-value fields, "X" a
// bit nothing names), grouped by 4 and 8 with a line break after 32 bits, and the bit counts.
#pragma once

#include "devconfig/WiegandLayout.h"

#include <QString>

struct WiegandBitMap {
    QString text;
    int totalBits = 0; // as the record says
    int idBits = 0;
};

WiegandBitMap BuildWiegandBitMap(const CWiegandRecord& record);
// The same for a terminal's 300-byte Wiegand block.
WiegandBitMap BuildWiegandBitMap(const uint8_t* tqWiegandConfig);
