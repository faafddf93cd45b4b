// The user sheet's card buttons with the simulated desktop reader, as the program wires them: a card
// that cannot be read (a blank card, a card keyed with another site key) leaves the user's stored
// fingerprints and card number as they were, and OK stores them unchanged.
#include "ProgramDriver.h"
#include "UserSheetSupport.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "cards/format/SiteKey.h"
#include "core/app/PortaviaApp.h"
#include "deskcard/SimDeskCard.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "tests/common/RawDb.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QDialog>
#include <QLabel>
#include <QDir>
#include <QPushButton>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

namespace {

using e2e::ProgramDriver;

constexpr uint32_t kBlankCard = 0x1A2B3C4D;
constexpr uint32_t kOtherKeyCard = 0x55667788;

// The desktop reader set to the simulated one, with two cards in its folder: a blank card and one
// whose sectors (but the first) open only with a site key nobody here knows.
std::unique_ptr<deskcardsim::SimDeskCardFolder>
SimulatedDeskCards(const ProgramDriver& driver, int blankBytes = deskcardsim::SimMifareCard::k1KBytes) {
    const QString cards = driver.DataFolder().filePath(QStringLiteral("deskcards"));
    EXPECT_TRUE(QDir().mkpath(cards));
    auto folder = std::make_unique<deskcardsim::SimDeskCardFolder>(cards.toStdString());
    std::string error;
    EXPECT_TRUE(folder->MakeBlank(kBlankCard, blankBytes, error)) << error;
    EXPECT_TRUE(folder->MakeBlank(kOtherKeyCard, deskcardsim::SimMifareCard::k1KBytes, error)) << error;
    std::optional<deskcardsim::SimMifareCard> keyed = folder->Load(kOtherKeyCard);
    EXPECT_TRUE(keyed.has_value());
    if (keyed) {
        const uint8_t trailer[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0xFF, 0x07,
                                     0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int sector = 1; sector < keyed->SectorCount(); ++sector) {
            EXPECT_TRUE(keyed->WriteBlock(keyed->FirstBlockOfSector(sector) + 3, trailer));
        }
        EXPECT_TRUE(folder->Save(*keyed));
    }
    QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("DeskReader/Backend"), QStringLiteral("simulated"));
    settings.setValue(QStringLiteral("DeskReader/SimFolder"), cards);
    return folder;
}

// User 1 with two fingerprints and a card number, as an earlier run stored him.
void StoreUserWithTwoFingers() {
    auto user = std::make_unique<CUserData>();
    user->nUserID = 1;
    user->strUserName = QStringLiteral("사용자 1");
    user->nTemplateNum = 2;
    user->nCardNo = 777;
    std::memset(user->AllocTemplate(0), 0x31, kTemplateBytes);
    std::memset(user->AllocTemplate(1), 0x32, kTemplateBytes);
    ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
    user.release(); // the list holds it
}

// The lengths of user 1's two stored templates and his template count, as the database holds them.
std::string StoredFingers() {
    RawDb raw(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    return raw.Value(
               "SELECT length(template1) || '/' || length(template2) FROM tb_template WHERE nUserID=1") +
           " count " + raw.Value("SELECT nTemplateNum FROM tb_userinfo WHERE nUserID=1");
}

TEST(ProgramCardSheet, ACardThatCannotBeReadLeavesTheStoredFingerprints) {
    ProgramDriver driver;
    const auto cards = SimulatedDeskCards(driver);
    ASSERT_TRUE(driver.StartAfterEarlierRun([] { StoreUserWithTwoFingers(); }));
    const std::string before = StoredFingers();
    ASSERT_EQ(before.substr(before.size() - 8), " count 2") << before;
    ASSERT_NE(before.substr(0, 2), "0/") << before;
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ProgramDriver::Pump(50);

    QStringList statuses;
    e2e::OnUserSheetFingerPage(
        driver, false,
        [&](QWidget* sheet, QWidget* fingers) {
            QPushButton* read = e2e::CardButton(fingers, e2e::kCardReadButton);
            for (uint32_t card : {kBlankCard, kOtherKeyCard}) {
                std::string error;
                ASSERT_TRUE(cards->Put(card, error)) << error;
                // The site-key question comes first; its empty field stands for the factory key.
                driver.OnNextModal([](QWidget* keys) { qobject_cast<QDialog*>(keys)->accept(); });
                const qsizetype from = driver.trace.size();
                read->click();
                ProgramDriver::Pump(50);
                statuses << driver.trace.mid(from).filter(QStringLiteral("status:"));
                driver.ForgetStatus();
            }
            driver.Screenshot(sheet, QStringLiteral("user-sheet-after-failed-reads"));
            ASSERT_TRUE(ProgramDriver::ClickButton(sheet, QStringLiteral("1")));
        },
        30000);
    // Each card says what it is: a card never formatted, a card of another site key.
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("status:") + LoadString(2063),
                                     QStringLiteral("status:") + LoadString(2068)}))
        << statuses.join(QStringLiteral(" | ")).toStdString();

    EXPECT_EQ(StoredFingers(), before);
    RawDb raw(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false);
    EXPECT_EQ(raw.Value("SELECT nCardNo FROM tb_userinfo WHERE nUserID=1"), "777");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The desktop reader's two card formats (the option MifareType): a blank card of the size the
// format's default layout fills, and blocks of the sectors its format writes.
struct DeskFormat {
    const char* name;
    int mifareType;
    int blankBytes;
    std::vector<int> writtenBlocks;
};

void PrintTo(const DeskFormat& f, std::ostream* os) {
    *os << f.name;
}

class ProgramCardSheetFormat : public ::testing::TestWithParam<DeskFormat> {};

// With the user's own site key typed in (as a user does, not the transport key), the sheet's card
// buttons on a factory-blank card: a key typed with letters is refused in the key dialog, the read
// says the card is not formatted, and the format keys every sector it writes with the user's key.
TEST_P(ProgramCardSheetFormat, ABlankCardIsCalledBlankAndFormatsWithTheUsersOwnKey) {
    const DeskFormat& format = GetParam();
    ProgramDriver driver;
    const auto cards = SimulatedDeskCards(driver, format.blankBytes);
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        StoreUserWithTwoFingers();
        theApp.MifareType = format.mifareType;
        ASSERT_EQ(theApp.SaveMifareType(), 1);
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ProgramDriver::Pump(50);
    std::string error;
    ASSERT_TRUE(cards->Put(kBlankCard, error)) << error;
    const QString usersKey = QStringLiteral("123456789012");

    QStringList statuses;
    QStringList keyDialog;
    QString serialShown;
    e2e::OnUserSheetFingerPage(
        driver, false,
        [&](QWidget* sheet, QWidget* fingers) {
            const auto click = [&](int button) {
                const qsizetype from = driver.trace.size();
                e2e::CardButton(fingers, button)->click();
                ProgramDriver::Pump(50);
                statuses << driver.trace.mid(from).filter(QStringLiteral("status:"));
                driver.ForgetStatus();
            };
            // The key question: a key with letters stays in the dialog, the user's number is taken.
            driver.OnNextModal([&](QWidget* keys) {
                ASSERT_TRUE(ProgramDriver::Type(keys, QStringLiteral("ctl1178"), QStringLiteral("otherkey")));
                const qsizetype from = driver.trace.size();
                qobject_cast<QDialog*>(keys)->accept();
                // The refusal shows for 2 s; the driver notes it at its next look at the window.
                ProgramDriver::WaitUntil(
                    [&] { return !driver.trace.mid(from).filter(QStringLiteral("status:")).isEmpty(); },
                    1500);
                keyDialog << driver.trace.mid(from).filter(QStringLiteral("status:"));
                keyDialog << (keys->isVisible() ? QStringLiteral("stays") : QStringLiteral("closed"));
                driver.Screenshot(keys, QStringLiteral("site-key-dialog-refuses-letters"));
                ASSERT_TRUE(ProgramDriver::Type(keys, QStringLiteral("ctl1178"), usersKey));
                qobject_cast<QDialog*>(keys)->accept();
            });
            click(e2e::kCardReadButton); // a blank card
            driver.OnNextModal([&](QWidget* keys) {
                ASSERT_TRUE(ProgramDriver::Type(keys, QStringLiteral("ctl1178"), usersKey));
                qobject_cast<QDialog*>(keys)->accept();
            });
            click(e2e::kCardFormatButton);
            click(e2e::kCardReadButton); // the formatted card (the key is known now)
            if (auto* serial = ProgramDriver::Find<QLabel>(fingers, QStringLiteral("1161"))) {
                serialShown = serial->text();
            }
            driver.Screenshot(sheet, QStringLiteral("user-sheet-after-blank-card-format"));
            // The read took the card's user ID 0: the sheet is closed unchanged, nothing is stored.
        },
        30000);

    EXPECT_EQ(keyDialog,
              (QStringList{QStringLiteral("status:") + LoadString(2068), QStringLiteral("stays")}));
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("status:") + LoadString(2068),   // the key with letters
                                     QStringLiteral("status:") + LoadString(2063),   // not formatted
                                     QStringLiteral("status:") + LoadString(2052),   // formatted
                                     QStringLiteral("status:") + LoadString(2067)})) // read
        << statuses.join(QStringLiteral(" | ")).toStdString();
    // The card file: every sector the format wrote opens with the user's key, not the transport key.
    const std::optional<deskcardsim::SimMifareCard> card = cards->Load(kBlankCard);
    ASSERT_TRUE(card.has_value());
    const SiteKey key = SiteKeyFromValue(123456789012ull);
    deskcardsim::Key6 k;
    std::copy(key.begin(), key.end(), k.begin());
    for (int block : format.writtenBlocks) {
        EXPECT_TRUE(card->KeyAOpens(block, k)) << block;
        EXPECT_FALSE(card->KeyAOpens(block, deskcardsim::kFactoryKey)) << block;
    }
    // The serial as the card list shows it: decimal.
    EXPECT_EQ(serialShown, QStringLiteral("S/N:%1").arg(kBlankCard));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The reader format's default layout fills sectors 1-15 of a 1K card; the terminal format's
// (header block 4, four templates from blocks 8, 44, 80 and 126) needs a 4K card.
INSTANTIATE_TEST_SUITE_P(
    Formats, ProgramCardSheetFormat,
    ::testing::Values(DeskFormat{"reader_format",
                                 0,
                                 deskcardsim::SimMifareCard::k1KBytes,
                                 {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}},
                      DeskFormat{"terminal_format",
                                 1,
                                 deskcardsim::SimMifareCard::k4KBytes,
                                 {4, 8, 36, 44, 80, 124, 128, 144}}),
    [](const ::testing::TestParamInfo<DeskFormat>& info) { return std::string(info.param.name); });

} // namespace
