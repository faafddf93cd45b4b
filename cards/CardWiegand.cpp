/*
 * Translates a card Wiegand format into the flat word record that the edit sheet works on, and
 * back. The way out copies fields and parity entries into fixed word positions; the way back packs
 * those words into the compact byte form and lets the format's Build judge them. The two functions
 * must agree on the word positions, which differ between pass-through and custom formats.
 */
#include "cards/CardWiegand.h"

#include <algorithm>
#include <cstring>
#include <vector>

void FormatToEditRecord(const CWiegandFormatData& format, WiegandSettings& record) {
    // Unused words stay zero, so a standard format leaves a field count of 0.
    std::memset(&record, 0, sizeof record);
    int32_t* w = record.words;
    const int kind = format.GetKind();
    w[0] = kind;
    w[1] = format.GetTotalBits();
    if (kind == CWiegandFormatData::kPassThrough) {
        const int count = std::min(format.GetFieldCount(), CWiegandFormatData::kMaxFields);
        w[2] = count;
        for (int k = 0; k < count; ++k) {
            const CWiegandFormatData::Field f = format.GetField(k);
            w[3 + 2 * k] = f.start;
            w[4 + 2 * k] = f.length;
        }
    } else if (kind == CWiegandFormatData::kCustom) {
        const int count = std::min(format.GetFieldCount(), CWiegandFormatData::kMaxFields);
        w[2] = count;
        w[3] = format.GetIdFieldMask();
        for (int k = 0; k < count; ++k) {
            const CWiegandFormatData::Field f = format.GetField(k);
            // Custom fields start one word later than pass-through ones because word 3 holds the
            // ID-field mask: field 1 is in words 6 and 7 here, but in 5 and 6 there.
            w[4 + 2 * k] = f.start;
            w[5 + 2 * k] = f.length;
        }
        const int parities = std::min(format.GetParityCount(), CWiegandFormatData::kMaxParities);
        w[28] = parities;
        for (int j = 0; j < parities; ++j) {
            const CWiegandFormatData::ParityEntry p = format.GetParity(j);
            w[29 + 4 * j] = p.position;
            w[30 + 4 * j] = p.type;
            // The 64-bit parity mask takes two words, low half first.
            w[31 + 4 * j] = int32_t(uint32_t(p.mask));
            w[32 + 4 * j] = int32_t(uint32_t(p.mask >> 32));
        }
    }
}

bool EditRecordToFormat(const WiegandSettings& record, CWiegandFormatData& format) {
    const int32_t* w = record.words;
    const int kind = w[0];
    bool built = false;
    if (kind == CWiegandFormatData::kStandard26) {
        built = format.Build(kind, nullptr, 0);
    } else {
        std::vector<uint8_t> form;
        // The count comes from an edited record; clamping keeps the loop inside the field words,
        // and a negative count becomes 0.
        const int count = std::clamp(int(w[2]), 0, CWiegandFormatData::kMaxFields);
        form.push_back(uint8_t(w[1]));
        form.push_back(uint8_t(count));
        const int first = kind == CWiegandFormatData::kPassThrough ? 3 : 4;
        for (int k = 0; k < count; ++k) {
            form.push_back(uint8_t(w[first + 2 * k]));
            form.push_back(uint8_t(w[first + 1 + 2 * k]));
        }
        if (kind == CWiegandFormatData::kCustom) {
            const int parities = std::clamp(int(w[28]), 0, CWiegandFormatData::kMaxParities);
            form.push_back(uint8_t(parities));
            for (int j = 0; j < parities; ++j) {
                // The byte form wants the type before the position, the reverse of the record, and
                // reduces any non-zero type to 1.
                form.push_back(uint8_t(w[30 + 4 * j] != 0 ? 1 : 0));
                form.push_back(uint8_t(w[29 + 4 * j]));
                const uint64_t mask = uint64_t(uint32_t(w[31 + 4 * j])) | uint64_t(uint32_t(w[32 + 4 * j])) << 32;
                for (int b = 0; b < 8; ++b) {
                    form.push_back(uint8_t(mask >> (8 * b)));
                }
            }
            // The ID-field mask goes back as both of its bytes, so that fields 8-11 keep their mark.
            const uint32_t mask = uint32_t(w[3]);
            // A zero mask adds no bytes, so the form then ends after the parity entries. A mask of
            // 0x0900 goes out as 00, then 09.
            if (mask != 0) {
                form.push_back(uint8_t(mask));
                form.push_back(uint8_t(mask >> 8));
            }
        }
        built = format.Build(kind, form.data(), form.size());
    }
    if (!built) {
        // Leaves before the fixed values and option flags are cleared, so a refused record costs
        // the format neither.
        return false;
    }
    for (int j = 0; j < CWiegandFormatData::kMaxFields; ++j) {
        format.SetAltValue(j, 0, true);
    }
    format.SetOptionFlags(0);
    return true;
}
