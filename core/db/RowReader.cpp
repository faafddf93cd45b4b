#include "core/db/RowReader.h"

#include "core/db/SqliteUtil.h"

#include <cstring>

CRowReader::CRowReader(const void* row, int size) {
    if (row && size > 0) {
        const auto* p = static_cast<const unsigned char*>(row);
        m_row.assign(p, p + size);
    }
}

CRowReader::~CRowReader() = default;

const unsigned char* CRowReader::Take(size_t bytes) {
    if (bytes > m_row.size() - m_pos) {
        m_pos = m_row.size();
        return nullptr;
    }
    const unsigned char* p = m_row.data() + m_pos;
    m_pos += bytes;
    return p;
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
    value.clear();
    const unsigned char* p = Take(kShortTextSlot);
    if (!p) {
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(p);
    value.assign(text, strnlen(text, kShortTextSlot));
    return 1;
}

int CRowReader::ReadString(QString& value) {
    std::string text;
    const int r = ReadString(text);
    value = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return r;
}

int CRowReader::ReadString(char* buffer, size_t size) {
    std::string text;
    const int r = ReadString(text);
    if (buffer && size > 0) {
        const size_t n = dbutil::Utf8Prefix(text.data(), text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return r;
}

int CRowReader::ReadBlock(void* buffer, size_t size) {
    const unsigned char* p = Take(kLongSlot);
    if (buffer && size > 0) {
        const size_t n = size < size_t(kLongSlot) ? size : size_t(kLongSlot);
        if (p) {
            std::memcpy(buffer, p, n);
        } else {
            std::memset(buffer, 0, n);
        }
    }
    return p ? 1 : 0;
}

int CRowReader::ReadBlock(QByteArray& value) {
    value.clear();
    const unsigned char* p = Take(kLongSlot);
    if (!p) {
        return 0;
    }
    const char* text = reinterpret_cast<const char*>(p);
    value = QByteArray(text, qsizetype(strnlen(text, kLongSlot)));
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
    const unsigned char* data = Take(length);
    if (!data) {
        return 0;
    }
    value = QByteArray(reinterpret_cast<const char*>(data), qsizetype(length));
    return 1;
}
