// Notices, pictures, slides, sounds, language files and the agreement article against the simulated
// terminal, on a plain and on an encrypted handle.
#include "ConfigTestSupport.h"

#include "terminal/TerminalConfigCommands.h"

using namespace portavia::test;
using portavia::sim::FileStore;

namespace {

using FilesSim = TerminalSimFixture;

// Uses the highest index each kind of file allows: background 1, slide 31, sound 14 and language
// 2. The next index up is refused in the range test below. Contents are compared whole, so a byte
// lost or added between packets fails on either handle.
TEST_P(FilesSim, FilesArriveByteForByteUnderTheirIndex) {
    const Bytes picture = pattern(9000, 1); // three packets plain, five encrypted
    const Bytes slide = pattern(300, 2);
    const Bytes wav = pattern(5000, 3);
    const Bytes language = pattern(777, 4);
    const Bytes agreement = pattern(12, 5);
    ASSERT_EQ(TQ_SetBackground(h, 1, writeFile("bg.png", picture).c_str()), TQ_OK);
    ASSERT_EQ(TQ_SetSlideShow(h, 32, 31, writeFile("slide.png", slide).c_str()), TQ_OK);
    ASSERT_EQ(TQ_SetSound(h, 14, writeFile("s.wav", wav).c_str()), TQ_OK);
    ASSERT_EQ(TQ_SetLanguageFile(h, 2, writeFile("custom.rc", language).c_str()), TQ_OK);
    ASSERT_EQ(TQ_SendAgreementArticle(h, writeFile("agree.dat", agreement).c_str()), TQ_OK);
    const FileStore files = state<FileStore>();
    EXPECT_EQ(files.backgrounds[1], picture);
    // The other background is still unset, so the picture went to its own index only.
    EXPECT_FALSE(files.backgrounds[0]);
    EXPECT_EQ(files.slideCount, 32u);
    EXPECT_EQ(files.slides.at(31), slide);
    EXPECT_EQ(files.sounds[14], wav);
    EXPECT_EQ(files.languages[2], language);
    EXPECT_EQ(files.agreement, agreement);
    // The slide show names the count in word 1 and the size in word 2.
    const auto slides = framesOf(66);
    ASSERT_FALSE(slides.empty());
    EXPECT_EQ(slides[0].header.param, 31);
    EXPECT_EQ(slides[0].header.word1, 32u);
    EXPECT_EQ(slides[0].header.word2, 300u);

    // Deleting a sound takes an index, while deleting the slide show removes all slides at once.
    ASSERT_EQ(TQ_DeleteSound(h, 14), TQ_OK);
    EXPECT_FALSE(state<FileStore>().sounds[14]);
    ASSERT_EQ(TQ_DeleteSlideShow(h), TQ_OK);
    EXPECT_TRUE(state<FileStore>().slides.empty());
}

// An empty background is a valid file, unlike an empty agreement article. The data packet is still
// sent, with count 1 and length 0, to complete the transfer.
TEST_P(FilesSim, EmptyBackgroundIsAnnouncedWithSize0AndSentAsOneEmptyPacket) {
    ASSERT_EQ(TQ_SetBackground(h, 0, writeFile("empty.png", {}).c_str()), TQ_OK);
    const auto frames = framesOf(65);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].header.word1, 0u);
    EXPECT_EQ(frames[1].header.count, 1);
    EXPECT_EQ(frames[1].header.length, 0u);
    // Set but empty, which is not the same as a background that was never sent.
    EXPECT_EQ(state<FileStore>().backgrounds[0], Bytes{});
}

// Allowed are backgrounds 0 to 1, slide counts 1 to 32, slide indexes 0 to 31, sounds 0 to 14 and
// languages 0 to 2. The cases sit just outside these ranges.
TEST_P(FilesSim, IndexesAndCountsOutOfRangeSendNothing) {
    const std::string path = writeFile("f", pattern(10));
    struct Case {
        const char* name;
        int rc;
    };
    // The calls run while this table is built; the loop only compares their results.
    const Case cases[] = {
        {"background 2", TQ_SetBackground(h, 2, path.c_str())},
        {"background -1", TQ_SetBackground(h, -1, path.c_str())},
        {"slides 33", TQ_SetSlideShow(h, 33, 0, path.c_str())},
        {"slides 0", TQ_SetSlideShow(h, 0, 0, path.c_str())},
        {"slide index 32", TQ_SetSlideShow(h, 32, 32, path.c_str())},
        {"sound 15", TQ_SetSound(h, 15, path.c_str())},
        {"delete sound 15", TQ_DeleteSound(h, 15)},
        {"language 3", TQ_SetLanguageFile(h, 3, path.c_str())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, TQ_ERR_OUT_OF_RANGE) << c.name;
    }
    // Checked before the file is opened.
    EXPECT_EQ(TQ_SetSound(h, 15, (folder / "missing.wav").c_str()), TQ_ERR_OUT_OF_RANGE);
    // Covers the whole test: none of the refused calls put a frame on the line.
    EXPECT_TRUE(sim.frames().empty());
}

TEST_P(FilesSim, UnreadableAndEmptyFilesGiveFileErrors) {
    const std::string missing = (folder / "missing").string();
    EXPECT_EQ(TQ_SetBackground(h, 0, missing.c_str()), TQ_ERR_FILE_IO);
    EXPECT_EQ(TQ_SetSound(h, 0, folder.c_str()), TQ_ERR_FILE_IO); // a folder is not a file
    // A null path is reported as a file error, not as an argument out of range.
    EXPECT_EQ(TQ_SetLanguageFile(h, 0, nullptr), TQ_ERR_FILE_IO);
    EXPECT_EQ(TQ_SendAgreementArticle(h, writeFile("empty.dat", {}).c_str()), TQ_ERR_FILE_IO);
    EXPECT_TRUE(sim.frames().empty());
}

TEST_P(FilesSim, NoticeGoesAsUtf8WithoutTerminatingZero) {
    const std::string text = "공지: 점검 중"; // Korean text, UTF-8
    ASSERT_EQ(TQ_SendNotice(h, text.c_str()), TQ_OK);
    EXPECT_EQ(state<FileStore>().notice, Bytes(text.begin(), text.end()));
    // Word 1 counts bytes, not characters: this text has 8 characters and 18 bytes.
    EXPECT_EQ(framesOf(64)[0].header.word1, text.size());

    ASSERT_EQ(TQ_SendNoticeUTF8(h, "plain"), TQ_OK);
    EXPECT_EQ(state<FileStore>().notice, bytes({'p', 'l', 'a', 'i', 'n'}));

    // 1024 bytes go whole; one more byte or a broken sequence is refused and nothing is sent.
    const std::string full(1024, 'n');
    ASSERT_EQ(TQ_SendNotice(h, full.c_str()), TQ_OK);
    EXPECT_EQ(state<FileStore>().notice->size(), 1024u);
    // Forgets the frames of the accepted notices, so the check below sees only the refused ones.
    sim.clearFrames();
    EXPECT_EQ(TQ_SendNotice(h, (full + "x").c_str()), TQ_ERR_OUT_OF_RANGE);
    // 342 bytes are well below the limit. The refusal is for the sequence: 0xEA starts a
    // three-byte character and no continuation byte follows.
    EXPECT_EQ(TQ_SendNotice(h, std::string(342, '\xEA').c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(sim.frames().empty());
    // The terminal still has the last accepted notice.
    EXPECT_EQ(state<FileStore>().notice->size(), 1024u);
}

TEST_P(FilesSim, TerminalRefusalIsReported) {
    portavia::sim::Faults faults;
    // The simulator answers command 67, the sound command, with this code, and the SDK has to turn
    // it into its own status.
    faults.replyCodeFor[67] = 103; // disk full
    sim.setFaults(faults);
    EXPECT_EQ(TQ_SetSound(h, 0, writeFile("s.wav", pattern(10)).c_str()), TQ_ERR_DISK_FULL);
}

// Runs each test twice, on a plain handle (0) and on an encrypted one (1).
INSTANTIATE_TEST_SUITE_P(Handles, FilesSim, ::testing::Values(0, 1), PlainOrEncrypted);

} // namespace
