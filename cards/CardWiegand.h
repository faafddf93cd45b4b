// The card Wiegand format and the edit record the card Wiegand sheet works on (the words of
// WiegandSettings: 0 kind, 1 total bits, 2 field count, then the fields, the ID-field mask and the
// parity entries by kind).
#pragma once

#include "core/wiegand/WiegandFormatData.h"
#include "devconfig/WiegandLayout.h"

// The record of a format: kind and total bits; the standard format carries nothing more, a
// pass-through format its fields, a custom one its fields, ID-field mask and parity entries.
void FormatToEditRecord(const CWiegandFormatData& format, WiegandSettings& record);
// Rebuilds the format in place from the record; the fixed values of all fields are cleared and the
// option flags set to 0. False (format unchanged) when the record describes no sound format.
bool EditRecordToFormat(const WiegandSettings& record, CWiegandFormatData& format);
