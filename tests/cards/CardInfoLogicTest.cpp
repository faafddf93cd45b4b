// The card information dialog's logic through the simulated desktop reader, in both card formats.
#include "CardHeaders.h"
#include "cards/CardInfoLogic.h"
#include "DeskReaderTestSupport.h"
#include "DeskReaders.h"
#include "core/AccessRecords.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceRegistry.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "tests/common/StatusRecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cstring>

namespace {

// Keeps status lines that arrive as plain text. Those sent by number land in `ids` of the base
// recorder, so a test looks in `texts` for messages built at run time, such as a read failure, and
// in `ids` for numbered ones.
class CardInfoStatus : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int) override { texts << text; }
    QStringList texts;
};

// Runs the dialog logic against the simulated desktop reader. The tests write cards through the
// same `readers` object that the dialog then reads from, while the hooks stand in for the site key
// question, the user table and the card table. The dialog's second constructor argument picks the
// card format: 0 for the reader format, 1 for the terminal format.
class CardInfoDeskTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        // The sink, the prompter, the hooks and the maps outlive a single test. They point into
        // this fixture or hold its data, so whatever is set here has to be undone in TearDown.
        SetMainFrameSink(&status);
        SetPrompter(&prompter);
        CardInfoDialogHooks() = {};
        CardInfoDialogHooks().askSiteKey = [this](CardInfoSiteKeyAnswer& answer) {
            ++asked;
            // Returning false is the user pressing Cancel. The question has already been counted
            // by then, so cancelled questions show up in `asked` too.
            if (!giveKey) {
                return false;
            }
            // A blank card's transport key as the current key, the site key as the new one.
            answer.current = kSiteKeyMax;
            // The same key as the fixture's `primary`: cards written with `primary` open with this
            // answer, and a card formatted by the dialog is checked against `primary`.
            answer.newKey = 123456789012345ull;
            answer.change = true;
            return true;
        };
        CardInfoDialogHooks().deleteCard = [this](std::uint32_t card) { deleted.push_back(card); };
        CardInfoDialogHooks().userName = [](std::uint32_t id) {
            return id == 1234 ? QStringLiteral("Kim") : QString();
        };
        // Only kind 3 has a name here, the kind that the version 3 card in
        // ReaderCardLevelOrCommandKindByVersion carries.
        CardInfoDialogHooks().commandCardName = [](int kind) {
            return kind == 3 ? QStringLiteral("Delete All") : QString();
        };
        g_DeviceMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
        // Groups 5 and 9 are the ones the test cards carry. 254 is the entry shown when a terminal
        // card names no group found in this map.
        for (auto [index, name] : {std::pair{5, "Lobby"}, std::pair{9, "Lab"}, std::pair{254, "No group"}}) {
            auto group = std::make_unique<CAccessGroupData>();
            group->nIndex = index;
            group->strName = QString::fromUtf8(name);
            g_AccessGroupMap.SetAt(index, std::move(group));
        }
        theApp.UseAccessGroupEx = 0;
        ASSERT_EQ(OpenTwoTemplateCard(readers), 0);
    }
    void TearDown() override {
        // The hooks capture `this` and the sink and prompter are members, so they are detached
        // before the fixture is destroyed.
        CardInfoDialogHooks() = {};
        g_AccessGroupMap.RemoveAll();
        g_DeviceMap.RemoveAll();
        SetMainFrameSink(nullptr);
        SetPrompter(nullptr);
        DeskReaderTest::TearDown();
    }
    // A reader-format card as the user sheet writes it: user 1234, level 4, limit 3, groups 5 and 9.
    void WriteReaderCard() {
        // The ASSERT lines return from this helper only. The calling test carries on after a
        // failure here, with the failure recorded.
        CDeskSmartCard& desk = readers.SmartCard();
        desk.SetSiteKeys(&primary, nullptr);
        ASSERT_EQ(desk.Format(), 1);
        std::array<std::uint8_t, 384> t{};
        t[0] = 0x11;
        const std::uint8_t groups[2] = {5, 9};
        ASSERT_EQ(desk.WriteCard(1, t.data(), nullptr, 1234, 1, 0, 2, groups, 4, 3), 1);
        // Drops `primary` from the reader object again, so the dialog's read depends on the key it
        // gets from askSiteKey and not on one left over from writing the card.
        desk.LoadDefaultKeys();
    }
    // Needs a card that still opens with the transport key, so callers put a blank one on the
    // reader first or use the one from SetUp. Unlike WriteReaderCard it leaves the keys loaded,
    // which lets a test go on writing to the card through the same object.
    void WriteTerminalCard(const char* name, std::uint32_t keyB) {
        CDeskMifareCard& desk = readers.MifareCard();
        desk.SetSiteKeys(&primary, &kPublishedTransportKey);
        TQMifareCardHeader record;
        record.nUserID = 77;
        record.nSecurityLevel = 2;
        // Holds the four group bytes, lowest byte first: 0xFFFF0905 gives groups 5 and 9, and 0xFF
        // marks an unused place.
        record.nKeyB = keyB;
        // The terminating zero is not copied, so the name ends where the record's own initial
        // content takes over. The name must fit in szUserName.
        std::memcpy(record.szUserName, name, std::strlen(name));
        ASSERT_EQ(desk.WriteHeader(record), 0);
    }

    CDeskReaders readers;
    CardInfoStatus status;
    CScriptedPrompter prompter;
    bool giveKey = true;
    int asked = 0;
    std::vector<std::uint32_t> deleted;
};

} // namespace

// No device of models 2, 8 or 17 and a ready desktop reader: the buttons work through it only.
TEST_F(CardInfoDeskTest, WithoutDevicesTheDesktopReaderServes) {
    // SetUp emptied the device map, so Open finds nothing to list and has only the desktop reader
    // to offer.
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    EXPECT_TRUE(dlg.state().deviceNames.isEmpty());
    EXPECT_FALSE(dlg.state().deviceListEnabled);
    EXPECT_FALSE(dlg.state().throughDeviceEnabled);
    EXPECT_FALSE(dlg.state().throughDevice);
    EXPECT_TRUE(dlg.state().buttonsEnabled);
    WriteReaderCard();
    dlg.OnRead();
    EXPECT_EQ(dlg.state().serialText, QStringLiteral("S/N:439041101"));
    EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:1234"));
    EXPECT_EQ(dlg.state().nameText, QStringLiteral("Kim"));
    EXPECT_EQ(dlg.state().levelText, QStringLiteral("3/1,000,000"));
    // 0x9a4 is 2468, twice the user ID 1234: the ID sits one bit up in the low Wiegand word.
    EXPECT_EQ(dlg.state().wiegandText, QStringLiteral("00000000 000009a4"));
    EXPECT_EQ(dlg.state().groupNames, (QStringList{"Lobby", "Lab"}));
    EXPECT_EQ(dlg.state().duress1Text, QStringLiteral("예"));
    EXPECT_EQ(dlg.state().template1[0], 0x11);
    EXPECT_TRUE(dlg.state().siteKeyEntered);
    // The first read succeeded and left siteKeyEntered set, so this one reuses the key and `asked`
    // stays at 1.
    dlg.OnRead();
    EXPECT_EQ(asked, 1) << "the site key is asked once";
}

TEST_F(CardInfoDeskTest, TheDesktopReaderNotReadyForcesTheDevicePath) {
    CDeviceRecord record;
    record.nKeyID = 3;
    record.nDeviceID = 3;
    record.strName = QStringLiteral("smart reader");
    record.nProtocol = kFamilyModuleReader;
    // Model 2 is one of those the dialog lists. Being registered is all the test needs of this
    // device, as no step selects it or reads a card through it.
    record.nDeviceType = 2;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = 1;
    RegisterDeviceRecord(&record);
    // With the backend gone, the rebuilt smart-card object is not ready. This has to happen before
    // Open, which settles there whether the box is forced on and locked.
    SetDualCommBackend(nullptr);
    readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    EXPECT_EQ(dlg.state().deviceNames, QStringList{"smart reader"});
    EXPECT_TRUE(dlg.state().throughDevice);
    EXPECT_FALSE(dlg.state().throughDeviceEnabled);
    dlg.OnThroughDeviceChanged(false);
    EXPECT_TRUE(dlg.state().throughDevice) << "the box cannot be cleared";
}

// Byte 3 = 0x34: a user card of level 4 on version 4, the command card "Delete All" on version 3.
TEST_F(CardInfoDeskTest, ReaderCardLevelOrCommandKindByVersion) {
    WriteReaderCard();
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    dlg.OnRead();
    EXPECT_EQ(dlg.state().level, 4);
    EXPECT_TRUE(status.texts.isEmpty());

    // The header is parsed, changed and built again instead of patching the version byte in place,
    // because the block carries a CRC and a stale one would make the read fail before the version
    // matters.
    ReaderCardHeader old;
    ASSERT_TRUE(ParseReaderHeader(card->RawBlock(4), old));
    old.nVersion = 3;
    const ReaderHeaderBlock block = BuildReaderHeader(old);
    Poke(4, std::vector<std::uint8_t>(block.begin(), block.end()));
    // A fresh dialog, so that nothing shown by the first read can pass for a result of the second.
    CSmartCardInfoLogic again(readers, 0);
    again.Open();
    again.OnRead();
    // In 0x34 the low half is the level, 4, and the high half is the limit, 3. On version 3 that
    // high half is taken as the command kind, and kind 3 is the name the hook supplies.
    EXPECT_EQ(status.texts, QStringList{"Delete All 커맨드 카드입니다"});
    // A command card belongs to no user, so the ID shows as 0. The serial still appears because
    // the read itself succeeded.
    EXPECT_EQ(again.state().userIdText, QStringLiteral("UserID:0"));
    EXPECT_EQ(again.state().serialText, QStringLiteral("S/N:439041101"));
}

TEST_F(CardInfoDeskTest, DesktopStatusAndSiteKeyQuestion) {
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    giveKey = false;
    dlg.OnRead();
    // The key is asked for before the card is touched, so cancelling leaves the authentication
    // counter at zero.
    EXPECT_EQ(reader->counters().authentications, 0) << "Cancel abandons the read";
    giveKey = true;
    dlg.OnRead(); // a blank card: never formatted
    EXPECT_EQ(status.ids.back(), 2063);
    EXPECT_TRUE(dlg.state().serialText.isEmpty()) << "no card was read: no serial is shown";
    EXPECT_FALSE(dlg.state().siteKeyEntered);
    reader->TakeCard();
    dlg.OnRead();
    EXPECT_EQ(status.ids.back(), 2062) << "no card";
    // One question each for the cancelled read, the blank card and the empty reader. None of them
    // succeeded, so no key was kept in between.
    EXPECT_EQ(asked, 3) << "every failed operation asks again";
    // The two formats number their errors differently but share status ids: -1 in the reader
    // format and -11 in the terminal format both give 2061.
    EXPECT_EQ(ReaderFormatStatusId(-5), 2068) << "a card of another site key";
    EXPECT_EQ(ReaderFormatStatusId(-1), 2061);
    EXPECT_EQ(TerminalFormatStatusId(-13), 2064);
    EXPECT_EQ(TerminalFormatStatusId(-11), 2061);
    EXPECT_EQ(TerminalFormatStatusId(-3), 2062);
    EXPECT_EQ(TerminalFormatStatusId(-10), 2260);
}

// Formatting through the desktop reader deletes the card's row; the shown card is cleared.
TEST_F(CardInfoDeskTest, DesktopFormatDeletesTheIssuedCard) {
    for (int type : {0, 1}) {
        SCOPED_TRACE(type);
        deleted.clear();
        // Each pass needs a new blank, since the pass before has left its card under the site key.
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes);
        CSmartCardInfoLogic dlg(readers, type);
        dlg.Open();
        dlg.OnFormat();
        // The row is found by the card's serial number, not by a user ID.
        EXPECT_EQ(deleted, std::vector<std::uint32_t>{0x1A2B3C4D});
        EXPECT_EQ(status.ids.back(), 2052);
        // After a format the fields show zeros, whereas a failed read leaves them empty.
        EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:0"));
        EXPECT_EQ(dlg.state().wiegandText, QStringLiteral("00000000 00000000"));
        EXPECT_TRUE(Keyed(4, primary)) << "formatted with the entered key";
    }
    // Block 5 lies in sector 1, so the format breaks off on a write. The row must then survive,
    // because the card may still be in use.
    reader->faults().writeFailBlock = 5;
    deleted.clear();
    CSmartCardInfoLogic failing(readers, 1);
    failing.Open();
    failing.OnFormat();
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(status.ids.back(), 2055);
}

TEST_F(CardInfoDeskTest, TerminalCardsNamesAndGroups) {
    struct Case {
        const char* what;
        const char* name;
        std::uint32_t keyB;
        QString shownName;
        QStringList groups;
    };
    // The group bytes are read from the low end of keyB. 0xFFFF0706 names groups 6 and 7, which
    // are not in the map, so it ends in the same "No group" entry as a card with no groups at all.
    const Case cases[] = {
        {"a name and two known groups", "Park", 0xFFFF0905u, "Park", {"Lobby", "Lab"}},
        {"a name equal to the user ID's digits", "77", 0xFFFF0905u, "", {"Lobby", "Lab"}},
        {"no group byte names a known group", "Park", 0xFFFF0706u, "Park", {"No group"}},
        {"no groups on the card", "Park", 0xFFFFFFFFu, "Park", {"No group"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PutBlank(0x00C0FFEE, deskcardsim::SimMifareCard::k1KBytes);
        WriteTerminalCard(c.name, c.keyB);
        CSmartCardInfoLogic dlg(readers, 1);
        dlg.Open();
        dlg.OnRead();
        // 12648430 is 0x00C0FFEE in decimal.
        EXPECT_EQ(dlg.state().serialText, QStringLiteral("S/N:12648430"));
        EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:77"));
        // Level 2, as WriteTerminalCard sets it. The text says "low".
        EXPECT_EQ(dlg.state().levelText, QStringLiteral("낮음 (1/10,000)"));
        EXPECT_EQ(dlg.state().nameText, c.shownName);
        EXPECT_EQ(dlg.state().groupNames, c.groups);
        EXPECT_EQ(dlg.state().selectedGroup, 0);
    }
}

// Card files of the simulated reader: the written card is copied to a file under another serial and
// damaged there, byte by byte, as a worn or half-written card would be.
class CardInfoDamagedCardTest : public CardInfoDeskTest {
  protected:
    // The base SetUp still opens the reader on the card in memory. The folder comes into play only
    // once a test calls UseCardFiles.
    void SetUp() override {
        CardInfoDeskTest::SetUp();
        ASSERT_TRUE(m_folderDir.isValid());
    }
    // From now on the reader reads the card files of the folder.
    void UseCardFiles() { reader->UseFolder(m_folderDir.path().toStdString()); }
    // Saves the card in the fixture's memory as the file of `serial`, with `damage` applied to it.
    void SaveCopy(std::uint32_t serial, const std::function<void(std::vector<std::uint8_t>&)>& damage) {
        // Copies the image, so the card in memory stays intact and later copies start from
        // undamaged data.
        std::vector<std::uint8_t> image = card->Image();
        for (int i = 0; i < 4; ++i) {
            // The serial is stored in the first four bytes, lowest byte first: 0x0B000001 becomes
            // 01 00 00 0B.
            image[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(serial >> (8 * i));
        }
        damage(image);
        QFile file(QString::fromStdString(Folder().CardPath(serial)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when `file` goes out of scope, so the image is complete on disk
        // before a test puts the card on the reader.
        file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
    }
    void PutOnReader(std::uint32_t serial) {
        std::string error;
        ASSERT_TRUE(Folder().Put(serial, error)) << error;
    }
    // A new object for each call is enough because the folder on disk holds the state. The reader
    // is given the same path in UseCardFiles.
    deskcardsim::SimDeskCardFolder Folder() const {
        return deskcardsim::SimDeskCardFolder(m_folderDir.path().toStdString());
    }

    QTemporaryDir m_folderDir;
};

// A card whose header reads but whose template area or trailer fails, or whose header fails its
// CRC, clears every field the card before it filled, shows the read failure naming what failed and
// leaves no unverified byte in the pictures.
TEST_F(CardInfoDamagedCardTest, ADamagedReaderCardClearsEveryFieldAndNamesWhatFailed) {
    WriteReaderCard(); // user 1234, template 1 starting with 0x11, groups 5 and 9 (header block 4)
    constexpr std::uint32_t kGood = 0x0A0A0A0A;
    // The good copy is the yardstick for all cases. WriteReaderCard has to come first, as SaveCopy
    // takes whatever the card in memory holds at that moment.
    SaveCopy(kGood, [](auto&) {});
    UseCardFiles();
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        int readFailBlock;
        QString named;
    };
    // Offsets are block * 16 + byte, so 33 * 16 + 14 is image byte 542. The first three cases
    // damage the data and leave readFailBlock at -1, meaning no fault. The last two keep the data
    // whole and make the reader fail on a block: 9 lies in the template area, 7 is the trailer of
    // the header's sector, which holds the access groups.
    const Case cases[] = {
        {"header CRC", [](auto& image) { image[4 * 16 + 5] ^= 0x40; }, -1, "헤더 CRC 불일치"},
        {"template area 1, first block", [](auto& image) { image[5 * 16 + 0] ^= 0x01; }, -1,
         "첫번째 지문 영역 CRC 불일치"},
        // 350 bytes in 22 data blocks from block 5: the CRC is in bytes 14 and 15 of block 33.
        {"template area 1, its CRC bytes", [](auto& image) { image[33 * 16 + 14] ^= 0xFF; }, -1,
         "첫번째 지문 영역 CRC 불일치"},
        {"template area 1 unreadable", [](auto&) {}, 9, "첫번째 지문 영역을 읽을 수 없음"},
        {"the header sector's trailer", [](auto&) {}, 7, "헤더 섹터 트레일러(출입 그룹)를 읽을 수 없음"},
    };
    std::uint32_t serial = 0x0B000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++serial;
        SaveCopy(serial, c.damage);
        CSmartCardInfoLogic dlg(readers, 0);
        dlg.Open();
        // The good card is read first to fill the fields. Without it the empty fields checked
        // below would prove nothing, as a new dialog may start out empty.
        PutOnReader(kGood);
        dlg.OnRead();
        ASSERT_EQ(dlg.state().userIdText, QStringLiteral("UserID:1234"));
        ASSERT_EQ(dlg.state().template1[0], 0x11);
        ASSERT_TRUE(dlg.state().failureText.isEmpty());

        PutOnReader(serial);
        // The fault belongs to the reader and not to the card, so it is set only after the good
        // read and taken back right after the failing one. Left on, it would spoil the good read
        // of the next case.
        reader->faults().readFailBlock = c.readFailBlock;
        dlg.OnRead();
        reader->faults().readFailBlock = -1;
        const QString failure = QStringLiteral("카드 읽기 실패: ") + c.named;
        EXPECT_EQ(status.texts.last(), failure);
        EXPECT_EQ(dlg.state().failureText, failure);
        // Both the numbers and their texts are checked, since a stale number behind an empty text
        // could still be used.
        const auto& st = dlg.state();
        EXPECT_TRUE(st.serialText.isEmpty());
        EXPECT_EQ(st.serialNo, 0u);
        EXPECT_EQ(st.userId, 0u);
        EXPECT_TRUE(st.userIdText.isEmpty());
        EXPECT_TRUE(st.nameText.isEmpty());
        EXPECT_TRUE(st.groupNames.isEmpty());
        EXPECT_TRUE(st.wiegandText.isEmpty());
        EXPECT_EQ(st.level, 0);
        EXPECT_TRUE(st.levelText.isEmpty());
        EXPECT_TRUE(st.duress1Text.isEmpty());
        EXPECT_TRUE(std::all_of(st.template1.begin(), st.template1.end(), [](std::uint8_t b) {
            return b == 0;
        })) << "no byte that failed its check is drawn";
        EXPECT_TRUE(
            std::all_of(st.template2.begin(), st.template2.end(), [](std::uint8_t b) { return b == 0; }));
        EXPECT_FALSE(st.siteKeyEntered) << "a failed read asks for the key again";
    }
    // The reader's own buffers: a template area whose CRC fails leaves nothing in them.
    SaveCopy(0x0C000000, [](auto& image) { image[5 * 16 + 0] ^= 0x01; });
    PutOnReader(0x0C000000);
    // Goes past the dialog to the reader object. No keys are set here, so the read works with
    // those the dialogs above left loaded.
    CDeskSmartCard& desk = readers.SmartCard();
    std::array<std::uint8_t, 384> t1{}, t2{};
    // Filled with a value other than zero, so that zeros afterwards show that ReadCard cleared the
    // buffer and did not merely leave it alone.
    t1.fill(0xEE);
    int count = 0, d1 = 0, d2 = 0, groupCount = 0, level = 0;
    std::uint8_t groups[4] = {};
    std::uint32_t user = 0, w1 = 0, w2 = 0;
    EXPECT_EQ(desk.ReadCard(count, t1.data(), t2.data(), user, d1, d2, groupCount, groups, level, w1, w2),
              -2);
    EXPECT_EQ(desk.LastReadFault(), CDeskSmartCard::ReadFault::Area1Crc);
    EXPECT_TRUE(std::all_of(t1.begin(), t1.end(), [](std::uint8_t b) { return b == 0; }));
}

// The terminal format: a template that fails its CRC clears the fields of the card read before.
TEST_F(CardInfoDamagedCardTest, ADamagedTerminalCardClearsEveryFieldAndNamesTheTemplate) {
    WriteTerminalCard("Park", 0xFFFF0905u);
    CDeskMifareCard& desk = readers.MifareCard();
    TQMifareCardHeader record;
    // The header is read back and written again with one template declared, so that the dialog has
    // a template whose CRC it must check.
    ASSERT_EQ(desk.ReadHeader(record), 0);
    record.nTemplateCount = 1;
    ASSERT_EQ(desk.WriteHeader(record), 0);
    std::array<std::uint8_t, 384> t{};
    t[0] = 0x22;
    // Templates count from 0 here but from 1 in the failure text, so template 0 is reported as
    // area 1.
    ASSERT_EQ(desk.WriteTemplate(0, t.data()), 0);
    constexpr std::uint32_t kGood = 0x0A0A0A0A;
    constexpr std::uint32_t kDamaged = 0x0D0D0D0D;
    SaveCopy(kGood, [](auto&) {});
    // Flips one bit in image byte 131. The header blocks stay whole, so the failure comes only
    // after user and name could be read.
    SaveCopy(kDamaged, [](auto& image) { image[8 * 16 + 3] ^= 0x10; }); // template 1 starts at block 8
    UseCardFiles();
    // One dialog reads both cards, so the fields of the good card are there to be cleared by the
    // damaged one.
    CSmartCardInfoLogic dlg(readers, 1);
    dlg.Open();
    PutOnReader(kGood);
    dlg.OnRead();
    ASSERT_EQ(dlg.state().userIdText, QStringLiteral("UserID:77"));
    ASSERT_EQ(dlg.state().nameText, QStringLiteral("Park"));
    PutOnReader(kDamaged);
    dlg.OnRead();
    EXPECT_EQ(status.texts.last(), QStringLiteral("카드 읽기 실패: 1번째 지문 영역 CRC 불일치"));
    EXPECT_TRUE(dlg.state().serialText.isEmpty());
    EXPECT_TRUE(dlg.state().userIdText.isEmpty());
    EXPECT_TRUE(dlg.state().nameText.isEmpty());
    EXPECT_TRUE(dlg.state().groupNames.isEmpty());
    EXPECT_TRUE(std::all_of(dlg.state().template1.begin(), dlg.state().template1.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

// Checks the last named level and the first one past it: 10 and 11 for reader cards, 5 and 6 for
// terminal cards. 15 is the most that the half byte on a reader card can hold. Levels beyond the
// names give an empty text.
TEST(CardInfoTexts, LevelNamesAndTheirLimits) {
    EXPECT_EQ(ReaderCardLevelName(0), QStringLiteral("Quillet Default"));
    EXPECT_EQ(ReaderCardLevelName(10), QStringLiteral("Bypass"));
    EXPECT_TRUE(ReaderCardLevelName(11).isEmpty());
    EXPECT_TRUE(ReaderCardLevelName(15).isEmpty());
    EXPECT_EQ(TerminalCardLevelName(0), QStringLiteral("장치설정을 따름"));
    EXPECT_EQ(TerminalCardLevelName(5), QStringLiteral("아주 높음 (1/10,000,000)"));
    EXPECT_TRUE(TerminalCardLevelName(6).isEmpty());
    EXPECT_TRUE(TerminalCardLevelName(255).isEmpty());
}
