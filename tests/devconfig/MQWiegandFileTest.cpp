// Wiegand files of the reader's Wiegand tab: what is saved loads back, old and foreign files, and
// files that are short, unsound or cannot be written.
#include "devconfig/MQWiegandFile.h"

#include "core/wiegand/WiegandFormatData.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstring>

namespace {

// A custom 40-bit format: ID fields 0 (bits 1-8) and 9 (bits 27-34), eight fixed-value fields between
// them, even parity at bit 0 and odd parity at bit 39.
WiegandSettings MQWiegandCustomRecord() {
    WiegandSettings s{};
    int32_t* w = s.words;
    w[0] = 3;
    w[1] = 40;
    w[2] = 10;
    w[3] = 0x201;
    const int starts[10] = {1, 9, 13, 15, 17, 19, 21, 23, 25, 27};
    const int lengths[10] = {8, 4, 2, 2, 2, 2, 2, 2, 2, 8};
    for (int j = 0; j < 10; ++j) {
        w[4 + 2 * j] = starts[j];
        w[5 + 2 * j] = lengths[j];
    }
    w[28] = 2;
    w[29] = 0;
    w[30] = 0;
    w[31] = 0x000FFFFE;
    w[32] = 0;
    w[33] = 39;
    w[34] = 1;
    w[35] = static_cast<int32_t>(0xFFF00000u);
    w[36] = 0x7F;
    w[61 + 1] = 5; // field 1 fixed at 5
    w[73 + 1] = 1;
    w[61 + 4] = 3; // field 4 fixed at 3
    w[73 + 4] = 1;
    w[61 + 5] = 2; // a value without its flag is not a fixed value
    w[85] = 1;     // Wiegand input on
    w[86] = 3;
    w[87] = 1; // ABA Track II, 8 digits
    w[88] = 8;
    w[89] = 60;
    w[90] = 1800;
    w[91] = 1;
    w[92] = 123456;
    w[93] = 1;
    return s;
}

class MQWiegandFileTest : public ::testing::Test {
  protected:
    QString Path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    std::FILE* Open(const QString& path, const char* mode) {
        return std::fopen(path.toLocal8Bit().constData(), mode);
    }
    QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void WriteBytes(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    bool Load(const QString& path, WiegandSettings& s) {
        std::FILE* f = Open(path, "rb");
        const bool ok = LoadWiegandFile(f, s);
        std::fclose(f);
        return ok;
    }
    QTemporaryDir m_dir;
};

TEST_F(MQWiegandFileTest, SavedFileLoadsBackEveryField) {
    const WiegandSettings saved = MQWiegandCustomRecord();
    const QString path = Path("custom.qwc");
    std::FILE* f = Open(path, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SaveWiegandFile(f, saved), 208u);
    ASSERT_EQ(std::fclose(f), 0);
    const QByteArray bytes = Bytes(path);
    ASSERT_EQ(bytes.size(), 212);
    EXPECT_EQ(bytes.left(8), QByteArray::fromHex("200000001f1f1f1f"));
    EXPECT_EQ(bytes.mid(4 + 189, 2), QByteArray::fromHex("0102")); // ID-field mask above 0xFF
    EXPECT_EQ(bytes.right(8), QByteArray::fromHex("0100000008000000"));

    // Loaded into a record whose input is off: everything but the input comes from the file.
    WiegandSettings loaded{};
    loaded.words[85] = 0;
    loaded.words[86] = 2;
    loaded.words[61 + 5] = 2;
    ASSERT_TRUE(Load(path, loaded));
    WiegandSettings expected = saved;
    expected.words[85] = 0;
    EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof expected), 0);
    for (int i = 0; i < 94; ++i) {
        EXPECT_EQ(loaded.words[i], expected.words[i]) << "word " << i;
    }
}

TEST_F(MQWiegandFileTest, StandardFormatWithoutAbaAndTheOldVersion) {
    WiegandSettings s{};
    s.words[0] = 1;
    s.words[1] = 26;
    s.words[61] = 12; // facility code
    s.words[73] = 1;
    s.words[89] = 50;
    s.words[90] = 2000;
    const QString path = Path("std.qwc");
    std::FILE* f = Open(path, "wb");
    ASSERT_EQ(SaveWiegandFile(f, s), 208u);
    std::fclose(f);

    WiegandSettings loaded{};
    loaded.words[86] = 3;
    loaded.words[88] = 9;
    ASSERT_TRUE(Load(path, loaded));
    EXPECT_EQ(loaded.words[0], 1);
    EXPECT_EQ(loaded.words[61], 12);
    EXPECT_EQ(loaded.words[73], 1);
    EXPECT_EQ(loaded.words[86], 2); // no ABA: Wiegand output
    EXPECT_EQ(loaded.words[87], 0);
    EXPECT_EQ(loaded.words[88], 0);

    // Version 17: the word and the image only; read with the ABA flag 0.
    QByteArray old = Bytes(path).left(204);
    old[0] = 17;
    const QString oldPath = Path("old.qwc");
    WriteBytes(oldPath, old);
    WiegandSettings fromOld{};
    fromOld.words[86] = 3;
    fromOld.words[87] = 1;
    ASSERT_TRUE(Load(oldPath, fromOld));
    EXPECT_EQ(fromOld.words[87], 0);
    EXPECT_EQ(fromOld.words[86], 2);
    EXPECT_EQ(fromOld.words[61], 12);
}

TEST_F(MQWiegandFileTest, ShortUnsoundAndOversizedFilesAreRefusedAndChangeNothing) {
    const WiegandSettings saved = MQWiegandCustomRecord();
    const QString path = Path("good.qwc");
    std::FILE* f = Open(path, "wb");
    ASSERT_EQ(SaveWiegandFile(f, saved), 208u);
    std::fclose(f);
    const QByteArray good = Bytes(path);

    QByteArray marked13 = good;
    marked13[4 + 10] = 13; // field count past 12 in a marked image
    QByteArray unmarked13 = marked13;
    unmarked13.replace(4, 4, QByteArray(4, '\0'));
    QByteArray unmarkedPastEnd = good;
    unmarkedPastEnd.replace(4, 4, QByteArray(4, '\0'));
    unmarkedPastEnd[4 + 12 + 8 * 9] = 60; // field 9 from bit 60, 8 bits long
    QByteArray unmarkedParity = good;
    unmarkedParity.replace(4, 4, QByteArray(4, '\0'));
    unmarkedParity[4 + 108] = 9;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"version only", good.left(4)},
        {"image cut", good.left(150)},
        {"aba cut", good.left(208)},
        {"marked, 13 fields", marked13},
        {"unmarked, 13 fields", unmarked13},
        {"unmarked, bits past 64", unmarkedPastEnd},
        {"unmarked, 9 parity entries", unmarkedParity},
    };
    for (const auto& c : cases) {
        const QString bad = Path("bad.qwc");
        WriteBytes(bad, c.bytes);
        WiegandSettings s{};
        s.words[0] = 1;
        s.words[1] = 26;
        s.words[86] = 2;
        const WiegandSettings before = s;
        EXPECT_FALSE(Load(bad, s)) << c.name;
        EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0) << c.name;
    }
    // An unmarked image that fits is read as it stands.
    QByteArray unmarked = good;
    unmarked.replace(4, 4, QByteArray(4, '\0'));
    WriteBytes(Path("unmarked.qwc"), unmarked);
    WiegandSettings s{};
    s.words[93] = 1;
    ASSERT_TRUE(Load(Path("unmarked.qwc"), s));
    EXPECT_EQ(s.words[2], 10);
    EXPECT_EQ(s.words[93], 1); // option flags count only in a marked image
}

TEST_F(MQWiegandFileTest, AFileThatCannotBeWrittenGivesZero) {
    const QString path = Path("ro.qwc");
    WriteBytes(path, QByteArray());
    std::FILE* f = Open(path, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(SaveWiegandFile(f, MQWiegandCustomRecord()), 0u);
    std::fclose(f);
    EXPECT_EQ(SaveWiegandFile(nullptr, MQWiegandCustomRecord()), 0u);
}

TEST(MQWiegandByteForm, PassThroughAndCustomForms) {
    WiegandSettings pass{};
    pass.words[0] = 2;
    pass.words[1] = 34;
    pass.words[2] = 2;
    pass.words[3] = 1;
    pass.words[4] = 16;
    pass.words[5] = 17;
    pass.words[6] = 16;
    EXPECT_EQ(BuildDeviceByteForm(pass), (std::vector<uint8_t>{34, 2, 1, 16, 17, 16, 0}));

    WiegandSettings custom{};
    custom.words[0] = 3;
    custom.words[1] = 26;
    custom.words[2] = 1;
    custom.words[3] = 0; // no ID field: no mask bytes
    custom.words[4] = 1;
    custom.words[5] = 24;
    custom.words[28] = 1;
    custom.words[29] = 25;
    custom.words[30] = 1;
    custom.words[31] = 0x01020304;
    custom.words[32] = 0x0A0B0C0D;
    EXPECT_EQ(BuildDeviceByteForm(custom),
              (std::vector<uint8_t>{26, 1, 1, 24, 1, 1, 25, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
    custom.words[3] = 0x101;
    const std::vector<uint8_t> withMask = BuildDeviceByteForm(custom);
    EXPECT_EQ(std::vector<uint8_t>(withMask.end() - 2, withMask.end()), (std::vector<uint8_t>{0x01, 0x01}));
    WiegandSettings standard{};
    standard.words[0] = 1;
    EXPECT_TRUE(BuildDeviceByteForm(standard).empty());
}

} // namespace
