/*
 * Turns a Wiegand record into a picture with one letter per bit, plus its bit counts. Marks are
 * painted into a fixed array of cells, later ones over earlier ones, and only then copied to the
 * text with spacing. The overload for a raw block wraps it in a record and takes the same path.
 */
#include "devconfig/WiegandBitMap.h"

#include <algorithm>
#include <array>

WiegandBitMap BuildWiegandBitMap(const CWiegandRecord& record) {
    WiegandBitMap map;
    map.totalBits = record.TotalBits();
    // The picture is cut to the cells there are, while totalBits keeps the record's own number.
    const int shown = std::clamp(map.totalBits, 0, kWiegandCells);
    std::array<char, kWiegandCells> bits;
    bits.fill(' ');
    std::fill_n(bits.begin(), shown, 'X');
    const auto mark = [&bits](int from, int length, char c) {
        for (int i = std::max(from, 0); i < std::min(from + length, kWiegandCells); ++i) {
            bits[static_cast<size_t>(i)] = c;
        }
    };
    const int kind = record.Kind();
    if (kind == kWiegandStandard) {
        mark(0, 1, 'E');
        mark(1, 8, 'A');
        mark(9, 16, 'I');
        mark(25, 1, 'O');
        map.idBits = 16;
    } else if (kind == kWiegandPassThrough) {
        for (int j = 0; j < record.FieldCount(); ++j) {
            mark(record.FieldStart(j), record.FieldLength(j), 'I');
            map.idBits += record.FieldLength(j);
        }
    } else {
        char letter = 'A';
        for (int j = 0; j < record.FieldCount(); ++j) {
            if (record.IsIdField(j)) {
                mark(record.FieldStart(j), record.FieldLength(j), 'I');
                map.idBits += record.FieldLength(j);
                continue;
            }
            mark(record.FieldStart(j), record.FieldLength(j), letter);
            letter = static_cast<char>(letter + 1 == 'I' ? letter + 2 : letter + 1);
        }
        // Parities are marked after the fields, so a parity inside a field's range shows as E or
        // O.
        for (int k = 0; k < record.ParityCount(); ++k) {
            mark(record.ParityPosition(k), 1, record.ParityType(k) == 0 ? 'E' : 'O');
        }
    }
    for (int i = 0; i < shown; ++i) {
        // The widest gap is tested first, since a multiple of 32 is also one of 8 and 4. A
        // standard 26-bit format reads "EAAA AAAA  AIII IIII  IIII IIII  IO".
        if (i > 0 && i % 32 == 0) {
            map.text += QStringLiteral("\r\n");
        } else if (i > 0 && i % 8 == 0) {
            map.text += QStringLiteral("  ");
        } else if (i > 0 && i % 4 == 0) {
            map.text += QLatin1Char(' ');
        }
        map.text += QLatin1Char(bits[static_cast<size_t>(i)]);
    }
    return map;
}

WiegandBitMap BuildWiegandBitMap(const uint8_t* tqWiegandConfig) {
    return BuildWiegandBitMap(
        CWiegandRecord(const_cast<uint8_t*>(tqWiegandConfig), WiegandLayout::Terminal()));
}
