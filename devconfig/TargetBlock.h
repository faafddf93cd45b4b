// The bytes a page's own write sends to a terminal: the block the terminal gives whole now, read at
// write time, with the page's part laid over it - for the page's own terminal only the bytes the user
// changed (the page's copy against the copy it showed), for a target of "다른 장치에 적용" the page's
// whole part. A failed or short read fails the write and sends nothing. Once the write ends, the
// store holds what was sent when it was confirmed, and forgets the block when it was not.
#pragma once

#include "core/ConfigStore.h"
#include "core/app/DeviceStep.h"
#include "devconfig/ConfigForm.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// The terminal the write in progress addresses: a target of "apply to others", else the page's own.
inline uint32_t WrittenDeviceId() {
    return CStepDevice::Current() != 0 ? CStepDevice::Current() : CurrentDeviceId();
}

// Fills out with the page's part (size bytes at offset) laid over the block of type the terminal gave
// whole at write time. A write that changes out further notes what it sends itself (NotePendingWrite).
inline void LayPageOnto(CConfigForm& form, int type, const WholeBlock& own, const uint8_t* part, int offset,
                        int size, std::vector<uint8_t>& out) {
    out = own.bytes();
    if (WrittenDeviceId() == form.SourceDeviceId()) {
        CConfigStore::LayEdits(out, offset, part, form.ShownFor(part, type, offset), size);
    } else {
        std::copy_n(part, std::max(0, std::min<int>(size, static_cast<int>(out.size()) - offset)),
                    out.begin() + offset);
    }
}

// Fills out with what goes to the terminal for a block of type, given the block it gave whole at write
// time: the page's part (size bytes at offset) laid over it.
inline void LayPageOver(CConfigForm& form, int type, const WholeBlock& own, const uint8_t* part, int offset,
                        int size, std::vector<uint8_t>& out) {
    LayPageOnto(form, type, own, part, offset, size, out);
    form.NotePendingWrite(type, out);
}

// The block of type the terminal behind handle gives whole at write time (read once per write). 0, or
// the read's failure (the block named as failed).
inline int WriteTimeBlock(CConfigForm& form, int handle, int type, WholeBlock& own) {
    if (const WholeBlock* read = form.WriteTimeRead(type)) {
        own = *read; // read whole by this write already
        return 0;
    }
    if (const int rc = ReadWholeBlock(handle, type, own); rc != 0) {
        form.NoteFailedBlock(type);
        form.NoteFailedRead();
        return rc;
    }
    return 0;
}

// Fills out with what goes to the terminal behind handle for a block of type: the page's part (size
// bytes at offset) over the terminal's own block read now. 0, or the read's failure (the block named
// as failed).
inline int BlockToWrite(CConfigForm& form, int handle, int type, const uint8_t* part, int offset, int size,
                        std::vector<uint8_t>& out) {
    WholeBlock own;
    if (const int rc = WriteTimeBlock(form, handle, type, own); rc != 0) {
        return rc;
    }
    LayPageOver(form, type, own, part, offset, size, out);
    return 0;
}
