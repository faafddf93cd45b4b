// Reads one row of a RowBuffer column by column.
#pragma once

#include "core/db/DbTypes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

class CRowReader {
  public:
    // Copies size bytes of the row at row.
    CRowReader(const void* row, int size);
    virtual ~CRowReader();

    // Each call copies the next slot into the caller's variable, moves past it and returns 1. A slot
    // that would run past the end of the row gives 0 and a zero or empty value.
    int ReadInt(int32_t& value);
    int ReadInt(uint32_t& value);
    int ReadDate(double& value);
    // A short-text slot (VARCHAR, CHAR).
    int ReadString(QString& value);
    int ReadString(std::string& value);
    // Copies at most size - 1 bytes, cut at a character boundary, and a terminator.
    int ReadString(char* buffer, size_t size);
    // A long slot (MEMO, long text, binary): copies min(768, size) bytes as they are.
    int ReadBlock(void* buffer, size_t size);
    // A long slot as text: the bytes before the first zero (all 768 when the slot is full).
    int ReadBlock(QByteArray& value);
    // A long column of a DbQueryImage row: a 4-byte length and that many bytes.
    int ReadSizedBlock(QByteArray& value);

    int Position() const { return int(m_pos); }
    int Size() const { return int(m_row.size()); }

  private:
    const unsigned char* Take(size_t bytes);

    std::vector<unsigned char> m_row;
    size_t m_pos = 0;
};
