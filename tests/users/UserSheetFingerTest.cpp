// The fingerprint page of the user sheet: levels, button rules, duress rules, write-back, and
// enrolment and verification through the simulated PC scanner (public prints read in place), a
// simulated terminal and a simulated module reader.
#include "tests/common/ConfigStoreTestAccess.h"
#include "ConnectedDeviceTestSupport.h"
#include "UsersTestSupport.h"

#include "Matcher.h"
#include "ScannerApi.h"
#include "SimScanners.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "fingerprint/tools/FingerprintImageTemplate.h"
#include "portavia_sdk.h"
#include "terminal/TerminalControlCommands.h"
#include "users/Enrol.h"
#include "users/TemplateCrypto.h"
#include "users/UserSheetFinger.h"
#include "users/ui/UserSheet.h"
#include "users/ui/UserSheetFinger.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/common/TestPaths.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <QElapsedTimer>

#include <cstring>
#include <map>

namespace {

// Shared stem for both loaders below. It ends in a slash, so a bare print name such as "102_1"
// plus ".png" completes the path.
const std::string kFingerPrints = FpDataDir() + "/FVC2002_DB1_B/";

// A print of the public set fitted to the library scanner's 280 x 320 image; empty when missing.
std::vector<uint8_t> FingerPrintImage(const std::string& name) {
    std::vector<uint8_t> image;
    simscanner::LoadScannerImage(kFingerPrints + name + ".png", 280, 320, &image);
    return image;
}

// The 384-byte native template of a public print, as the engine extracts it.
std::vector<uint8_t> FingerPrintTemplate(const std::string& name) {
    fptool::ExtractionBuffers buffers;
    const fptool::GreyImage grey =
        fptool::LoadGreyImage(QString::fromStdString(kFingerPrints + name + ".png"));
    // A width of zero is how a picture that could not be loaded shows itself. The empty result
    // lets callers skip their test instead of failing when the public prints are absent.
    if (grey.width == 0) {
        return {};
    }
    return fptool::ExtractTemplate(grey, 0, kTemplateBytes, buffers).templ;
}

// Records the pop-ups and runs an action when a given message is shown (a finger changes hands).
class FingerStatusHook : public StatusRecorder {
  public:
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        // The message is recorded before its action runs, so the order in ids stays right even if
        // the action leads to further messages.
        StatusRecorder::ShowStatusMessageById(stringId, milliseconds);
        // A lookup with find leaves the map alone. Indexing with an unknown id would add an empty
        // function, and calling that would throw.
        auto it = on.find(stringId);
        if (it != on.end()) {
            it->second();
        }
    }
    // Actions by string id. An entry stays after it has run and fires each time its message is
    // shown, so whatever its lambda captures by reference must still be alive then.
    std::map<int, std::function<void()>> on;
};

// A record with `count` templates, each filled with its slot number + 1.
void FingerFillUser(CUserData& user, int count) {
    // Slot 1, for example, gets 384 bytes of value 2, checksum 101 and a duress mark. The values
    // are non-zero and the bytes and checksums differ by slot, so a test can tell which slot
    // survived and which was cleared.
    for (int slot = 0; slot < count; ++slot) {
        std::memset(user.AllocTemplate(slot), slot + 1, kTemplateBytes);
        user.nChecksum[slot] = uint16_t(100 + slot);
        user.bDuress[slot] = 1;
    }
    user.nTemplateNum = count;
}

// ---------------------------------------------------------------------------------------------
// Logic without devices

class FingerFormTest : public UsersTest {
  protected:
    void TearDown() override {
        // The handle source outlives the single test, so it is emptied here before the base class
        // tears down its part.
        FingerHandlesSource() = {};
        UsersTest::TearDown();
    }
};

TEST_F(FingerFormTest, LevelListsAndTables) {
    const auto terminal = TerminalLevelEntries();
    // This must stop the test on failure, because front() and back() on an empty list are
    // undefined.
    ASSERT_EQ(terminal.size(), 6u);
    EXPECT_EQ(terminal.front(), FingerLevelEntry(QStringLiteral("장치설정을 따름"), 260));
    EXPECT_EQ(terminal.back().second, 265);
    const auto reader = ReaderLevelEntries();
    ASSERT_EQ(reader.size(), 12u);
    // Level numbers do not follow list positions: 11 and 12 sit between 0 and 1. Level 1 is
    // therefore at position 3 and level 5 at position 7, and both directions of the mapping are
    // checked for all twelve.
    const int levels[12] = {0, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (int position = 0; position < 12; ++position) {
        EXPECT_EQ(reader[size_t(position)].second, levels[position]);
        EXPECT_EQ(ReaderPositionOfLevel(levels[position]), position);
    }
    EXPECT_EQ(reader[3].first, QStringLiteral("1/10,000"));
    // Position 12 is one past the last entry and yields level 10, the always-pass level, which has
    // no entry of its own in the list.
    EXPECT_EQ(ReaderLevelOfPosition(12), 10);
    // Levels without an entry fall back to position 0. Level 10 is among them, so mapping position
    // 12 to a level and back does not return 12.
    for (int level : {10, -1, 13, 255}) {
        EXPECT_EQ(ReaderPositionOfLevel(level), 0) << level;
    }
}

TEST_F(FingerFormTest, OpeningSelectsStoredLevelsOrTheFirstEntry) {
    struct Case {
        int terminal, reader, bypass;
        int terminalIndex, readerIndex, bypassBox;
    };
    // The first row traces the normal case: terminal level 263 is index 3 because the list starts
    // at 260, and reader level 5 is index 7. In the bypass rows both lists show index 0 although
    // 264 alone would be index 4.
    const Case cases[] = {
        {263, 5, 0, 3, 7, 0},  {300, 2, 0, 0, 4, 0}, // no such terminal level: the first entry
        {0, 13, 0, 0, 0, 0},                         // no such reader level
        {264, 10, 0, 0, 0, 1},                       // level 10 is always pass
        {264, 3, 1, 0, 0, 1},                        // so is the bypass flag
    };
    for (const Case& c : cases) {
        CUserData user;
        user.nTQSecurityLevel = c.terminal;
        user.nSecurityLevel = c.reader;
        user.nBypassID = c.bypass;
        CUserFingerForm form;
        form.SetUser(&user);
        form.Open();
        EXPECT_EQ(form.terminalLevelIndex, c.terminalIndex) << c.terminal;
        EXPECT_EQ(form.readerLevelIndex, c.readerIndex) << c.reader;
        EXPECT_EQ(form.bypassCard, c.bypassBox);
        // The activation takes the sheet's values the same way.
        if (!c.bypassBox) {
            // Activation after opening must leave the same indices. Rows with the bypass box set
            // are left out of this second check.
            form.Activate();
            EXPECT_EQ(form.terminalLevelIndex, c.terminalIndex) << c.terminal;
            EXPECT_EQ(form.readerLevelIndex, c.readerIndex) << c.reader;
        }
    }
}

TEST_F(FingerFormTest, OkKeepsTwoFingersAndWritesLevelsAndCardFields) {
    CUserData user;
    // Five fingers are more than the two the page handles, so writing the record has three surplus
    // slots to clear.
    FingerFillUser(user, 5);
    // With slot 0 marked and slot 1 not, the two duress values differ, which shows that Open takes
    // each from its own slot.
    user.bDuress[1] = 0;
    user.nCardNo = 777;
    user.nSecurityLevel = 5;
    user.nTQSecurityLevel = 262;
    CUserFingerForm form;
    form.SetUser(&user);
    form.Open();
    EXPECT_EQ(form.duress1, 1);
    EXPECT_EQ(form.duress2, 0);
    form.card.rfid = 12;
    form.card.cardCustomID = 3;
    form.card.cardVersion = 1;
    form.card.cardNo = 0; // no card read: the stored number stays
    // These are list positions, not levels: reader position 3 stands for level 1, and terminal
    // position 5 for 260 + 5 = 265. The record must receive the levels.
    form.readerLevelIndex = 3;
    form.terminalLevelIndex = 5;
    form.WriteRecord();
    // The count follows the fingers kept, here 5 down to 2. Byte value 2 in slot 1 proves the
    // finger stayed in its own slot.
    EXPECT_EQ(user.nTemplateNum, 2);
    ASSERT_TRUE(user.pTemplate[0] && user.pTemplate[1]);
    EXPECT_EQ(user.pTemplate[1][0], 2);
    // A surplus slot has to lose its template, its checksum and its duress mark together, so that
    // nothing of a dropped finger stays in the record.
    for (int slot = 2; slot < kTemplateSlots; ++slot) {
        EXPECT_FALSE(user.pTemplate[slot]) << slot;
        EXPECT_EQ(user.nChecksum[slot], 0) << slot;
        EXPECT_EQ(user.bDuress[slot], 0) << slot;
    }
    EXPECT_EQ(user.nSecurityLevel, 1);
    EXPECT_EQ(user.nTQSecurityLevel, 265);
    EXPECT_EQ(user.nCardNo, 777u);
    EXPECT_EQ(user.nRFID, 12);
    EXPECT_EQ(user.nCardCustomID, 3);
    EXPECT_EQ(user.nCardVersion, 1);

    // Always pass, whatever the lists show; finger 2 deleted frees its slot.
    form.bypassCard = 1;
    // The finger number is zero-based, so 1 is finger 2. The deletion works on the form, and the
    // record follows with the next WriteRecord.
    form.DeleteFinger(1);
    form.card.cardNo = 99;
    form.WriteRecord();
    // The bypass box overrides the positions still set from the first write: the reader level
    // becomes 10 instead of 1 and the terminal level 260 instead of 265.
    EXPECT_EQ(user.nSecurityLevel, 10);
    EXPECT_EQ(user.nTQSecurityLevel, 260);
    EXPECT_EQ(user.nTemplateNum, 1);
    EXPECT_FALSE(user.pTemplate[1]);
    EXPECT_EQ(user.nChecksum[1], 0);
    EXPECT_EQ(user.nCardNo, 99u);
}

TEST_F(FingerFormTest, ButtonRules) {
    struct Case {
        bool finger1, finger2;
        int duress1, duress2;
        bool scanner;
        // scan1, scan2, delete1, delete2, verify, duress1, duress2
        std::array<bool, 7> enabled;
        int duress1After, duress2After;
    };
    // A duress mark needs both fingers: row one drops the mark of finger 1 and row two that of
    // finger 2. With both fingers present, marking one disables the other's duress button, so at
    // most one can be marked by way of the buttons.
    const Case cases[] = {
        {false, false, 1, 0, true, {true, false, false, false, false, false, false}, 0, 0},
        {true, false, 0, 1, true, {true, true, true, false, true, true, false}, 0, 0},
        // Finger 2 there: finger 1 cannot be deleted.
        {true, true, 0, 0, true, {true, true, false, true, true, true, true}, 0, 0},
        {true, true, 1, 0, true, {true, true, false, true, true, true, false}, 1, 0},
        {true, true, 0, 1, true, {true, true, false, true, true, false, true}, 0, 1},
        // No scanner and no device road: nothing to scan with.
        {true, false, 0, 0, false, {false, false, true, false, false, true, false}, 0, 0},
    };
    for (const Case& c : cases) {
        CUserFingerForm form;
        form.scannerPresent = c.scanner ? 1 : 0;
        // A finger counts as present when the first byte of its template is not zero, so one byte
        // is enough to stand for a whole template here.
        form.template1[0] = c.finger1 ? 1 : 0;
        form.template2[0] = c.finger2 ? 1 : 0;
        form.duress1 = c.duress1;
        form.duress2 = c.duress2;
        // The call does more than report button states: it also clears duress marks that no longer
        // apply. The marks are therefore compared after it.
        const FingerButtonStates s = form.UpdateButtons();
        const std::array<bool, 7> got = {s.scan1,  s.scan2,   s.delete1, s.delete2,
                                         s.verify, s.duress1, s.duress2};
        EXPECT_EQ(got, c.enabled) << c.finger1 << c.finger2 << c.duress1 << c.duress2 << c.scanner;
        EXPECT_EQ(form.duress1, c.duress1After);
        EXPECT_EQ(form.duress2, c.duress2After);
        // Without a device or a desktop reader the card buttons stay off.
        EXPECT_FALSE(s.cardButtons);
    }
}

TEST_F(FingerFormTest, AccessGroupsForTheCardKeepValidBytes) {
    struct Case {
        std::array<uint8_t, 4> bytes;
        bool extended;
        std::array<uint8_t, 4> kept;
        int count;
    };
    // The accepted range depends on the flag. Without it 70 is dropped while 3, 253 and 63 stay;
    // with it 70, 3 and 254 stay while 200 is dropped. Kept bytes close up to the front in their
    // order, and the free places are filled with 0xFF.
    const Case cases[] = {
        {{70, 3, 253, 63}, false, {3, 253, 63, 0xFF}, 3},
        {{70, 3, 200, 254}, true, {70, 3, 254, 0xFF}, 3},
        {{0xFF, 0xFF, 0xFF, 0xFF}, false, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
    };
    for (const Case& c : cases) {
        CUserFingerForm form;
        form.SetAccessGroups(c.bytes, c.extended);
        EXPECT_EQ(form.card.accessGroups, c.kept);
        EXPECT_EQ(form.card.accessGroupCount, c.count);
    }
    // A typed user ID drops pending card words.
    CUserFingerForm form;
    form.card.cardWiegand = {5, 6};
    form.SetUserID(42);
    EXPECT_EQ(form.card.userID, 42u);
    EXPECT_EQ(form.card.cardWiegand, (std::array<uint32_t, 2>{0, 0}));
}

TEST_F(FingerFormTest, QuilletPlusMifareConfigurationSwitchesTheCardButtons) {
    CDeviceRecord record;
    record.nKeyID = 41;
    record.nDeviceID = 41;
    record.nProtocol = kFamilyQL2Reader;
    record.nDeviceType = 17;
    // The device map and the configuration cache are shared by the whole program, so both entries
    // for key 41 are taken out again at the end of the test.
    g_DeviceMap.AddCopy(record);
    auto config = std::make_unique<CQL2Config>();
    config->nKeyID = config->nDeviceID = 41;
    ConfigStoreTestAccess::SetLoaded(config->bMifareLoaded, 1); // read earlier in this connection
    g_QL2ConfigCache.SetAt(41, std::move(config));
    // The connection is copied and changed inside one session, and the old value is handed back so
    // that the end of the test can restore it.
    const ConnectionInfo saved = InSession([] {
        const ConnectionInfo before = theApp.m_Connection;
        theApp.m_Connection->nDeviceID = 41;
        theApp.PublishWindowDevice(); // the window's current device, as a connect leaves it
        return before;
    });
    struct Case {
        uint8_t secondWord;
        int throughDevice;
        bool deskReader;
        bool enabled;
    };
    // Through a device, the buttons follow the configuration word: 0 turns them on and 1 off, even
    // with a desk reader attached. Not through a device, the word is ignored and the desk reader
    // alone decides.
    for (const Case& c : {Case{0, 1, false, true}, Case{1, 1, true, false}, Case{0, 0, false, false},
                          Case{1, 0, true, true}}) {
        g_QL2ConfigCache.Lookup(41)->extra[5] = c.secondWord;
        CUserFingerForm form;
        form.enrolThroughDevice = c.throughDevice;
        form.card.deskReaderAttached = c.deskReader;
        EXPECT_EQ(form.UpdateButtons().cardButtons, c.enabled) << int(c.secondWord) << c.throughDevice;
    }
    // The old connection is put back and published before device 41 leaves the maps, so the window
    // does not keep naming a device that is gone.
    InSession([&] {
        theApp.m_Connection = saved;
        theApp.PublishWindowDevice();
    });
    g_QL2ConfigCache.Remove(41);
    g_DeviceMap.Remove(41);
}

TEST_F(FingerFormTest, CardSizeConversionKeepsTheFinger) {
    const std::vector<uint8_t> print = FingerPrintTemplate("102_1");
    if (print.empty()) {
        GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
    }
    std::array<uint8_t, kTemplateBytes> buffer{};
    // The conversion works in place, so it gets a copy. The untouched print is needed later as the
    // other side of the comparison.
    std::memcpy(buffer.data(), print.data(), kTemplateBytes);
    ConvertTemplateForCard(buffer.data(), kTemplateBytes, 256);
    // A card size of 256 leaves 384 - 256 = 128 bytes at the end, and all of them must be zero.
    EXPECT_TRUE(std::all_of(buffer.begin() + 256, buffer.end(), [](uint8_t b) { return b == 0; }));
    // A size beyond the buffer is held to it.
    ConvertTemplateForCard(buffer.data(), 256, 4096);
    MatcherContext* matcher = nullptr;
    ASSERT_EQ(CreateMatcher(&matcher), 0);
    int match = 0;
    // The return value says whether the comparison ran, while the verdict comes back through
    // match. Both are checked, since a comparison that ran may still find no match.
    EXPECT_EQ(VerifyTemplates(matcher, buffer.data(), kTemplateBytes, print.data(), kTemplateBytes, &match),
              0);
    EXPECT_EQ(match, 1);
    DestroyMatcher(matcher);
}

// ---------------------------------------------------------------------------------------------
// The PC scanner: a library scanner of the simulator playing public prints.

class FingerScannerTest : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        m_a1 = FingerPrintImage("102_1");
        m_a2 = FingerPrintImage("102_3");
        m_a3 = FingerPrintImage("102_2");
        m_b = FingerPrintImage("105_1");
        if (m_a1.empty() || m_a2.empty() || m_b.empty()) {
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        // The order matters: the library needs its device and the backend its library before
        // InitScanners looks for scanners, and a handle can be fetched only after that.
        m_backend = std::make_shared<simscanner::SimScannerBackend>();
        auto library = std::make_shared<simscanner::SimDigentLibrary>();
        m_device = std::make_shared<simscanner::SimDigentLibrary::Device>();
        m_device->serial = "LIB-0";
        library->AddDevice(m_device);
        m_backend->SetDigentLibrary(library);
        SetScannerBackend(m_backend);
        ASSERT_EQ(InitScanners(), 0);
        ASSERT_EQ(GetScannerHandle(0, &m_scanner), 0);
        ASSERT_EQ(CreateMatcher(&m_matcher), 0);
        // The lambda reads the members at each call, so a test that replaces m_scanner while a
        // form is open changes what the next scan gets.
        FingerHandlesSource() = [this] { return FingerHandles{1, m_scanner, m_matcher}; };
        // Waits between polls become empty calls, so the tests do not spend real time in them.
        SetSleeper([](int) {});
        SetMainFrameSink(&m_hook);
        m_form.SetUser(&m_user);
        m_form.Open();
    }
    void TearDown() override {
        // The fixture's own hook is about to be destroyed, so the main frame sink goes back to the
        // base recorder first.
        SetMainFrameSink(&m_status);
        SetSleeper({});
        FingerHandlesSource() = {};
        // The matcher is null when SetUp skipped the test before creating it. TearDown runs in
        // that case too.
        if (m_matcher) {
            DestroyMatcher(m_matcher);
        }
        // The scanners are shut down while their backend is still set, and the backend is taken
        // away afterwards.
        UninitScanners();
        SetScannerBackend(nullptr);
        UsersTest::TearDown();
    }
    simscanner::Shot Shot(const std::vector<uint8_t>& image) {
        return simscanner::ImageShot(image, 280, 320);
    }
    // The pictures a scan, a lift and a second scan see.
    void Play(const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
        // The blank picture stands for the lifted finger. Without it the enrolment waits in vain
        // for the lift and ends in a time-out.
        m_device->script.Set({Shot(first), simscanner::BlankShot(), Shot(second)});
    }
    // The quality the scanner gives a picture.
    int QualityOf(const std::vector<uint8_t>& image) {
        // This replaces the device's script, so qualities have to be measured before Play sets up
        // the pictures for an enrolment.
        m_device->script.Set({Shot(image)});
        std::vector<uint8_t> templ(kTemplateBytes);
        int size = kTemplateBytes;
        int quality = -1;
        EXPECT_EQ(CaptureImage(m_scanner), 0);
        EXPECT_EQ(ExtractTemplate(m_scanner, templ.data(), &size, &quality), 0);
        return quality;
    }
    bool Enrol(int finger) {
        CFingerEnrolment enrolment(m_form);
        // The first argument chooses the source: false is the PC scanner and true the connected
        // device. The finger number is zero-based.
        return enrolment.EnrolFinger(false, finger);
    }
    std::vector<uint8_t> Finger(int finger) {
        return std::vector<uint8_t>(m_form.Template(finger), m_form.Template(finger) + kTemplateBytes);
    }

    // Three impressions of one finger (qualities 100, 79 and 100) and another finger.
    std::vector<uint8_t> m_a1, m_a2, m_a3, m_b;
    std::shared_ptr<simscanner::SimScannerBackend> m_backend;
    std::shared_ptr<simscanner::SimDigentLibrary::Device> m_device;
    ScannerHandle m_scanner = nullptr;
    MatcherContext* m_matcher = nullptr;
    FingerStatusHook m_hook;
    CUserData m_user;
    CUserFingerForm m_form;
};

TEST_F(FingerScannerTest, TwoImpressionsStoreTheBetterScan) {
    const int first = QualityOf(m_a1);
    const int second = QualityOf(m_a2);
    // With equal qualities the test could not tell the better scan from the later one, so it stops
    // here if the prints do not differ.
    ASSERT_NE(first, second);
    Play(m_a1, m_a2);
    ASSERT_TRUE(Enrol(0));
    EXPECT_EQ(m_hook.ids, (std::vector<int>{2035, 2036, 2037, 2046}));
    // scan1 and scan2 hold the raw scans in the order taken. With qualities 100 and 79 the first
    // one wins and must be what was stored for the finger.
    const auto& kept = first > second ? m_form.scan1 : m_form.scan2;
    // A copy is needed because the next enrolment overwrites both scan buffers.
    const std::vector<uint8_t> better(kept.begin(), kept.end());
    EXPECT_EQ(Finger(0), better);

    // Played the other way round the same scan wins.
    Play(m_a2, m_a1);
    ASSERT_TRUE(Enrol(0));
    EXPECT_EQ(Finger(0), better);
    // Equal qualities keep the second scan.
    ASSERT_EQ(QualityOf(m_a1), QualityOf(m_a3));
    Play(m_a1, m_a3);
    ASSERT_TRUE(Enrol(1));
    // The two scans must differ, otherwise the check below would pass whichever of them had been
    // stored.
    EXPECT_NE(m_form.scan1, m_form.scan2);
    EXPECT_EQ(Finger(1), std::vector<uint8_t>(m_form.scan2.begin(), m_form.scan2.end()));
}

// Through the grid: a user added on the sheet with a finger from the PC scanner is stored with it.
TEST_F(FingerScannerTest, UserAddedThroughTheSheetKeepsTheScannedFinger) {
    CUserInfoDlg sheet;
    Ops().SetUserEditor(&sheet);
    std::vector<uint8_t> enrolled;
    // The steps are queued before AddUser opens the sheet and run from its event loop. They must
    // end by closing the sheet, or AddUser would not return.
    QTimer::singleShot(0, &sheet, [&] {
        sheet.Tabs()->setCurrentIndex(2);
        auto* page = static_cast<CUserInfoTemplate*>(sheet.Page(2));
        Play(m_a1, m_a2);
        qobject_cast<QPushButton*>(page->Control(1173))->click();
        // The template is copied while the sheet is still open, to be compared later with what
        // comes back from storage.
        enrolled.assign(page->Form().template1.begin(), page->Form().template1.end());
        sheet.accept();
    });
    Ops().AddUser();
    EXPECT_EQ(m_hook.ids, (std::vector<int>{2035, 2036, 2037, 2046}));
    ASSERT_NE(enrolled[0], 0);
    // The list is loaded afresh and the templates are fetched separately, so the comparison is
    // with the stored finger and not with the sheet's memory.
    Ops().LoadUsers(1);
    CUserData* added = g_UserList.FindUserByID(1);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(Ops().LoadTemplates(added), 1);
    ASSERT_TRUE(added->pTemplate[0]);
    EXPECT_EQ(std::vector<uint8_t>(added->pTemplate[0].get(), added->pTemplate[0].get() + kTemplateBytes),
              enrolled);
    EXPECT_EQ(added->nTemplateNum, 1);
}

// The scanner plugged out and in again while the sheet is open: the main window holds a new handle,
// and the sheet's next scan takes it.
TEST_F(FingerScannerTest, AScannerPluggedInAgainServesTheOpenSheet) {
    CUserInfoDlg sheet;
    Ops().SetUserEditor(&sheet);
    const ScannerHandle before = m_scanner;
    bool enrolled = false;
    QTimer::singleShot(0, &sheet, [&] {
        sheet.Tabs()->setCurrentIndex(2);
        auto* page = static_cast<CUserInfoTemplate*>(sheet.Page(2));
        // Shutting down and starting again invalidates the old handle. The new one is written into
        // m_scanner, where the handle source picks it up for the click below.
        UninitScanners();
        EXPECT_EQ(InitScanners(), 0);
        EXPECT_EQ(GetScannerHandle(0, &m_scanner), 0);
        Play(m_a1, m_a2);
        qobject_cast<QPushButton*>(page->Control(1173))->click();
        enrolled = page->Form().template1[0] != 0;
        sheet.reject();
    });
    Ops().AddUser();
    ASSERT_NE(m_scanner, before) << "a scanner plugged in again has a handle of its own";
    EXPECT_TRUE(enrolled);
    EXPECT_EQ(m_hook.ids, (std::vector<int>{2035, 2036, 2037, 2046}));
}

TEST_F(FingerScannerTest, OpeningSetsTheTemplateFormat) {
    const int saved = theApp.UseISOTemplate;
    // Running 1 and then 0 shows that opening a form switches the format both ways. Scanner and
    // matcher must agree, because the matcher compares what the scanner extracts.
    for (int iso : {1, 0}) {
        theApp.UseISOTemplate = iso;
        CUserFingerForm form;
        form.Open();
        ScannerEntryInfo info;
        ASSERT_EQ(GetScannerEntryInfo(m_scanner, &info), 0);
        EXPECT_EQ(info.isoOutput, iso);
        EXPECT_EQ(m_matcher->isoTemplates, iso);
    }
    theApp.UseISOTemplate = saved;
}

TEST_F(FingerScannerTest, TwoFingersAreRefused) {
    // The two prints come from different fingers, so the second scan cannot confirm the first.
    // Nothing may be stored, and message 2039 stays up for two seconds.
    Play(m_a1, m_b);
    EXPECT_FALSE(Enrol(0));
    EXPECT_EQ(m_hook.ids.back(), 2039);
    EXPECT_EQ(m_hook.lastMilliseconds, 2000);
    EXPECT_FALSE(m_form.HasFinger(0));
}

TEST_F(FingerScannerTest, AFingerNeverLiftedEndsWithinTheTimeOut) {
    // A short time-out of 400 ms keeps the test quick. The limit of 20 seconds below is generous
    // on purpose and guards against an endless wait, not against slowness.
    const int timeout = 400;
    ASSERT_EQ(SetScannerParameter(m_scanner, kScannerParamTimeout, &timeout), 0);
    m_device->script.Set({Shot(m_a1)});
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Enrol(0));
    EXPECT_LT(clock.elapsed(), 20000);
    // Message 2037 is missing because the enrolment ends while waiting for the lift and never asks
    // for the second scan.
    EXPECT_EQ(m_hook.ids, (std::vector<int>{2035, 2036, 2044}));
    EXPECT_FALSE(m_form.HasFinger(0));
}

TEST_F(FingerScannerTest, DuressFingerMustDifferFromTheOther) {
    Play(m_a1, m_a2);
    ASSERT_TRUE(Enrol(0));
    // Finger 1 marked duress: the same finger as finger 2 is refused.
    m_form.duress1 = 1;
    // These are two impressions of the finger already stored as finger 1, so the pair agrees with
    // itself and the refusal comes from the duress rule.
    Play(m_a2, m_a1);
    EXPECT_FALSE(Enrol(1));
    EXPECT_EQ(m_hook.ids.back(), 2045);
    EXPECT_FALSE(m_form.HasFinger(1));
    // Unmarked it is stored.
    m_form.duress1 = 0;
    Play(m_a2, m_a1);
    EXPECT_TRUE(Enrol(1));
    EXPECT_TRUE(m_form.HasFinger(1));

    // Marking one of two equal fingers is undone; checking both is undone at once.
    m_form.duress1 = 1;
    EXPECT_EQ(m_form.CheckDuress(), 0);
    EXPECT_EQ(m_hook.ids.back(), 2045);
    m_form.duress2 = 1;
    EXPECT_EQ(m_form.CheckDuress(), 0);
}

TEST_F(FingerScannerTest, VerificationNamesTheMatchingFingers) {
    // The stored templates come from other impressions than the one played, so each match is
    // between two different pictures of a finger.
    const std::vector<uint8_t> a = FingerPrintTemplate("102_2");
    const std::vector<uint8_t> b = FingerPrintTemplate("105_2");
    const std::vector<uint8_t> c = FingerPrintTemplate("108_2");
    struct Case {
        const std::vector<uint8_t>* finger1;
        const std::vector<uint8_t>* finger2;
        int shown;
    };
    // The played print belongs to finger a. The message tells where it was found: 2040 for both
    // fingers, 2041 for finger 1, 2042 for finger 2 and 2043 for neither.
    const Case cases[] = {{&a, &a, 2040}, {&a, &b, 2041}, {&b, &a, 2042}, {&b, &c, 2043}};
    for (const Case& k : cases) {
        std::memcpy(m_form.template1.data(), k.finger1->data(), kTemplateBytes);
        std::memcpy(m_form.template2.data(), k.finger2->data(), kTemplateBytes);
        m_device->script.Set({Shot(m_a1)});
        CFingerEnrolment enrolment(m_form);
        EXPECT_EQ(enrolment.Verify(false), k.shown);
        EXPECT_EQ(m_hook.ids.back(), k.shown);
    }
}

TEST_F(FingerScannerTest, CaptureResultsByPicture) {
    const int timeout = 300;
    ASSERT_EQ(SetScannerParameter(m_scanner, kScannerParamTimeout, &timeout), 0);
    struct Case {
        const char* print; // null: no finger comes
        int result;        // the quality, or the failure
        int shown;
    };
    // A non-negative result is the quality itself and shows no message. The pair 60 and 59 pins
    // the limit from both sides, and the two failures differ in code and message.
    const Case cases[] = {
        {"103_8", 60, 0},    // quality 60 is enough
        {"105_4", -3, 2034}, // quality 59 is not
        {nullptr, -1, 2044},
    };
    for (const Case& c : cases) {
        m_hook.ids.clear();
        m_device->script.Set({c.print ? Shot(FingerPrintImage(c.print)) : simscanner::BlankShot()});
        CFingerEnrolment enrolment(m_form);
        EXPECT_EQ(enrolment.CaptureFromPCScanner(m_form.scan1.data()), c.result)
            << (c.print ? c.print : "none");
        EXPECT_EQ(m_hook.ids, c.shown ? std::vector<int>{c.shown} : std::vector<int>{});
    }
}

// ---------------------------------------------------------------------------------------------
// Devices: a terminal over TCP, a module reader.

class FingerTerminalTest : public UsersConnectedTerminalFixture {
  protected:
    void SetUp() override {
        UsersConnectedTerminalFixture::SetUp();
        m_t1 = FingerPrintTemplate("102_1");
        m_t2 = FingerPrintTemplate("102_2");
        // A template whose first byte is zero holds no finger, so it is treated like a missing
        // picture.
        if (m_t1.empty() || m_t1[0] == 0) {
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        ASSERT_EQ(CreateMatcher(&m_matcher), 0);
        // No PC scanner is offered here, just the matcher, so these tests can get their scans from
        // the terminal alone.
        FingerHandlesSource() = [this] { return FingerHandles{0, nullptr, m_matcher}; };
        SetMainFrameSink(&m_hook);
        // The template options are shared by the program. They are set to defaults here and again
        // in TearDown, so an encryption setting does not reach other tests.
        TemplateOptions() = CTemplateOptions();
    }
    void TearDown() override {
        SetMainFrameSink(&m_status);
        FingerHandlesSource() = {};
        if (m_matcher) {
            DestroyMatcher(m_matcher);
        }
        TemplateOptions() = CTemplateOptions();
        UsersConnectedTerminalFixture::TearDown();
    }
    void Present(std::vector<uint8_t> finger) {
        m_sim.with(1, [&](portavia::sim::SimTerminal& t) {
            auto& input = t.state<portavia::sim::PresentedInput>();
            input.finger = std::move(finger);
            // The short wait makes a scan with no finger presented fail after about 10 ms.
            input.noInputWaitMs = 10;
        });
    }

    std::vector<uint8_t> m_t1, m_t2;
    MatcherContext* m_matcher = nullptr;
    FingerStatusHook m_hook;
};

TEST_F(FingerTerminalTest, EncryptedTerminalScanIsStoredDecrypted) {
    CTemplateOptions& options = TemplateOptions();
    options.bTemplateEncryption = 1;
    for (size_t k = 0; k < options.templateKey.size(); ++k) {
        options.templateKey[k] = uint8_t(0x30 + k);
    }
    // The template is taken by value, so m_t1 and m_t2 stay plain for the comparison at the end.
    // The key is set before each encryption, since the cipher uses the key set last.
    auto encrypted = [&](std::vector<uint8_t> plain) {
        TQ_SetKey(options.templateKey.data());
        EncryptTemplateInPlace(plain.data());
        return plain;
    };
    Present(encrypted(m_t1));
    // Message 2225 comes between the two scans, so the hook puts the second impression on the
    // terminal just in time for the second one.
    m_hook.on[2225] = [&] { Present(encrypted(m_t2)); };

    CUserFingerForm form;
    form.enrolThroughDevice = 1;
    form.Open();
    CFingerEnrolment enrolment(form);
    ASSERT_TRUE(enrolment.EnrolFinger(true, 0));
    EXPECT_EQ(m_hook.ids, (std::vector<int>{2224, 2225, 2046}));
    // Both scans score 100: the second is kept, decrypted.
    EXPECT_EQ(std::vector<uint8_t>(form.template1.begin(), form.template1.end()), m_t2);
}

TEST_F(FingerTerminalTest, ScanErrorOffersRetryAndCancel) {
    // No finger is presented, so each attempt fails. Retry leads to a second attempt and a second
    // box, and Cancel ends the capture with -1.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDCANCEL);
    CUserFingerForm form;
    form.Open();
    CFingerEnrolment enrolment(form);
    EXPECT_EQ(enrolment.CaptureFromDevice(form.scan1.data()), -1);
    ASSERT_EQ(m_prompter.asked.size(), 2u);
    EXPECT_TRUE(m_prompter.asked[0].text.startsWith(LoadString(2044) + QStringLiteral("\r\n")));
    EXPECT_EQ(m_prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_RETRYCANCEL));
    EXPECT_EQ(m_hook.ids.back(), 60123);
    // A cancelled capture must leave the caller's buffer empty, because a non-zero first byte
    // would count as a finger.
    EXPECT_EQ(form.scan1[0], 0);
}

TEST_F(FingerTerminalTest, AScanErrorDuringEnrolmentWaitsWithTheDeviceLockLetGo) {
    // The scan runs in the enrolment's device session; its Retry/Cancel box lets the background
    // sessions go on.
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    probing.AnswerMessage(IDCANCEL);
    CUserFingerForm form;
    form.enrolThroughDevice = 1;
    form.Open();
    CFingerEnrolment enrolment(form);
    EXPECT_FALSE(enrolment.EnrolFinger(true, 0));
    ASSERT_EQ(probing.Messages().size(), 1);
    EXPECT_TRUE(probing.Messages()[0].startsWith(LoadString(2044) + QStringLiteral("\r\n")));
    // The probe notes for each box whether the device lock could be taken. One box with the value
    // true means the session had released it while waiting for the answer.
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true});
}

class FingerModuleTest : public UsersModuleReaderFixture {
  protected:
    void SetUp() override {
        UsersModuleReaderFixture::SetUp();
        m_t1 = FingerPrintTemplate("102_1");
        m_t2 = FingerPrintTemplate("102_2");
        if (m_t1.empty() || m_t1[0] == 0) {
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        CDeviceRecord record;
        record.nKeyID = 9;
        record.nDeviceID = 9;
        record.strName = QStringLiteral("reader");
        record.nProtocol = kFamilyModuleReader;
        record.nDeviceType = 2;
        record.nStatus = 7;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_sim->Port();
        g_DeviceMap.AddCopy(record);
        // The reader is module 9 on the simulator's link; the link starts addressed to module 1, so the
        // scans reach the reader only when the enrolment addresses the page's device.
        m_sim->AddModule(9);
        theApp.m_bModuleLinkMoved = 0;
        // Protocol and module number belong to the link and not to this fixture, so they are kept
        // here and put back in TearDown.
        m_savedPacketKind = MQ_GetProtocol();
        m_savedModuleId = MQ_GetModuleID();
        MQ_SetProtocol(kFamilyModuleReader, 1);
        MQ_Reconnect(); // the module's parameters are read afresh from this simulator
        ASSERT_EQ(CreateMatcher(&m_matcher), 0);
        FingerHandlesSource() = [this] { return FingerHandles{0, nullptr, m_matcher}; };
        SetMainFrameSink(&m_hook);
    }
    void TearDown() override {
        SetMainFrameSink(&m_status);
        FingerHandlesSource() = {};
        if (m_matcher) {
            DestroyMatcher(m_matcher);
        }
        MQ_SetProtocol(m_savedPacketKind, m_savedModuleId);
        UsersModuleReaderFixture::TearDown();
    }
    void Place(const std::vector<uint8_t>& finger, int score) {
        m_users->With([&](portavia::sim::ModuleUsersSim& users) {
            // The state changed is that of module 9, the reader under test. The score is what the
            // reader reports with the template and need not reflect the print's real quality.
            auto& state = users.State(9);
            state.scanTemplate = finger;
            state.scanParam = score;
        });
    }

    std::vector<uint8_t> m_t1, m_t2;
    MatcherContext* m_matcher = nullptr;
    FingerStatusHook m_hook;
    int m_savedPacketKind = 0;
    int m_savedModuleId = 0;
};

TEST_F(FingerModuleTest, TheReadersScoreDecides) {
    struct Case {
        int firstScore, secondScore;
        bool firstKept;
    };
    CUserFingerForm form;
    form.Open();
    // Exactly one entry in the list makes index 0 in the selection below both valid and
    // unambiguous.
    ASSERT_EQ(form.devices.size(), 1u);
    form.SelectDevice(0); // the reader chosen in the page's list
    ASSERT_EQ(m_hook.ids, std::vector<int>{}); // it connected
    // Scores 90 and 40 keep the first scan, 40 and 90 the second, and a tie at 70 also the second,
    // as with the PC scanner.
    for (const Case& c : {Case{90, 40, true}, Case{40, 90, false}, Case{70, 70, false}}) {
        Place(m_t1, c.firstScore);
        // The hook captures the current case by reference and is replaced in each round, before
        // the message can be shown again.
        m_hook.on[2038] = [&] { Place(m_t2, c.secondScore); };
        CFingerEnrolment enrolment(form);
        ASSERT_TRUE(enrolment.EnrolFinger(true, 0)) << c.firstScore;
        EXPECT_EQ(std::vector<uint8_t>(form.template1.begin(), form.template1.end()),
                  c.firstKept ? m_t1 : m_t2)
            << c.firstScore << "/" << c.secondScore;
    }
    // The ids pile up over the three rounds, so just the first two messages of the first round are
    // looked at.
    EXPECT_EQ(m_hook.ids[0], 2031);
    EXPECT_EQ(m_hook.ids[1], 2038);
}

} // namespace
