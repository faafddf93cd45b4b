// The card-ID and Wiegand-read dialogs: the bit order of the Wiegand words, the duplicate check,
// reading a card ID from a terminal by its firmware, a Wiegand read from a module reader, and what
// the page keeps after each dialog.
#include "UsersTestSupport.h"
#include "tests/users/ConnectedDeviceTestSupport.h"

#include "core/GlobalMaps.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "users/CardId.h"
#include "users/UserCardOps.h"
#include "users/ui/CardIdDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

namespace {

// Stands in for the card page that the dialog handlers report to. It counts value refreshes and
// keeps the synced user IDs in call order; the other notifications are accepted and dropped.
class CardIdPageHost : public ICardPageHost {
  public:
    void ShowValues() override { ++shown; }
    void RepaintFingers() override {}
    void UpdateButtons() override {}
    void SyncUserID(uint32_t id) override { synced.push_back(id); }
    void SyncUserDetails(const QString&, const QString&, int, const QDateTime&, const QDateTime&) override {}
    void PassAccessGroups(const std::array<uint8_t, 4>&) override {}
    void PassEntranceLimit(int) override {}
    int shown = 0;
    std::vector<uint32_t> synced;
};

// Turns the first count cells into digits, so a whole frame can be compared as one string. A cell
// still holding the filler 7 would show up as a '7' in that string. The caller keeps count within
// the size of the array.
std::string CardIdCellsText(const CWiegandFormatData::Cells& cells, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += char('0' + cells[size_t(i)]);
    }
    return text;
}

TEST(CardIdBitsTest, MostSignificantBitFirst) {
    CWiegandFormatData::Cells cells{};
    // The filler differs from both bit values, so the check of cell 26 below proves that the
    // conversion also clears the cells beyond the bit count.
    cells.fill(7);
    // The 26-bit frame of ID 4660: even parity 1, facility 0, 0x1234, odd parity 1.
    WiegandWordsToBits(0, 0x2002469, 26, cells);
    EXPECT_EQ(CardIdCellsText(cells, 26), "10000000000010010001101001");
    EXPECT_EQ(cells[26], 0);
    CWiegandFormatData format(CWiegandFormatData::kStandard26);
    EXPECT_EQ(format.ExtractID(cells), std::optional<uint32_t>(4660));
    // Bits from 32 on come from the first word.
    WiegandWordsToBits(0x80000001, 0x00000001, 64, cells);
    // With 64 bits, cell 0 is the top bit of the first word and cell 31 its lowest, both set in
    // 0x80000001. Cell 32 starts the second word, whose only set bit ends up in cell 63.
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[31], 1);
    EXPECT_EQ(cells[32], 0);
    EXPECT_EQ(cells[63], 1);
}

// --- Duplicate check ---

class CardIdDuplicateTest : public UsersTest {};

// The check has to tell a user's own stored card from the same card held by somebody else. The
// form carries no user here, so the card ID it started with makes the difference: 5000 against an
// initial 5000 passes, 5000 against an initial 0 is refused.
TEST_F(CardIdDuplicateTest, OwnCardPassesOtherUsersCardsDoNot) {
    Store(1);
    Store(2);
    RawUserDb raw(MainPath());
    raw.Exec("update tb_userinfo set nRFID=5000, nCardVersion=21, nCardCustomID=3 where nUserID=1");
    // User 2 holds a version-0 card, stored with its bytes reversed: 0x01020304 as 0x04030201.
    raw.Exec("update tb_userinfo set nRFID=67305985, nCardVersion=0, nCardCustomID=0 where nUserID=2");
    // An empty shown list means that the check passes and reports nothing. The last case asks with
    // version 21 and custom ID 9 and still hits user 2, so a stored version-0 card is matched by
    // its number alone, after its bytes are put back in order.
    const struct {
        uint32_t cardID;
        uint32_t initial;
        int version;
        int custom;
        std::vector<int> shown;
    } cases[] = {
        {5000, 5000, 21, 3, {}},                       // the user's own card, counted but kept
        {0, 5000, 21, 3, {}},                          // no card: no check
        {5000, 0, 21, 3, {kIdsCardIdDuplicate}},       // user 1's card for someone else
        {5000, 0, 21, 4, {}},                          // another custom ID
        {0x01020304, 0, 21, 9, {kIdsCardIdDuplicate}}, // user 2's version-0 card
    };
    for (const auto& c : cases) {
        CCardIDForm form;
        form.cardID = c.cardID;
        form.initialCardID = c.initial;
        form.cardVersion = c.version;
        form.cardCustomID = c.custom;
        m_status.ids.clear();
        EXPECT_EQ(form.CheckDuplicate(), c.shown.empty()) << c.cardID;
        EXPECT_EQ(m_status.ids, c.shown) << c.cardID;
    }
    // Without the table the query itself fails. That must refuse the card as well, but with its
    // own status, so that a failed check is not mistaken for a duplicate.
    raw.Exec("drop table tb_userinfo");
    CCardIDForm broken;
    broken.cardID = 9;
    m_status.ids.clear();
    EXPECT_FALSE(broken.CheckDuplicate());
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsCardIdCheckFailed});
}

// --- Reading a card ID from a terminal ---

class CardIdTerminalTest : public UsersConnectedTerminalFixture {
  protected:
    // Puts a new configuration for device 1 into the global cache, replacing an earlier one, and
    // must run before the read that depends on it. The text is copied without its terminator, so
    // the bytes after it in the record have to end it, and it has to fit behind the firmware
    // offset.
    void SetFirmware(const char* text) {
        auto config = std::make_unique<CTalonisConfig>();
        config->nDeviceID = 1;
        std::memcpy(config->sysInfo.data() + kSysInfoFirmwareOffset, text, std::strlen(text));
        g_TalonisConfigCache.SetAt(1, std::move(config));
    }
    // Lays a card on simulated terminal 1. The second number is what an extended read returns as
    // the custom ID.
    void PresentCard(uint32_t id, uint32_t second) {
        m_sim.with(1, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::PresentedInput>().card = portavia::sim::PresentedInput::Card{id, second};
        });
    }
};

// The same card gives different results by firmware. Under 1.2 the second number 5 is not taken:
// the form gets custom ID 1 and version 0. Under 1.3 the 5 arrives as the custom ID and the
// version is the custom one.
TEST_F(CardIdTerminalTest, FirmwareChoosesTheCall) {
    const struct {
        const char* firmware;
        int custom;
        int version;
    } cases[] = {{"1.2", 1, 0}, {"1.3", 5, kCardVersionCustom}};
    for (const auto& c : cases) {
        SetFirmware(c.firmware);
        PresentCard(123456, 5);
        CCardIDForm form;
        EXPECT_TRUE(form.OnReadCardID(g_DeviceMap.Lookup(1))) << c.firmware;
        EXPECT_EQ(form.cardID, 123456u) << c.firmware;
        EXPECT_EQ(form.cardCustomID, c.custom) << c.firmware;
        EXPECT_EQ(form.cardVersion, c.version) << c.firmware;
    }
}

// A Quillet Plus gives card version 21: a type-17 reader the serial number of its Mifare card
// (custom ID 0), any other type the extended card-ID read.
TEST_F(CardIdTerminalTest, QuilletPlusReadsByItsType) {
    // Both kinds of card are present at once, so only the device type can decide which of them is
    // read.
    PresentCard(123456, 5);
    m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        auto& mifare = t.state<portavia::sim::MifareStore>();
        mifare.cardPresent = true;
        mifare.card.assign(92, 0);
        // The serial number is taken low byte first: 0x78, 0x56 and then zeros make 0x5678.
        mifare.card[0] = 0x78;
        mifare.card[1] = 0x56;
        return 0;
    });
    CDeviceRecord* record = g_DeviceMap.Lookup(1);
    // The record in the global map is changed in place, and the loop below changes only its type
    // between the reads.
    record->nProtocol = kFamilyQL2Reader;
    const struct {
        int type;
        uint32_t id;
        int custom;
    } cases[] = {{17, 0x5678, 0}, {12, 123456, 5}};
    for (const auto& c : cases) {
        record->nDeviceType = c.type;
        CCardIDForm form;
        EXPECT_TRUE(form.OnReadCardID(record)) << c.type;
        EXPECT_EQ(form.cardID, c.id) << c.type;
        EXPECT_EQ(form.cardCustomID, c.custom) << c.type;
        EXPECT_EQ(form.cardVersion, kCardVersionCustom) << c.type;
    }
}

// The form starts with card ID 77 to show that a cancelled read leaves 0 behind, not the earlier
// card. One queued answer and one recorded message mean that Cancel ends the attempt without
// another read.
TEST_F(CardIdTerminalTest, NoCardAsksRetryAndCancelClearsTheId) {
    SetFirmware("1.3");
    m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        // Shortens the time the simulated terminal waits for a card, so the failure comes after 10
        // ms.
        t.state<portavia::sim::PresentedInput>().noInputWaitMs = 10;
    });
    m_prompter.AnswerMessage(IDCANCEL);
    CCardIDForm form;
    form.cardID = 77;
    EXPECT_FALSE(form.OnReadCardID(g_DeviceMap.Lookup(1)));
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(kIdsCardIdNotRead)});
    EXPECT_EQ(form.cardID, 0u);
}

// --- Wiegand read from a module reader ---

class CardIdWiegandTest : public UsersModuleReaderFixture {
  protected:
    // Replies to command 194: 'b' (busy) first, then the final flag with the two words.
    void AnswerWiegand(uint8_t flag, uint32_t word1, uint32_t word2) {
        // Both replies answer a single command, so the reader's side has to pass over the busy one
        // and wait for the next. The casts only change the type; the 32 bits of each word stay the
        // same.
        m_sim->SetHandler(kWiegandReadCommand, [=](portavia::sim::ModuleContext& c) {
            c.Reply('b');
            c.Reply(flag, int32_t(word1), int32_t(word2));
        });
    }
    CWiegandFormatData m_format{CWiegandFormatData::kStandard26};
};

TEST_F(CardIdWiegandTest, ReplyAGivesTheWordsAndTheUserId) {
    // A recognisable timeout is set first, because the read works with a global setting and must
    // leave it as it was found.
    MQ_SetGenericCommandTimeout(3000);
    AnswerWiegand('a', 0, 0x2002469);
    CWiegandReadForm form;
    form.OnReadWiegand(m_format);
    EXPECT_TRUE(form.okEnabled);
    EXPECT_EQ(form.userID, 4660u);
    // The text shows both words as eight hexadecimal digits each, first word in front. The user ID
    // 4660 comes from the same words through the 26-bit format.
    EXPECT_EQ(form.wiegandText, QStringLiteral("00000000 02002469"));
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsWiegandRead});
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 3000);
}

// The final reply carries the words 1 and 2, but its flag is not 'a', so no user ID may be taken
// from them. The timeout has to come back on this path too, and the button must follow the form's
// flag.
TEST_F(CardIdWiegandTest, AnyOtherFlagLeavesOkDisabled) {
    MQ_SetGenericCommandTimeout(3000);
    AnswerWiegand('c', 1, 2);
    CWiegandReadForm form;
    CWiegandReadDlg dialog(form, m_format);
    dialog.OnReadWiegand();
    EXPECT_FALSE(form.okEnabled);
    EXPECT_FALSE(dialog.OkButton()->isEnabled());
    EXPECT_EQ(form.userID, 0u);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 3000);
}

TEST_F(CardIdWiegandTest, RawWordsAreKeptOnlyWhenAsked) {
    CDeviceRecord reader;
    reader.nProtocol = kFamilyModuleReader;
    for (const bool raw : {false, true}) {
        // Each pass starts from a fresh state holding {9, 9}, so a result of {0, 0} shows that the
        // old words were cleared and not just left alone.
        CardPageState state;
        state.device = &reader;
        state.userID = 1;
        state.cardWiegand = {9, 9};
        CardIdPageHost host;
        CardIdDialogRunners runners;
        // Replaces the dialog: it fills the form as a successful read would and returns true for
        // OK. The user ID is taken over in both passes; only useRawWiegand decides whether the
        // words go along with it.
        runners.wiegand = [raw](CWiegandReadForm& form) {
            form.userID = 4660;
            form.wiegandWord1 = 0;
            form.wiegandWord2 = 0x2002469;
            form.useRawWiegand = raw ? 1 : 0;
            return true;
        };
        OnWiegandCardID(state, host, runners, false);
        EXPECT_EQ(state.userID, 4660u);
        EXPECT_EQ(host.synced, std::vector<uint32_t>{4660});
        EXPECT_EQ(state.cardWiegand,
                  raw ? (std::array<uint32_t, 2>{0, 0x2002469}) : (std::array<uint32_t, 2>{0, 0}));
    }
}

// --- The dialogs on screen ---

class CardIdDialogTest : public UsersTest {};

TEST_F(CardIdDialogTest, DirectEntryUnlocksTheEditsAndOkTakesThem) {
    Store(1);
    CCardIDForm form;
    form.userID = 1;
    form.cardCustomID = 1;
    form.cardID = 12;
    form.initialCardID = 12;
    CCardIDDlg dialog(form, nullptr);
    // The custom ID is padded to three digits, so 1 is shown as 001.
    EXPECT_EQ(dialog.CustomIdEdit()->text(), QStringLiteral("001"));
    EXPECT_TRUE(dialog.CardIdEdit()->isReadOnly());
    dialog.DirectEntryBox()->click();
    EXPECT_FALSE(dialog.CardIdEdit()->isReadOnly());
    // Ten digits beyond 32 bits are refused, not taken as card ID 0.
    dialog.CardIdEdit()->setText(QStringLiteral("4294967296"));
    // The answer has to be queued before accept, which asks while it runs. 4294967296 is 2^32 and
    // would wrap to 0 in 32 bits; the dialog stays open and the form keeps 12.
    m_prompter.AnswerMessage(IDOK);
    dialog.accept();
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(27050)});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(form.cardID, 12u);
    // The largest 32-bit value is still a valid card ID. Accepting the typed number also sets the
    // custom card version.
    dialog.CardIdEdit()->setText(QStringLiteral("4294967295"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(form.cardID, 4294967295u);
    EXPECT_EQ(form.cardVersion, kCardVersionCustom);
}

// Runs only when a target folder is given. The folder must already exist, since a failed save
// fails the test.
TEST_F(CardIdDialogTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CCardIDForm cardForm;
    cardForm.deviceText = QStringLiteral("본관 출입구");
    cardForm.userID = 1024;
    cardForm.cardCustomID = 21;
    // A ten-digit number above the signed 32-bit range shows the edit at full width.
    cardForm.cardID = 3735928559u;
    CCardIDDlg cardDialog(cardForm, nullptr);
    cardDialog.show();
    EXPECT_TRUE(cardDialog.grab().save(QDir(folder).filePath(QStringLiteral("CardIDDlg.png"))));

    CWiegandFormatData format(CWiegandFormatData::kStandard26);
    CWiegandReadForm wiegandForm;
    wiegandForm.deviceText = QStringLiteral("Quillet 1");
    wiegandForm.userID = 4660;
    wiegandForm.wiegandText = QStringLiteral("00000000 02002469");
    CWiegandReadDlg wiegandDialog(wiegandForm, format);
    wiegandDialog.show();
    EXPECT_TRUE(wiegandDialog.grab().save(QDir(folder).filePath(QStringLiteral("WiegandReadDlg.png"))));
}

} // namespace
