// The reader's Wiegand tab against the module simulator: what a read puts into the record and the
// controls, a failed format read (Abort/Retry/Ignore with 2119) keeping this reader's own values,
// apply with its calls and box, the wizard's Finish and Cancel, defaults, and Wiegand files.
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/MQWiegand.h"

#include <QDir>
#include <QTemporaryDir>

using namespace devconfigtest;
using portavia::sim::SimIoState;

namespace {

// These codes are compared with the requests the simulator logs and are used as keys when a test
// refuses a command, so they must match what the tab sends.
constexpr uint8_t kWgSave = 2;
constexpr uint8_t kWgSetFormat = 192;
constexpr uint8_t kWgGetFormat = 193;
constexpr uint8_t kWgSetAltValue = 196;
constexpr uint8_t kWgGetIo = 199;

// A custom 34-bit format: field 0 (bits 1-8) and field 2 (bits 25-32) fixed-value fields, field 1
// (bits 9-24) the ID; even parity at bit 0, odd at bit 33.
ReaderWiegandSettings MQCustomRecord() {
    // Words not set here keep their defaults. The read-back tests reset the tab's record to the
    // same defaults first, so a custom value found afterwards must have come from the read or the
    // file.
    ReaderWiegandSettings r = CMQReaderConfig().wiegand;
    r.words[0] = 3;
    r.words[1] = 34;
    r.words[2] = 3;      // fields
    r.words[3] = 1 << 1; // field 1 is the ID
    // Start bit and length: 1 + 8 ends at bit 8, 9 + 16 at bit 24 and 25 + 8 at bit 32. The fields
    // meet without gaps and leave bits 0 and 33 for the parity.
    const int pairs[3][2] = {{1, 8}, {9, 16}, {25, 8}};
    for (int j = 0; j < 3; ++j) {
        r.words[4 + 2 * j] = pairs[j][0];
        r.words[5 + 2 * j] = pairs[j][1];
    }
    r.words[28] = 2; // parity entries
    r.words[29] = 0;
    r.words[30] = 0;
    // 0x0001FFFE has bits 1 to 16 set, the half of the data that the parity at bit 0 covers.
    r.words[31] = 0x0001FFFE;
    r.words[33] = 33;
    r.words[34] = 1;
    // An entry takes four words and its mask two, low word first. 0xFFFE0000 gives bits 17 to 31
    // and the 1 in word 36 gives bit 32, so the parity at bit 33 covers bits 17 to 32.
    r.words[35] = static_cast<int32_t>(0xFFFE0000u);
    r.words[36] = 1;
    // Fixed values start at word 61 and their switches at word 73, both indexed by field, so field
    // 2 uses words 63 and 75. Field 1 has no switch set because it carries the ID.
    r.words[61] = 12;
    r.words[73] = 1; // field 0 fixed at 12
    r.words[63] = 77;
    r.words[75] = 1; // field 2 fixed at 77
    r.words[85] = 1;
    r.words[86] = 3;
    r.words[87] = 1;
    r.words[88] = 8; // ABA Track II with 8 digits
    // Width 40 and interval 1500 differ from the defaults of 50 and 2000, so a value that was
    // really written can be told from a default.
    r.words[89] = 40;
    r.words[90] = 1500;
    r.words[91] = 1;
    r.words[92] = 4321;
    r.words[93] = 1;
    return r;
}

class MQWiegandTabTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(MQWiegandTabTest, AStandardFormatReadsIntoTheRecordAndTheControls) {
    auto a = AddLine(GetParam(), 3);
    a.io->With(3, [](SimIoState& s) {
        s.altValues[0] = 12;
        // The input sits from bit 16 up and the output mode in the low byte. The tab turns the 34
        // into a plain 1 in word 85.
        s.ioWord = 34 << 16 | 2; // Wiegand input on, Wiegand output
    });
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    const MQWiegandControls c = tab.Controls();
    EXPECT_EQ(c.formatName, QStringLiteral("26 비트 표준"));
    EXPECT_EQ(c.facilityCode, QStringLiteral("12"));
    EXPECT_EQ(c.idBits, 16);
    EXPECT_EQ(c.totalBits, 26);
    EXPECT_EQ(c.bitMap, QStringLiteral("EAAA AAAA  AIII IIII  IIII IIII  IO"));
    EXPECT_TRUE(c.fields.isEmpty()) << "the field list is empty and disabled";
    EXPECT_EQ(c.failId, QStringLiteral("사용 안함"));
    EXPECT_EQ(c.aba, QStringLiteral("사용 안함"));
    EXPECT_EQ(c.pulseWidth, 50);
    EXPECT_EQ(c.pulseInterval, 2000);
    const CMQReaderConfig* element = g_MQReaderConfigCache.FindById(3);
    // The second Refresh below depends on this mark: with it set the tab answers from the cache.
    EXPECT_EQ(element->bWiegandLoaded, 1);
    EXPECT_EQ(element->wiegand.words[85], 1) << "the input as on/off";
    // Shown again: read from the cache, nothing sent.
    a.sim->ClearRequests();
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_TRUE(a.sim->Requests().empty());
}

TEST_P(MQWiegandTabTest, ApplyWritesTheFormatFixedValuesInputOutputAndOptionsThenSaves) {
    auto a = AddLine(GetParam(), 4);
    a.io->With(4, [](SimIoState& s) { s.altValues[1] = 5; }); // a stale value on the ID field
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    tab.Record() = MQCustomRecord();
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(MQCount(*a.sim, kWgSetFormat), 1);
    // The save has to follow the set commands, so its place at the end is checked and not just its
    // presence.
    EXPECT_EQ(MQCommands(*a.sim).back(), kWgSave);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("쓰기 성공"));
    a.io->With(4, [](SimIoState& s) {
        EXPECT_EQ(s.wiegandType, 3);
        EXPECT_EQ(s.pulseWidth, 40);
        EXPECT_EQ(s.pulseInterval, 1500);
        EXPECT_EQ(s.altValues.at(0), 12);
        EXPECT_EQ(s.altValues.count(1), 0u) << "a field without a fixed value is cleared";
        EXPECT_EQ(s.altValues.at(2), 77);
        // Index 255 holds the fail ID, apart from the field indexes 0 to 2.
        EXPECT_EQ(s.altValues.at(255), 4321);
        EXPECT_EQ(s.ioWord, 34 << 16 | 8 << 8 | 3) << "input 34, ABA output with 8 digits";
        EXPECT_EQ(s.options, 3) << "fail ID and parity inversion";
    });

    // Read back on a fresh read: every value comes home, the custom pattern with its letters.
    g_MQReaderConfigCache.FindById(4)->bWiegandLoaded.Clear();
    // Both resets are needed. With the loaded mark set, Refresh would answer from the cache, and
    // with the old record in place the comparison could pass without a read.
    tab.Record() = CMQReaderConfig().wiegand;
    ASSERT_EQ(tab.Refresh(), 1);
    ReaderWiegandSettings expected = MQCustomRecord();
    // Word 32 is compared although MQCustomRecord does not set it: it is the high half of the
    // first parity mask and must come back at its default.
    for (int w : {2,  3,  4,  5,  6,  7,  8,  9,  28, 29, 30, 31, 32, 33, 34,
                  35, 36, 61, 63, 73, 75, 85, 86, 87, 88, 89, 90, 91, 92, 93}) {
        EXPECT_EQ(tab.Record().words[w], expected.words[w]) << "word " << w;
    }
    const MQWiegandControls c = tab.Controls();
    // The fixed fields get a letter each, A for field 0 and B for field 2. The line breaks after
    // 32 bits, so the last B and the O stand on the second line.
    EXPECT_EQ(c.bitMap, QStringLiteral("EAAA AAAA  AIII IIII  IIII IIII  IBBB BBBB\r\nBO"));
    EXPECT_EQ(c.fields, QStringList({"Field 0", "Field 1", "Field 2"}));
    EXPECT_EQ(c.fieldValue, QStringLiteral("12"));
    // Field 1 has no fixed value and so shows -1. c was copied before this selection, so the
    // checks on it still describe the first view.
    tab.OnFieldSelect(1);
    EXPECT_EQ(tab.Controls().fieldValue, QStringLiteral("-1"));
    EXPECT_EQ(c.failId, QStringLiteral("4321"));
    EXPECT_EQ(c.invertParity, QStringLiteral("사용"));
    EXPECT_EQ(c.aba, QStringLiteral("8"));
}

// The same tab object shows reader A's custom format and then fails on reader B, so words left
// over from A would turn up in B's record.
TEST_P(MQWiegandTabTest, AFailedFormatReadKeepsThisReadersOwnFormat) {
    auto a = AddLine(GetParam(), 5);
    auto b = AddLine(GetParam(), 6);
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    tab.Record() = MQCustomRecord();
    ASSERT_EQ(tab.OnApply(), 1);
    g_MQReaderConfigCache.FindById(5)->bWiegandLoaded.Clear();
    ASSERT_EQ(tab.Refresh(), 1);
    ASSERT_EQ(tab.Record().words[0], 3);

    // Reader B: its I/O read and its format read fail; the format box is answered Abort.
    ASSERT_TRUE(Connect(b.record));
    b.sim->With([](auto&, auto& faults) {
        // Refuses the first request of each command. The counters go back to 0 so that earlier
        // requests do not shift which one is refused.
        faults.refuseNth[kWgGetFormat] = 1;
        faults.refuseSeen[kWgGetFormat] = 0;
        faults.refuseNth[kWgGetIo] = 1;
        faults.refuseSeen[kWgGetIo] = 0;
    });
    m_prompter.AnswerMessage(IDABORT);
    m_prompter.asked.clear();
    EXPECT_EQ(tab.Refresh(), 0) << "a read given up counts as failed";
    EXPECT_TRUE(tab.Form().ReadFailed());
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_TRUE(
        m_prompter.asked[0].text.startsWith(QStringLiteral("Wiegand 포맷을 읽는데 실패하였습니다\r\n")));
    // The low four bits of a message box style hold its button set; the mask drops the icon and
    // default-button flags.
    EXPECT_EQ(m_prompter.asked[0].style & 0xF, unsigned(MB_ABORTRETRYIGNORE));
    // Not reader A's custom format: B's own (the standard format it was created with).
    EXPECT_EQ(tab.Record().words[0], 1);
    EXPECT_EQ(tab.Record().words[1], 26);
    EXPECT_EQ(tab.Record().words[87], 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->wiegand.words[0], 1);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(6)->bWiegandLoaded, 0) << "the next visit reads again";
    m_texts.Clear();
    // The tab now holds values that did not come from reader B. Sending them would overwrite the
    // format the reader really has, so apply stops with the read error.
    EXPECT_EQ(tab.OnApply(), 0);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("장치[ID:6]에서 설정값을 읽는데 실패하였습니다"));
    EXPECT_EQ(MQCount(*b.sim, kWgSetFormat), 0) << "reader B was written what was never read from it";
}

TEST_P(MQWiegandTabTest, AFailedWriteShowsTheBoxWithTheSendingStatusBeforeEveryAttempt) {
    auto a = AddLine(GetParam(), 7);
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    // Retry starts the sending again from its status text, which is why that text is expected
    // twice but the save once.
    RefuseNth(*a.sim, kWgSetAltValue, 1);
    m_prompter.AnswerMessage(IDRETRY);
    m_texts.Clear();
    m_prompter.asked.clear();
    ASSERT_EQ(tab.OnApply(), 1);
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_EQ(m_prompter.asked[0].text, QStringLiteral("장치[ID:7]로 설정값 전송에 실패하였습니다"));
    const QString sending = QStringLiteral("장치[ID:7]에 설정값 전송 중");
    EXPECT_EQ(m_texts.texts.count(sending), 2) << m_texts.texts.join('|').toStdString();
    EXPECT_EQ(SaveCount(*a.sim, 7), 1);

    // Abort: 4512 for 2000 ms and no save.
    RefuseNth(*a.sim, kWgSetFormat, 1);
    m_prompter.AnswerMessage(IDABORT);
    m_texts.Clear();
    EXPECT_EQ(tab.OnApply(), 0);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("장치[ID:7]로 설정값 전송에 실패하였습니다"));
    EXPECT_EQ(m_texts.times.back(), 2000);
    // Still the one save of the retried apply above: the aborted one added none.
    EXPECT_EQ(SaveCount(*a.sim, 7), 1);
}

TEST_P(MQWiegandTabTest, TheWizardFinishKeepsItsEditsAndCancelDropsThem) {
    auto a = AddLine(GetParam(), 8);
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    const ReaderWiegandSettings before = tab.Record();
    // Both wizard runs make the same edits, so the return code alone decides whether the tab keeps
    // them.
    tab.runWizard = [](ReaderWiegandSettings* r) {
        *r = MQCustomRecord();
        r->words[86] = 2; // the sheet leaves the output mode to the tab
        return 2;         // Cancel
    };
    tab.OnChangeFormat();
    EXPECT_EQ(std::memcmp(&tab.Record(), &before, sizeof before), 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(8)->wiegand.words[0], 1);

    tab.runWizard = [](ReaderWiegandSettings* r) {
        *r = MQCustomRecord();
        r->words[86] = 2;
        return 12325; // Finish
    };
    tab.OnChangeFormat();
    EXPECT_EQ(tab.Record().words[0], 3);
    // The wizard returned output mode 2 with the ABA flag in word 87 set; after Finish the tab
    // derives mode 3 from that flag.
    EXPECT_EQ(tab.Record().words[86], 3) << "ABA Track II output";
    EXPECT_EQ(g_MQReaderConfigCache.FindById(8)->wiegand.words[0], 1)
        << "the wizard's format is the tab's until it is written: the cache keeps the reader's";

    // Defaults: the standard format, Wiegand output, the timing; the input switch is kept.
    ASSERT_EQ(tab.OnDefaults(), 1);
    EXPECT_EQ(tab.Record().words[0], 1);
    EXPECT_EQ(tab.Record().words[1], 26);
    EXPECT_EQ(tab.Record().words[86], 2);
    EXPECT_EQ(tab.Record().words[87], 0);
    EXPECT_EQ(tab.Record().words[89], 50);
    EXPECT_EQ(tab.Record().words[90], 2000);
    EXPECT_EQ(tab.Record().words[85], 1) << "the input switch stays";
    // The switch of field 0's fixed value is cleared too, or the standard format would inherit the
    // 12 of the custom one.
    EXPECT_EQ(tab.Record().words[73], 0);
    EXPECT_EQ(g_MQReaderConfigCache.FindById(8)->wiegand.words[0], 1);
}

TEST_P(MQWiegandTabTest, AWiegandFileSavedAndLoadedRestoresTheSettings) {
    auto a = AddLine(GetParam(), 9);
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("format.qwc"));

    tab.Record() = MQCustomRecord();
    tab.Record().words[3] = 1 << 1 | 1 << 10; // a mask above 0xFF
    // Answers are queued in the order they are used: the chooser takes the path, then the box
    // takes OK. The box is therefore the second entry in asked.
    m_prompter.AnswerChooser(path);
    m_prompter.AnswerMessage(IDOK);
    m_prompter.asked.clear();
    EXPECT_EQ(tab.OnSaveFile(), 1);
    ASSERT_EQ(m_prompter.asked.size(), 2u);
    EXPECT_EQ(m_prompter.asked[1].text, QStringLiteral("설정 파일이 성공적으로 저장되었습니다"));

    tab.Record() = CMQReaderConfig().wiegand;
    tab.Record().words[85] = 1;
    m_prompter.AnswerChooser(path);
    m_texts.Clear();
    EXPECT_EQ(tab.OnLoadFile(), 1);
    EXPECT_TRUE(m_texts.texts.contains(QStringLiteral("Wiegand 정보를 읽어들였습니다")));
    const ReaderWiegandSettings expected = MQCustomRecord();
    // Words 3, 85 and 86 are left out and checked on their own: the mask was changed before
    // saving, the input switch is not taken from the file and the output mode follows the ABA
    // flag.
    for (int w : {0,  1,  2,  4,  5,  6,  7,  8,  9,  28, 29, 30, 31, 32, 33,
                  34, 35, 36, 61, 63, 73, 75, 87, 88, 89, 90, 91, 92, 93}) {
        EXPECT_EQ(tab.Record().words[w], expected.words[w]) << "word " << w;
    }
    EXPECT_EQ(tab.Record().words[3], 1 << 1 | 1 << 10);
    EXPECT_EQ(tab.Record().words[86], 3) << "the file's ABA flag: ABA output";
    EXPECT_EQ(tab.Record().words[85], 1) << "the input switch is the reader's";
    const CMQReaderConfig* element = g_MQReaderConfigCache.FindById(9);
    EXPECT_EQ(element->wiegand.words[0], 1) << "the file is the tab's until it is written";
    EXPECT_EQ(element->bWiegandLoaded, 1);

    // A short file is refused with 2164 and changes nothing.
    const QString shortPath = dir.filePath(QStringLiteral("short.qwc"));
    {
        // The inner block lets the destructor close the file, so the bytes are on disk before the
        // tab opens it.
        QFile file(shortPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The length is passed because the data contains zero bytes; without it QByteArray would
        // stop after the first byte.
        file.write(QByteArray("\x20\0\0\0\x1f\x1f", 6));
    }
    m_prompter.AnswerChooser(shortPath);
    m_texts.Clear();
    EXPECT_EQ(tab.OnLoadFile(), 0);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("자료 파일이 올바르지 않습니다"));
    EXPECT_EQ(tab.Record().words[0], 3);
    EXPECT_EQ(element->wiegand.words[0], 1);

    // A file that cannot be written whole: our own message, not the saved message.
    if (QFile::exists(QStringLiteral("/dev/full"))) {
        // Writes to /dev/full fail for lack of space. It is a Linux device, so the part is skipped
        // where it does not exist.
        m_prompter.AnswerMessage(IDOK);
        m_prompter.asked.clear();
        EXPECT_EQ(tab.SaveFile(QStringLiteral("/dev/full")), 0);
        ASSERT_EQ(m_prompter.asked.size(), 1u);
        EXPECT_EQ(m_prompter.asked[0].text, LoadString(36430));
    }
}

TEST_P(MQWiegandTabTest, ApplyToOthersGivesAWrittenReaderTheRecordAndItsFlag) {
    auto a = AddLine(GetParam(), 10);
    auto b = AddLine(GetParam(), 11);
    ASSERT_TRUE(Connect(a.record));
    CMQWiegandTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    tab.Record() = MQCustomRecord();
    ChooseDevices({11});
    ASSERT_EQ(tab.OnApplyToOthers(), 1);
    b.io->With(11, [](SimIoState& s) {
        EXPECT_EQ(s.wiegandType, 3);
        EXPECT_EQ(s.altValues.at(2), 77);
    });
    EXPECT_EQ(SaveCount(*b.sim, 11), 1);
    const CMQReaderConfig* target = g_MQReaderConfigCache.FindById(11);
    // The target held what it confirmed, over its own line; that line closed when the shown
    // reader's opened again, so its next visit reads it again.
    EXPECT_NE(target->bWiegandLoaded.Link().serial, 0u);
    // The mark carries the link it was set on. Its serial is not zero, so it was set, yet it reads
    // as 0 because that link has closed.
    EXPECT_EQ(target->bWiegandLoaded, 0);
    EXPECT_EQ(std::memcmp(&target->wiegand, &tab.Record(), sizeof tab.Record()), 0);
    EXPECT_EQ(SaveCount(*a.sim, 10), 0) << "the shown reader is not written";
    EXPECT_EQ(CurrentDeviceId(), 10u);
}

// The line's name becomes part of the test name, so a failure report tells whether TCP or the pty
// broke.
INSTANTIATE_TEST_SUITE_P(Lines, MQWiegandTabTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
