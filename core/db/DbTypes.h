// Types shared by the database layer and its callers.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A query result: rows of fixed-width column slots, one block of bytes from the C heap.
// The caller releases it with free(). The row size is bytes / rows; texts are kept in a text area
// that follows the rows in the same block, and their slots refer to it.
using RowBuffer = unsigned char;

// Width of each column slot in a RowBuffer.
constexpr int kIntSlot = 4;  // integers, COUNT(*), MAX(), any expression column
constexpr int kDateSlot = 8; // DATETIME (days since 1899-12-30) and doubles
constexpr int kTextSlot = 8; // any text or binary column: where its text lies, and its length

// A short text (VARCHAR(n), CHAR(n), n up to 767) keeps what a 254-byte field of the Korean code page
// held: at most 254 units, one per ASCII character and two per other character.
constexpr int kShortTextUnits = 254;
// A long text (MEMO, any text of tb_template) keeps at most 768 bytes; ReadBlock fills 768 bytes.
constexpr int kLongSlot = 768;

// Result codes of the database functions.
constexpr int kDbOk = 0;
constexpr int kDbStatementFailed = 302;
constexpr int kDbOutOfMemory = 107;
constexpr int kDbBadDeleteArguments = -307;
constexpr int kDbUserTableMissing = -500;
constexpr int kDbUserQueryFailed = -502;
constexpr int kDbNoSuchUser = -306;

// A downloaded log row handed to DbInsertReportRow.
struct LogEntry {
    uint8_t nEvent = 0;     // event code
    uint16_t nTNAEvent = 0; // time-and-attendance event
    int32_t nTime = 0;      // seconds since 1970-01-01 of the device's wall clock
    uint32_t nUserID = 0;
    uint32_t nReserved = 0; // not read by the database layer
    uint32_t nSource = 0;
    uint32_t nDeviceID = 0;
};

// One value bound to a '?' parameter of a statement. Values from outside the program reach SQL
// only this way. 32-bit unsigned IDs are bound as their signed 32-bit value, so an ID is stored the
// same way whichever code wrote it.
class DbValue {
  public:
    enum class Kind { Null, Int, Double, Text, Blob };

    DbValue() = default;
    DbValue(std::nullptr_t) {}
    DbValue(int32_t v) : m_kind(Kind::Int), m_int(v) {}
    DbValue(uint32_t v) : m_kind(Kind::Int), m_int(static_cast<int32_t>(v)) {}
    DbValue(long v) : m_kind(Kind::Int), m_int(v) {}
    DbValue(long long v) : m_kind(Kind::Int), m_int(v) {}
    DbValue(double v) : m_kind(Kind::Double), m_double(v) {}
    DbValue(const char* text) : m_kind(text ? Kind::Text : Kind::Null), m_bytes(text) {}
    DbValue(const std::string& text) : m_kind(Kind::Text), m_bytes(text.data(), qsizetype(text.size())) {}
    DbValue(const QString& text) : m_kind(Kind::Text), m_bytes(text.toUtf8()) {}

    static DbValue Blob(const void* data, size_t size) {
        DbValue v;
        v.m_kind = Kind::Blob;
        v.m_bytes = QByteArray(static_cast<const char*>(data), qsizetype(size));
        return v;
    }

    Kind kind() const { return m_kind; }
    long long toInt() const { return m_int; }
    double toDouble() const { return m_double; }
    const QByteArray& bytes() const { return m_bytes; }

  private:
    Kind m_kind = Kind::Null;
    long long m_int = 0;
    double m_double = 0;
    QByteArray m_bytes;
};

using DbParams = std::vector<DbValue>;
