// The bytes a page's own write sends to a terminal: for the page's own terminal, the page's copy (read
// whole from it on this connection); for a target of "다른 장치에 적용", the target's own block read whole
// now, with the page's part laid over it. A failed or short read fails the write and sends nothing.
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

// Fills out with what goes to the terminal behind handle for a block of type: the page's part (size
// bytes at offset) over the target's own block, or the part alone for the page's own terminal (a
// whole block). 0, or the read's failure (the block named as failed).
inline int BlockToWrite(CConfigForm& form, int handle, int type, const uint8_t* part, int offset, int size,
                        std::vector<uint8_t>& out) {
    if (WrittenDeviceId() == form.SourceDeviceId()) {
        out.assign(part, part + size);
        return 0;
    }
    WholeBlock own;
    const int rc = ReadWholeBlock(handle, type, own);
    if (rc != 0) {
        form.NoteFailedBlock(type);
        form.NoteFailedRead();
        return rc;
    }
    out = own.bytes();
    std::copy_n(part, std::min<int>(size, static_cast<int>(out.size()) - offset), out.begin() + offset);
    return 0;
}
