/*
 * Decodes a first-generation user file held in memory into a list of user records. The probe finds
 * the mark, either at the start or after a leading word, and DecodeLegacyUserList then reads the
 * mark again, the count and the tagged elements through one CLegacyArchive. CUser::Serialize takes
 * each record's fields from that same archive and depends on g_LegacyUserFileVersion, which the
 * decoder must set first. A failure sticks to the archive, so a run of reads can be checked once
 * at its end.
 */
#include "users/LegacyUserFile.h"

#include "core/Cp949.h"

#include <QFile>

#include <cstring>

int g_LegacyUserFileVersion = 0;

namespace {

constexpr uint16_t kNullTag = 0x0000;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTagBit = 0x8000;
constexpr uint16_t kBigTag = 0x7FFF;
constexpr uint32_t kBigClassBit = 0x80000000u;

bool IsMark(const char* bytes) {
    return bytes[0] == 'U' && bytes[1] == 'D';
}

} // namespace

bool CLegacyArchive::Fail(const QString& why) {
    // Only the first reason is kept, since later reads on a failed archive fail as a consequence.
    // The result is always false so that callers can return it directly.
    if (!m_failed) {
        m_failed = true;
        m_error = why;
    }
    return false;
}

bool CLegacyArchive::ReadBlock(void* out, size_t size) {
    // Comparing size with what remains, instead of adding it to m_pos, cannot overflow. It needs
    // m_pos to stay within the bytes, which holds because m_pos moves only after this check.
    if (m_failed || size > Remaining()) {
        return Fail(QStringLiteral("read past the end at %1").arg(m_pos));
    }
    std::memcpy(out, m_bytes.constData() + m_pos, size);
    m_pos += size;
    return true;
}

bool CLegacyArchive::ReadU8(uint8_t& value) {
    return ReadBlock(&value, 1);
}

bool CLegacyArchive::ReadU16(uint16_t& value) {
    uint8_t b[2];
    if (!ReadBlock(b, 2)) {
        return false;
    }
    // Low byte first, whatever the host's byte order: 34 12 gives 0x1234.
    value = uint16_t(b[0] | (b[1] << 8));
    return true;
}

bool CLegacyArchive::ReadU32(uint32_t& value) {
    uint8_t b[4];
    if (!ReadBlock(b, 4)) {
        return false;
    }
    value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    return true;
}

bool CLegacyArchive::ReadCount(uint32_t& count) {
    uint16_t small = 0;
    if (!ReadU16(small)) {
        return false;
    }
    if (small != 0xFFFF) {
        count = small;
        return true;
    }
    return ReadU32(count);
}

bool CLegacyArchive::ReadString(QString& text) {
    bool wide = false;
    uint32_t length = 0;
    // The length grows in steps: one byte below 0xFF, else a word below 0xFFFE, else 32 bits. The
    // word 0xFFFE is no length but the wide-text marker, after which the steps start again. So FF
    // FE FF 03 announces three 16-bit characters, and six bytes of text follow.
    for (;;) {
        uint8_t byte = 0;
        if (!ReadU8(byte)) {
            return false;
        }
        if (byte < 0xFF) {
            length = byte;
            break;
        }
        uint16_t word = 0;
        if (!ReadU16(word)) {
            return false;
        }
        if (word == 0xFFFE) {
            if (wide) {
                return Fail(QStringLiteral("repeated wide-text marker"));
            }
            wide = true; // the real length follows in the same scheme
            continue;
        }
        if (word < 0xFFFF) {
            length = word;
            break;
        }
        if (!ReadU32(length)) {
            return false;
        }
        break;
    }
    // The doubling is done in 64 bits, because a length of 0x80000000 would wrap to 0 in 32 bits
    // and pass the check. The check also comes before the buffer is allocated, so a false length
    // cannot ask for a huge block.
    const uint64_t bytes = wide ? uint64_t(length) * 2 : uint64_t(length);
    if (bytes > Remaining()) {
        return Fail(QStringLiteral("text of %1 bytes past the end").arg(bytes));
    }
    QByteArray raw(qsizetype(bytes), '\0');
    ReadBlock(raw.data(), size_t(bytes));
    if (wide) {
        text.resize(qsizetype(length));
        for (uint32_t i = 0; i < length; ++i) {
            const auto lo = uint8_t(raw[qsizetype(2 * i)]);
            const auto hi = uint8_t(raw[qsizetype(2 * i + 1)]);
            text[qsizetype(i)] = QChar(char16_t(lo | (hi << 8)));
        }
        return true;
    }
    if (!Cp949ToUnicode(raw, &text)) {
        return Fail(QStringLiteral("text not in the code page"));
    }
    return true;
}

bool CUser::Serialize(CLegacyArchive& archive) {
    // The results of the single reads are ignored here: after a failure the later ones do nothing,
    // and the return value reports it. The order of the reads is the file's layout and must not
    // change.
    if (g_LegacyUserFileVersion == 11) {
        archive.ReadU32(nUserID);
    } else {
        uint16_t id = 0;
        archive.ReadU16(id);
        nUserID = id;
    }
    archive.ReadString(strName);
    archive.ReadString(strDepartment);
    archive.ReadString(strTitle);
    archive.ReadU32(nWord);
    archive.ReadU8(nFlags);
    // Each optional block has a presence byte in front, and zero means no data follows. A block
    // cut short leaves its slot filled but the archive failed, so the decoder drops the record.
    auto block = [&archive](auto& slot) {
        uint8_t present = 0;
        if (archive.ReadU8(present) && present != 0) {
            slot.emplace();
            archive.ReadBlock(slot->data(), slot->size());
        }
    };
    block(template1);
    block(template2);
    block(wiegand);
    return !archive.Failed();
}

LegacyFileProbe ProbeLegacyUserBytes(const QByteArray& bytes) {
    LegacyFileProbe probe;
    if (bytes.size() < 4) {
        return probe;
    }
    const char* data = bytes.constData();
    // The later position is tried first and needs 8 bytes, the leading word plus a whole mark. A
    // version byte of 0 counts as no user file, because callers test version for 0.
    if (bytes.size() >= 8 && IsMark(data + 4)) {
        probe.version = uint8_t(data[6]);
        probe.hasLeadingWord = true;
        std::memcpy(&probe.leadingWord, data, 4);
    } else if (IsMark(data)) {
        probe.version = uint8_t(data[2]);
    }
    return probe;
}

LegacyFileProbe ProbeLegacyUserFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return ProbeLegacyUserBytes(file.read(8));
}

bool DecodeLegacyUserList(const QByteArray& bytes, const LegacyFileProbe& probe,
                          std::vector<std::unique_ptr<CUser>>* list, QString* error) {
    // Cleared at once and filled only at the end, so a failed decode leaves the caller an empty
    // list, not a partial one.
    list->clear();
    // The mark is read where the probe found it.
    CLegacyArchive archive(bytes, probe.hasLeadingWord ? 4 : 0);
    char mark[4] = {};
    uint32_t count = 0;
    // Classes and users share one numbering from 1. In a file that starts with a user, the class
    // gets 1 and that user 2; the next user comes with tag 0x8001, and a tag of 2 refers back to
    // the first. The pointers stay valid while read grows, as only the unique_ptrs move, not the
    // users.
    std::vector<CUser*> objects; // registered objects by index - 1 (null for a class entry)
    bool classKnown = false;
    std::vector<std::unique_ptr<CUser>> read;
    if (probe.version == 0 || !archive.ReadBlock(mark, 4) || !IsMark(mark)) {
        archive.Fail(QStringLiteral("no user file mark"));
    } else {
        g_LegacyUserFileVersion = uint8_t(mark[2]);
        // Each element takes at least its two-byte tag.
        if (archive.ReadCount(count) && count > archive.Remaining() / 2) {
            archive.Fail(QStringLiteral("count %1 beyond the file").arg(count));
        } else if (count > kLegacyUserFileMaxElements) {
            archive.Fail(QStringLiteral("count %1 above the %2 elements a file may hold")
                             .arg(count)
                             .arg(kLegacyUserFileMaxElements));
        }
    }
    for (uint32_t k = 0; k < count && !archive.Failed(); ++k) {
        uint16_t tag = 0;
        if (!archive.ReadU16(tag)) {
            break;
        }
        uint32_t index = 0;
        bool isClass = false;
        bool newClass = false;
        // A null element keeps its place in the list but takes no index.
        if (tag == kNullTag) {
            read.push_back(nullptr);
            continue;
        }
        // This test and the one for kBigTag must come before the class bit test: 0xFFFF also has
        // that bit set, and 0x7FFF would otherwise pass as a plain reference.
        if (tag == kNewClassTag) {
            uint16_t schema = 0;
            uint16_t length = 0;
            char name[5] = {};
            if (!archive.ReadU16(schema) || !archive.ReadU16(length)) {
                break;
            }
            if (schema != 0 || length != 5 || !archive.ReadBlock(name, 5) ||
                std::memcmp(name, "CUser", 5) != 0 || classKnown) {
                archive.Fail(QStringLiteral("unknown class"));
                break;
            }
            classKnown = true;
            objects.push_back(nullptr); // the class takes an index
            isClass = true;
            newClass = true;
        } else if (tag == kBigTag) {
            uint32_t big = 0;
            if (!archive.ReadU32(big)) {
                break;
            }
            // The long form carries a 32-bit index, with the top bit doing the work that 0x8000
            // does in the short form.
            isClass = (big & kBigClassBit) != 0;
            index = big & ~kBigClassBit;
        } else if ((tag & kClassTagBit) != 0) {
            isClass = true;
            index = tag & ~kClassTagBit;
        } else {
            index = tag;
        }
        if (isClass) {
            // A new object of a registered class: only the class "CUser" is known.
            if (!newClass && (index == 0 || index > objects.size() || objects[index - 1] != nullptr)) {
                archive.Fail(QStringLiteral("unknown class tag %1").arg(index));
                break;
            }
            auto user = std::make_unique<CUser>();
            if (!user->Serialize(archive)) {
                break;
            }
            // Registered only after the whole record was read. Serialize registers no objects
            // itself, so the indexes still follow file order.
            objects.push_back(user.get());
            read.push_back(std::move(user));
            continue;
        }
        // A reference to an object read before: the element is that user again, who is in the list
        // already. Storing a user twice stores the same record, so the list keeps one entry; a copy
        // per reference would let two bytes of the file stand for a whole user in memory.
        if (index == 0 || index > objects.size() || objects[index - 1] == nullptr) {
            archive.Fail(QStringLiteral("bad reference %1").arg(index));
            break;
        }
    }
    // Each break above leaves the archive failed, so this one test covers them all. Bytes after
    // the last element are not examined.
    if (archive.Failed()) {
        if (error != nullptr) {
            *error = archive.Error();
        }
        return false;
    }
    *list = std::move(read);
    return true;
}
