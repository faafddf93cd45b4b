/*
 * Builds legacy user files in memory and checks what the decoder makes of them. FileBytes appends
 * the fields in file order, and Decode probes the finished bytes for version and leading word
 * before handing that result to the decoder with the same bytes. The tests go from well-formed
 * lists of versions 9 to 11, through null elements, back references and wide text, to the cap on
 * elements and damaged files. A refused file must leave the caller's list empty.
 */
#include "users/LegacyUserFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A user file built byte by byte from the layout.
class FileBytes {
  public:
    FileBytes& U8(uint8_t v) {
        m_bytes.append(char(v));
        return *this;
    }
    // Low byte first: 0x8001 is appended as 01 80. U32 builds on this and writes its low half
    // first.
    FileBytes& U16(uint16_t v) { return U8(uint8_t(v)).U8(uint8_t(v >> 8)); }
    FileBytes& U32(uint32_t v) { return U16(uint16_t(v)).U16(uint16_t(v >> 16)); }
    FileBytes& Raw(const QByteArray& bytes) {
        m_bytes.append(bytes);
        return *this;
    }
    // The length goes into a single byte, so this suits short texts only. A length byte of 0xFF
    // announces a longer form, which the tests that need it write by hand.
    FileBytes& Text(const char* text) {
        const QByteArray bytes(text);
        return U8(uint8_t(bytes.size())).Raw(bytes);
    }
    FileBytes& Mark(int version) { return Raw("UD").U16(uint16_t(version)); }
    // Introduces a class by name: the tag 0xFFFF, a zero word, the name's length and the name. The
    // class takes number 1 and the object after it number 2, which is why later elements use
    // 0x8001 for another object of the class and plain 2 for that first object.
    FileBytes& NewClass() { return U16(0xFFFF).U16(0).U16(5).Raw("CUser"); }
    // One user's data; template byte t fills present templates.
    FileBytes& User(uint32_t id, bool wideId, const char* name, const char* department, bool t1, bool t2,
                    uint8_t flags = 0) {
        // A narrow ID is cut to its low 16 bits, so callers must pass at most 65535 unless wideId
        // is set.
        wideId ? U32(id) : U16(uint16_t(id));
        Text(name).Text(department).Text("").U32(0xDEADBEEF).U8(flags);
        // The three blocks come in fixed order and an absent one still takes its flag byte. A user
        // with one template therefore has 1 + 384 + 1 + 1 = 387 bytes of blocks.
        Block(t1, 384, 0x11).Block(t2, 384, 0x22).Block(false, 8, 0);
        return *this;
    }
    FileBytes& Block(bool present, int size, char fill) {
        U8(present ? 1 : 0);
        if (present) {
            Raw(QByteArray(size, fill));
        }
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

  private:
    QByteArray m_bytes;
};

// Drops the error text; a test that wants to print it calls the decoder itself.
bool Decode(const QByteArray& bytes, std::vector<std::unique_ptr<CUser>>* list) {
    QString error;
    return DecodeLegacyUserList(bytes, ProbeLegacyUserBytes(bytes), list, &error);
}

TEST(LegacyUserFile, ReadsVersionsNineTenAndEleven) {
    // The IDs probe the width of the field: 513 is 0x0201 and would change if its bytes were
    // swapped, 65535 is the largest 2-byte ID, and 3000000000 fits only an unsigned 32-bit one.
    struct Case {
        int version;
        bool leadingWord;
        bool wideId;
        uint32_t id;
    } cases[] = {{9, false, false, 513}, {10, true, false, 65535}, {11, true, true, 3000000000u}};
    for (const Case& c : cases) {
        FileBytes file;
        if (c.leadingWord) {
            file.U32(0x01020304);
        }
        file.Mark(c.version).U16(2).NewClass().User(c.id, c.wideId, "Kim", "Sales", false, true, 1);
        // The second user refers to the class already introduced, so no class name is repeated
        // before its data.
        file.U16(0x8001).User(7, c.wideId, "Lee", "", true, false);
        const LegacyFileProbe probe = ProbeLegacyUserBytes(file.bytes());
        EXPECT_EQ(probe.version, c.version);
        EXPECT_EQ(probe.hasLeadingWord, c.leadingWord);
        std::vector<std::unique_ptr<CUser>> list;
        ASSERT_TRUE(Decode(file.bytes(), &list)) << c.version;
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->nUserID, c.id);
        EXPECT_EQ(list[0]->strName, "Kim");
        EXPECT_EQ(list[0]->strDepartment, "Sales");
        EXPECT_FALSE(list[0]->template1.has_value());
        ASSERT_TRUE(list[0]->template2.has_value());
        // The last byte of the block is checked, so a template copied short would show.
        EXPECT_EQ((*list[0]->template2)[383], 0x22);
        EXPECT_EQ(list[0]->nFlags, 1);
        EXPECT_EQ(list[1]->nUserID, 7u);
        EXPECT_TRUE(list[1]->template1.has_value());
    }
}

TEST(LegacyUserFile, LeadingWordBeforeAnOldVersionIsReadWhereTheMarkIs) {
    // The mark sits after a leading word although the version is below 10.
    FileBytes file;
    file.U32(0).Mark(9).U16(1).NewClass().User(5, false, "A", "", false, false);
    std::vector<std::unique_ptr<CUser>> list;
    ASSERT_TRUE(Decode(file.bytes(), &list));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->nUserID, 5u);
}

TEST(LegacyUserFile, NullElementBackReferenceAndWideText) {
    FileBytes file;
    file.Mark(9).U16(3).U16(0).NewClass();
    // 0xFF and 0xFFFE announce 16-bit text, and a new length byte follows. It counts characters,
    // not bytes: 2 stands for the four bytes after it.
    file.U16(9).U8(0xFF).U16(0xFFFE).U8(2).U16(0xD55C).U16(0xAE00); // "한글" as 16-bit characters
    file.Text("").Text("").U32(0).U8(0).Block(false, 384, 0).Block(false, 384, 0).Block(true, 8, 0x5A);
    file.U16(2); // the object registered second (the class is first)
    std::vector<std::unique_ptr<CUser>> list;
    ASSERT_TRUE(Decode(file.bytes(), &list));
    ASSERT_EQ(list.size(), 2u); // the reference names the user of entry 1 again: no second entry
    // A null element keeps its place as an empty entry, so code walking the list has to expect
    // null pointers.
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(list[1]->nUserID, 9u);
    EXPECT_EQ(list[1]->strName, QStringLiteral("한글"));
    ASSERT_TRUE(list[1]->wiegand.has_value());
    EXPECT_EQ((*list[1]->wiegand)[7], 0x5A);
}

// A file of 2 KB whose 999 references to one user used to become 1000 copies of ~850 bytes each
// (a few MB of such a file gave millions of users and ended the program for want of memory).
QByteArray ReferenceFlood() {
    FileBytes file;
    file.Mark(9).U16(1000).NewClass().User(1, false, "A", "B", false, false);
    // Starts at 1 because the user written above is the first of the 1000 elements. The file comes
    // to 32 bytes for mark, count, class and user, plus 999 references of 2 bytes: 2030 in all.
    for (int i = 1; i < 1000; ++i) {
        file.U16(2);
    }
    return file.bytes();
}

TEST(LegacyUserFile, WhatAFileMayExpandToIsCapped) {
    const QByteArray flood = ReferenceFlood();
    ASSERT_LT(flood.size(), 2100);
    std::vector<std::unique_ptr<CUser>> list;
    ASSERT_TRUE(Decode(flood, &list));
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front()->nUserID, 1u);

    // As many elements as 2-byte user IDs exist, and not one more.
    for (const uint32_t elements : {kLegacyUserFileMaxElements, kLegacyUserFileMaxElements + 1}) {
        FileBytes file;
        // A 16-bit count of 0xFFFF means that the real count follows in 32 bits.
        file.Mark(9).U16(0xFFFF).U32(elements);
        // Each null element is a zero tag of 2 bytes, so the bytes match the count in both rounds
        // and only the cap can refuse the larger one.
        file.Raw(QByteArray(qsizetype(elements) * 2, '\0')); // null elements
        QString error;
        const QByteArray bytes = file.bytes();
        const bool decoded = DecodeLegacyUserList(bytes, ProbeLegacyUserBytes(bytes), &list, &error);
        EXPECT_EQ(decoded, elements == kLegacyUserFileMaxElements) << elements << " " << error.toStdString();
        // The list still holds the entries of the first round when the second starts, so a refusal
        // must also clear what the caller passed in.
        EXPECT_EQ(list.size(), decoded ? size_t(elements) : 0u);
    }
}

TEST(LegacyUserFile, RefusesWhatDoesNotDecode) {
    // With its last 10 bytes cut off, this file loses the two closing block flags and the final 8
    // bytes of the first template, so the data ends inside a block.
    const QByteArray good =
        FileBytes().Mark(9).U16(1).NewClass().User(1, false, "A", "B", true, false).bytes();
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", good.left(good.size() - 10)},
        {"count beyond the file", FileBytes().Mark(9).U16(0xFFFF).U32(0x7FFFFFFF).bytes()},
        {"count larger than the elements",
         FileBytes().Mark(9).U16(2).NewClass().User(1, false, "A", "", false, false).bytes()},
        {"unknown class", FileBytes().Mark(9).U16(1).U16(0xFFFF).U16(0).U16(5).Raw("CCard").bytes()},
        {"class tag never registered",
         FileBytes().Mark(9).U16(1).U16(0x8003).User(1, false, "A", "", false, false).bytes()},
        {"reference to nothing", FileBytes().Mark(9).U16(1).U16(4).bytes()},
        {"string past the end",
         FileBytes().Mark(9).U16(1).NewClass().U16(1).U8(0xFF).U16(5000).Raw("abc").bytes()},
        {"no mark", QByteArray("XXXXXXXXXXXX")},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<CUser>> list;
        EXPECT_FALSE(Decode(c.bytes, &list)) << c.name;
        // Some cases fail only after a whole user has been read, such as a count of 2 with one
        // user present. That user must not be handed out either.
        EXPECT_TRUE(list.empty()) << c.name;
    }
}

} // namespace
