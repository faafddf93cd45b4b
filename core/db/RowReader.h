// Reads one row of a RowBuffer column by column.
#pragma once

#include "core/db/DbTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Reads one row of a RowBuffer column by column. The reader refers to the row in its buffer, which
// must live as long as the reader.
class CRowReader {
  public:
    CRowReader(const void* row, int size);
    virtual ~CRowReader();

    // Each call reads the next slot into the caller's variable, moves past it and returns 1. A slot
    // that would run past the end of the row gives 0 and a zero or empty value.
    int ReadInt(int32_t& value);
    int ReadInt(uint32_t& value);
    int ReadDate(double& value);
    // A text column (a NULL reads as an empty text).
    int ReadString(QString& value);
    int ReadString(std::string& value);
    // Copies at most size - 1 bytes, cut at a character boundary, and a terminator.
    int ReadString(char* buffer, size_t size);
    // A text column into a fixed block: the text, zero bytes after it, min(768, size) bytes in all
    // (a 768-byte text fills the block with no terminator). Binary columns give zero bytes.
    int ReadBlock(void* buffer, size_t size);
    int ReadBlock(QByteArray& value);
    // A long column of a DbQueryImage row: a 4-byte length and that many bytes, in the row.
    int ReadSizedBlock(QByteArray& value);

    int Position() const { return int(m_pos); }
    int Size() const { return int(m_size); }

  private:
    const unsigned char* Take(size_t bytes);
    bool TakeText(const char** text, size_t* length);

    const unsigned char* m_row;
    size_t m_size;
    size_t m_pos = 0;
};
