/*
 * Reads one result row slot by slot, moving a cursor forward through the bytes. Calls must follow
 * the column order and use the reader that matches each slot's width, since the row carries no
 * type information. Each read returns 1, or 0 with an empty or zero value once the row is too
 * short.
 */
#include "core/db/RowReader.h"

#include "core/db/SqliteUtil.h"

#include <cstring>

// A null row or a size of zero or less becomes an empty row, on which each read returns 0.
CRowReader::CRowReader(const void* row, int size)
    : m_row(static_cast<const unsigned char*>(row)), m_size(row && size > 0 ? size_t(size) : 0) {}

CRowReader::~CRowReader() = default;

const unsigned char* CRowReader::Take(size_t bytes) {
    // m_pos never exceeds m_size, so the subtraction cannot wrap, whereas adding a huge length to
    // m_pos could. A failure moves the cursor to the end: in a 10-byte row, an integer leaves 6
    // bytes, a date then fails, and a later integer fails too.
    if (bytes > m_size - m_pos) {
        m_pos = m_size;
        return nullptr;
    }
    const unsigned char* p = m_row + m_pos;
    m_pos += bytes;
    return p;
}

// The offset counts from the slot's own start, not the row's. An empty text succeeds with a null
// pointer, so callers check for it before use. The pointer refers to the row's block and lasts
// only as long as that does.
bool CRowReader::TakeText(const char** text, size_t* length) {
    *text = nullptr;
    *length = 0;
    const unsigned char* slot = Take(kTextSlot);
    if (!slot) {
        return false;
    }
    uint32_t offset = 0;
    uint32_t size = 0;
    std::memcpy(&offset, slot, 4);
    std::memcpy(&size, slot + 4, 4);
    if (size) {
        *text = reinterpret_cast<const char*>(slot + offset);
        *length = size;
    }
    return true;
}

int CRowReader::ReadInt(int32_t& value) {
    value = 0;
    const unsigned char* p = Take(kIntSlot);
    if (!p) {
        return 0;
    }
    std::memcpy(&value, p, kIntSlot);
    return 1;
}

int CRowReader::ReadInt(uint32_t& value) {
    int32_t v = 0;
    const int r = ReadInt(v);
    // The bits are kept: a stored -1 reads as 4294967295.
    value = static_cast<uint32_t>(v);
    return r;
}

int CRowReader::ReadDate(double& value) {
    value = 0;
    const unsigned char* p = Take(kDateSlot);
    if (!p) {
        return 0;
    }
    std::memcpy(&value, p, kDateSlot);
    return 1;
}

int CRowReader::ReadString(std::string& value) {
    const char* text;
    size_t length;
    if (!TakeText(&text, &length)) {
        value.clear();
        return 0;
    }
    value.assign(text ? text : "", length);
    return 1;
}

int CRowReader::ReadString(QString& value) {
    const char* text;
    size_t length;
    if (!TakeText(&text, &length)) {
        value.clear();
        return 0;
    }
    value = QString::fromUtf8(text, qsizetype(length));
    return 1;
}

int CRowReader::ReadString(char* buffer, size_t size) {
    const char* text;
    size_t length;
    const bool ok = TakeText(&text, &length);
    if (buffer && size > 0) {
        // One byte is kept back for the terminator, which is written even when the read fails.
        const size_t n = text ? dbutil::Utf8Prefix(text, length, size - 1) : 0;
        if (n) {
            std::memcpy(buffer, text, n);
        }
        buffer[n] = '\0';
    }
    return ok ? 1 : 0;
}

int CRowReader::ReadBlock(void* buffer, size_t size) {
    const char* text;
    size_t length;
    const bool ok = TakeText(&text, &length);
    if (buffer && size > 0) {
        // At most 768 bytes are written: with a 1000-byte buffer and a 10-byte value, 10 are
        // copied, 758 zeroed and the last 232 left untouched.
        const size_t n = size < size_t(kLongSlot) ? size : size_t(kLongSlot);
        const size_t copied = length < n ? length : n;
        if (copied) {
            std::memcpy(buffer, text, copied);
        }
        std::memset(static_cast<char*>(buffer) + copied, 0, n - copied);
    }
    return ok ? 1 : 0;
}

int CRowReader::ReadBlock(QByteArray& value) {
    const char* text;
    size_t length;
    if (!TakeText(&text, &length)) {
        value.clear();
        return 0;
    }
    value = QByteArray(text ? text : "", qsizetype(length));
    return 1;
}

int CRowReader::ReadSizedBlock(QByteArray& value) {
    value.clear();
    const unsigned char* p = Take(4);
    if (!p) {
        return 0;
    }
    uint32_t length = 0;
    std::memcpy(&length, p, 4);
    // The data lies in the row right after its length, not in the text area, so Take checks the
    // length against the bytes left and the next read starts behind the data.
    const unsigned char* data = Take(length);
    if (!data) {
        return 0;
    }
    value = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    return 1;
}
