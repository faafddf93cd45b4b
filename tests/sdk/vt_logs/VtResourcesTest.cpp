// The notice and the resource files of a virtual terminal, read back from the terminal's side.
#include "VtTerminalSide.h"

#include "vt/VtResources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace vtside;

namespace {

// Every test gets a Stick of its own, so no file left by one test can satisfy or spoil another.
struct VtResources : ::testing::Test {
    Stick stick;
    std::string folder;
    std::string source;

    void SetUp() override {
        // UseTestKey has to come second: TQ_InitSDK would put other keys in its place, and
        // ReadEncrypted would then decipher the notice with a key the SDK did not use.
        TQ_InitSDK();
        UseTestKey();
        folder = stick.Folder(5);
        // The source lies at the stick's root, outside folder, so tests can remove folder +
        // "/default" and still copy from it. Its content has a zero in the middle, which a copy
        // that treated it as text would stop at.
        source = stick.root() + "/picture.bin";
        WriteFile(source, {0x89, 'P', 'N', 'G', 0, 1, 2, 3});
    }

    std::string Vever(const char* name) const { return folder + "/default/Vever/" + name; }
};

TEST_F(VtResources, NoticeIsStoredEncryptedWithItsZeroByte) {
    // In UTF-8 the two Korean syllables take three bytes each, so text.size() is 6 + 1 + 6 = 13
    // and lengths here count bytes, not characters.
    const std::string text = "공지 notice";
    ASSERT_EQ(vt::VtFileWriteNotice(folder, text.c_str(), text.size()), TQ_OK);
    const Bytes stored = ReadEncrypted(folder + "/db/notice.db");
    // The zero byte is counted before rounding up to whole cipher blocks: 13 + 1 = 14, and (14 +
    // 15) / 16 = 1 block of 16 bytes.
    ASSERT_EQ(stored.size(), 16u * ((text.size() + 1 + 15) / 16));
    EXPECT_EQ(std::string(stored.begin(), stored.begin() + static_cast<long>(text.size())), text);
    EXPECT_EQ(stored[text.size()], 0);

    // 1023 is the longest length accepted: with the zero byte it fills 1024 bytes, exactly 64
    // blocks, so no padding follows.
    const std::string longest(1023, 'x');
    ASSERT_EQ(vt::VtFileWriteNotice(folder, longest.c_str(), longest.size()), TQ_OK);
    const Bytes full = ReadEncrypted(folder + "/db/notice.db");
    ASSERT_EQ(full.size(), 1024u);
    EXPECT_EQ(full[1022], 'x');
    EXPECT_EQ(full[1023], 0);

    // An empty notice is still a notice: its lone zero byte is padded to one block, which reads
    // back as 16 zeros.
    ASSERT_EQ(vt::VtFileWriteNotice(folder, "", 0), TQ_OK);
    EXPECT_EQ(ReadEncrypted(folder + "/db/notice.db"), Bytes(16, 0));
}

TEST_F(VtResources, NoticeTooLongIsRefusedAndTheOldOneKept) {
    ASSERT_EQ(vt::VtFileWriteNotice(folder, "old", 3), TQ_OK);
    // The enciphered bytes are kept as they lie on the stick, so the comparison at the end needs
    // no key and covers the whole file.
    const Bytes before = ReadFile(folder + "/db/notice.db");
    // One byte more than the longest notice: the text alone would fit 1024 bytes, but its zero
    // byte would not.
    const std::string tooLong(1024, 'y');
    EXPECT_EQ(vt::VtFileWriteNotice(folder, tooLong.c_str(), tooLong.size()), TQ_ERR_OUT_OF_RANGE);
    const std::string muchTooLong(2000, 'z');
    EXPECT_EQ(vt::VtFileWriteNotice(folder, muchTooLong.c_str(), muchTooLong.size()), TQ_ERR_OUT_OF_RANGE);
    // A null text is refused even with length 0, whereas an empty string with length 0 is stored.
    EXPECT_EQ(vt::VtFileWriteNotice(folder, nullptr, 0), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ReadFile(folder + "/db/notice.db"), before);
}

TEST_F(VtResources, NoticeWithoutItsFolderIsInvalid) {
    // Only db goes and the terminal's folder itself stays, so the error shows that the call does
    // not create db on its own.
    std::filesystem::remove_all(folder + "/db");
    EXPECT_EQ(vt::VtFileWriteNotice(folder, "x", 1), TQ_ERR_USBMEM_INVALID);
}

TEST_F(VtResources, FilesGoToTheTerminalsNamesWithTheirMarkers) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below may not capture anything; each one fixes
        // its index itself, and its auto parameters are deduced from this signature.
        int (*write)(const std::string&, const std::string&);
        const char* file;   // under the VT folder
        const char* marker; // in default/Vever, or nullptr
    };
    // Slide indexes start at 0 but file numbers at 1, in two digits: index 4 gives BG05.png and 31
    // gives BG32.png. The slide case with second argument 1 and index 4 succeeds, so that argument
    // does not limit the index. The lowest and highest accepted index of each kind is in the list.
    const std::vector<Case> cases = {
        {"background 0", [](auto& f, auto& s) { return vt::VtFileWriteBackground(f, 0, s.c_str()); },
         "default/Vever/LogoBG.png", "bg_changed"},
        {"background 1", [](auto& f, auto& s) { return vt::VtFileWriteBackground(f, 1, s.c_str()); },
         "default/Vever/GreenBG.png", "bg_changed"},
        {"slide 4 of 1", [](auto& f, auto& s) { return vt::VtFileWriteSlide(f, 1, 4, s.c_str()); },
         "default/Vever/BG05.png", nullptr},
        {"slide 31", [](auto& f, auto& s) { return vt::VtFileWriteSlide(f, 32, 31, s.c_str()); },
         "default/Vever/BG32.png", nullptr},
        {"slide 0", [](auto& f, auto& s) { return vt::VtFileWriteSlide(f, 32, 0, s.c_str()); },
         "default/Vever/BG01.png", nullptr},
        {"sound 0", [](auto& f, auto& s) { return vt::VtFileWriteSound(f, 0, s.c_str()); },
         "default/Vever/Start3.wav", "sound_changed"},
        {"sound 5", [](auto& f, auto& s) { return vt::VtFileWriteSound(f, 5, s.c_str()); },
         "default/Vever/Scan.wav", "sound_changed"},
        {"sound 6", [](auto& f, auto& s) { return vt::VtFileWriteSound(f, 6, s.c_str()); },
         "default/Vever/FingerOnly.wav", "sound_changed"},
        {"sound 14", [](auto& f, auto& s) { return vt::VtFileWriteSound(f, 14, s.c_str()); },
         "default/Vever/TnaF4.wav", "sound_changed"},
        {"language 0", [](auto& f, auto& s) { return vt::VtFileWriteLanguageFile(f, 0, s.c_str()); },
         "default/english.rc", nullptr},
        {"language 1", [](auto& f, auto& s) { return vt::VtFileWriteLanguageFile(f, 1, s.c_str()); },
         "default/korean.rc", nullptr},
        {"language 2", [](auto& f, auto& s) { return vt::VtFileWriteLanguageFile(f, 2, s.c_str()); },
         "default/custom.rc", nullptr},
    };
    const Bytes content = ReadFile(source);
    for (const Case& c : cases) {
        // Files of the previous case would be counted below, so each case starts from an empty
        // tree. Vever is made again because the writes expect their folder to exist.
        std::filesystem::remove_all(folder + "/default");
        std::filesystem::create_directories(folder + "/default/Vever");
        ASSERT_EQ(c.write(folder, source), TQ_OK) << c.name;
        EXPECT_EQ(ReadFile(folder + "/" + c.file), content) << c.name;
        // Exactly the file and its marker were written.
        size_t files = 0;
        // The walk also visits Vever itself, hence the test for regular files.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "/default"))
            files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.marker ? 2u : 1u) << c.name;
        if (c.marker) {
            EXPECT_TRUE(Exists(Vever(c.marker))) << c.name;
            // The marker carries no content; its presence is the whole message.
            EXPECT_EQ(std::filesystem::file_size(Vever(c.marker)), 0u) << c.name;
        }
    }
}

TEST_F(VtResources, MarkerIsTruncatedWhenItExists) {
    // The marker starts with three bytes, so size 0 afterwards proves that an existing marker is
    // emptied and not just left in place.
    WriteFile(Vever("bg_changed"), {1, 2, 3});
    ASSERT_EQ(vt::VtFileWriteBackground(folder, 0, source.c_str()), TQ_OK);
    EXPECT_EQ(std::filesystem::file_size(Vever("bg_changed")), 0u);
}

TEST_F(VtResources, BadIndexesSourcesAndFolders) {
    // The positive indexes refused here are each one past the last accepted: 2 for backgrounds, 32
    // for slides, 15 for sounds, 3 for languages.
    EXPECT_EQ(vt::VtFileWriteBackground(folder, 2, source.c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileWriteBackground(folder, -1, source.c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileWriteSlide(folder, 1, 32, source.c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileWriteSound(folder, 15, source.c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileWriteLanguageFile(folder, 3, source.c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileDeleteSound(folder, 15), TQ_ERR_OUT_OF_RANGE);
    // Sound index 1 is valid, so these three errors come from the source alone.
    EXPECT_EQ(vt::VtFileWriteSound(folder, 1, (stick.root() + "/missing.wav").c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(vt::VtFileWriteSound(folder, 1, nullptr), TQ_ERR_FILE_IO);
    // On Linux a folder can be opened for reading and fails only when read, so it takes another
    // path than a missing file.
    EXPECT_EQ(vt::VtFileWriteSound(folder, 1, stick.root().c_str()), TQ_ERR_FILE_IO); // a folder
    // Nothing was written and no marker told the terminal otherwise.
    EXPECT_FALSE(Exists(Vever("sound_changed")));
    EXPECT_FALSE(Exists(Vever("bg_changed")));

    // This comes last because the calls above need the folder. Index and source are good here,
    // which leaves the missing folder as the only cause of the error.
    std::filesystem::remove_all(folder + "/default");
    EXPECT_EQ(vt::VtFileWriteLanguageFile(folder, 0, source.c_str()), TQ_ERR_USBMEM_INVALID);
}

// The rule is a regular file whose name begins with BG: BGmusic.txt goes though it is no slide,
// while LogoBG.png and GreenBG.png stay because BG is not at their start.
TEST_F(VtResources, DeletingSlidesRemovesTheBgFilesOnly) {
    for (const char* name :
         {"BG01.png", "BG02.png", "BG32.png", "BGmusic.txt", "LogoBG.png", "GreenBG.png", "Start3.wav"})
        WriteFile(Vever(name), {1});
    // An empty folder could be removed as easily as a file, so its survival shows that folders are
    // skipped.
    std::filesystem::create_directories(Vever("BGfolder"));
    ASSERT_EQ(vt::VtFileDeleteSlides(folder), TQ_OK);
    for (const char* gone : {"BG01.png", "BG02.png", "BG32.png", "BGmusic.txt"})
        EXPECT_FALSE(Exists(Vever(gone))) << gone;
    for (const char* kept : {"LogoBG.png", "GreenBG.png", "Start3.wav", "BGfolder"})
        EXPECT_TRUE(Exists(Vever(kept))) << kept;
    EXPECT_TRUE(Exists(Vever("slide_deleted")));
}

TEST_F(VtResources, DeletingASoundMarksTheChangeEvenWhenItWasMissing) {
    WriteFile(Vever("TnaF1.wav"), {1});
    // Index 11 stands for TnaF1.wav, the name written just above.
    ASSERT_EQ(vt::VtFileDeleteSound(folder, 11), TQ_OK);
    EXPECT_FALSE(Exists(Vever("TnaF1.wav")));
    EXPECT_TRUE(Exists(Vever("sound_changed")));
    // Without this the marker of the first call would still be there and the last check would
    // prove nothing about the second.
    std::filesystem::remove(Vever("sound_changed"));
    ASSERT_EQ(vt::VtFileDeleteSound(folder, 11), TQ_OK);
    EXPECT_TRUE(Exists(Vever("sound_changed")));
}

} // namespace
