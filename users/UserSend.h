// The records a PC user becomes on each device family, and the template data that goes with them.
#pragma once

#include <portavia_sdk.h>

#include <cstdint>
#include <vector>

class CUserData;

// How a header is built: the firmware of the terminal (thousandths) and whether it goes alone (a
// single send substitutes card version 21 for a card without one) or in a batch.
struct UserHeaderOptions {
    int firmware = 0;
    bool singleSend = true;
};

// The filled template slots among the first `maxSlots`, in slot order.
int FilledTemplateSlots(const CUserData& user, int maxSlots);

// The basic terminal header of a user with `fingers` filled slots.
void BuildTalonisHeader(const CUserData& user, int fingers, TQUserHeader* header);
// The extended terminal header: expiry and card fields from firmware 1.3, the start from 1.4.
void BuildTalonisHeaderEx(const CUserData& user, int fingers, const UserHeaderOptions& options,
                          TQUserHeaderEx* header);
// The Quillet Plus header (fingers among the first two slots).
void BuildQLPlusHeader(const CUserData& user, int fingers, bool singleSend, TQUserHeaderQLPlus* header);

// Appends each filled slot's template twice (768 bytes per finger) among the first `maxSlots`,
// encrypted under the SDK's template key when `encrypt` is set.
void AppendTemplateBlock(const CUserData& user, int maxSlots, bool encrypt, std::vector<uint8_t>* block);
