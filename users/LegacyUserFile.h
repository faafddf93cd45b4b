// The user files (*.lst) of the program's first generation: the archive reader and the records it
// reads. Every count, length, tag and reference is checked against the rest of the file.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The version byte of the file being read.
extern int g_LegacyUserFileVersion;

// What a user file may hold: at most as many elements as 2-byte user IDs exist (the IDs of the
// versions before 11), and at most 64 MiB, room for that many users with both templates and long
// names. A larger file or list is refused before anything is decoded or stored.
constexpr uint32_t kLegacyUserFileMaxElements = 65536;
constexpr int64_t kLegacyUserFileMaxBytes = int64_t(64) << 20;

// Reads the framework archive's encoding from bytes in memory; every read is bounds-checked and a
// failed read leaves the archive failed.
class CLegacyArchive {
  public:
    explicit CLegacyArchive(const QByteArray& bytes, size_t start = 0) : m_bytes(bytes), m_pos(start) {}

    bool ReadU8(uint8_t& value);
    bool ReadU16(uint16_t& value);
    bool ReadU32(uint32_t& value);
    bool ReadBlock(void* out, size_t size);
    // An archive string: 8-bit characters in CP949 or 16-bit characters (after the 0xFFFE marker).
    bool ReadString(QString& text);
    // The element count of a list: u16, or 0xFFFF followed by a u32.
    bool ReadCount(uint32_t& count);

    size_t Remaining() const { return size_t(m_bytes.size()) - m_pos; }
    bool Failed() const { return m_failed; }
    QString Error() const { return m_error; }
    bool Fail(const QString& why);

  private:
    const QByteArray& m_bytes;
    size_t m_pos;
    bool m_failed = false;
    QString m_error;
};

class CUser {
  public:
    static constexpr size_t kTemplateSize = 384;
    static constexpr size_t kWiegandSize = 8;

    CUser() = default;
    CUser(uint32_t id, const QString& name, const QString& department, const QString& title)
        : nUserID(id), strName(name), strDepartment(department), strTitle(title) {}

    // Reads the record's part of the file (the user ID as u16, u32 from version 11).
    bool Serialize(CLegacyArchive& archive);

    uint32_t nUserID = 0;
    QString strName;
    QString strDepartment;
    QString strTitle;
    std::optional<std::array<uint8_t, kWiegandSize>> wiegand;
    std::optional<std::array<uint8_t, kTemplateSize>> template1;
    std::optional<std::array<uint8_t, kTemplateSize>> template2;
    uint8_t nFlags = 0; // bit 0: the templates are duress templates
    uint32_t nWord = 0; // not used
};

// The version byte and leading word of a user file; version 0 when it is none.
struct LegacyFileProbe {
    int version = 0;
    bool hasLeadingWord = false;
    uint32_t leadingWord = 0;
};
LegacyFileProbe ProbeLegacyUserFile(const QString& path);
LegacyFileProbe ProbeLegacyUserBytes(const QByteArray& bytes);

// Decodes the whole list of a file whose probe found the mark; a null element gives a null entry.
// A reference to a user read before adds no entry: the list holds each user once. False (with
// the reason) when anything in the file does not decode or the list has more elements than a
// file may hold.
bool DecodeLegacyUserList(const QByteArray& bytes, const LegacyFileProbe& probe,
                          std::vector<std::unique_ptr<CUser>>* list, QString* error);
