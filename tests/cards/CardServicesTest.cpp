// The card services the user sheet reaches, filled by the smart-card code, over the simulated
// desktop reader.
#include "DeskReaderTestSupport.h"
#include "DeskReaders.h"
#include "cards/CardInfoLogic.h"
#include "cards/CardServices.h"
#include "core/app/PortaviaApp.h"

namespace {

// Checks CCardServices, the interface through which the user sheet reaches card code, against a
// simulated desktop reader. The fixture builds the smart-card side of CDeskReaders with the
// default layout, and each services object works on that same CDeskReaders. Cards go through a
// fixed order: site keys are set first, then data is written and read back into fresh structures.
// The remaining tests cover key conversion, a missing backend and the site key question.
class CardServicesTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
        theApp.MifareType = 0;
    }
    CDeskReaders readers;
};

} // namespace

TEST_F(CardServicesTest, SiteKeysAsTheInterfaceCarriesThem) {
    // The key's bytes are packed lowest first: 1, 2, 3, 4 become 0x04030201 and 5, 6 become
    // 0x0605.
    const CardSiteKey key{0x04030201u, 0x0605};
    EXPECT_EQ(SiteKeyFromCard(key), (SiteKey{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(CardKeyFromSite(SiteKey{1, 2, 3, 4, 5, 6}), key);
    EXPECT_EQ(CardKeyFromSite(kPublishedTransportKey), (CardSiteKey{0xFFFFFFFFu, 0xFFFF}));
}

TEST_F(CardServicesTest, TheUserSheetWritesAndReadsThroughTheDesktopReader) {
    CCardServices services(readers);
    ASSERT_TRUE(services.DeskReaderAttached());
    EXPECT_EQ(services.ReaderCardTemplateSize(), 350);
    IDeskSmartCard* desk = services.DeskSmartCard();
    ASSERT_NE(desk, nullptr);
    // The smart-card calls report success as 1, whereas the terminal card calls further down
    // report it as 0.
    ASSERT_EQ(desk->SetSiteKeys(CardKeyFromSite(primary), CardKeyFromSite(kPublishedTransportKey)), 1);
    ASSERT_NE(desk->Format(), 0);
    DeskSmartCardData data;
    data.templateCount = 1;
    data.template1[0] = 0x42;
    data.userID = 1234;
    data.groupCount = 2;
    data.groups = {5, 9, 0xFF, 0xFF};
    data.level = 4;
    data.entranceLimit = 3;
    ASSERT_EQ(desk->WriteCard(data), 1);
    DeskSmartCardInfo info;
    ASSERT_EQ(desk->CheckCard(info), 1);
    EXPECT_EQ(info.cardNo, 0x1A2B3C4Du);
    EXPECT_EQ(info.version, 4);
    // One byte carries two values: the entrance limit 3 in the high half and the level 4 in the
    // low half give 0x34.
    EXPECT_EQ(info.level, 0x34);
    DeskSmartCardData back;
    ASSERT_EQ(desk->ReadCard(back), 1);
    EXPECT_EQ(back.userID, 1234u);
    EXPECT_EQ(back.groupCount, 2);
    EXPECT_EQ(back.groups[1], 9);
    EXPECT_EQ(back.template1[0], 0x42);
    EXPECT_TRUE(Keyed(4, primary));
    EXPECT_EQ(services.CommandCardName(3), SmartCardCommandName(3));
}

TEST_F(CardServicesTest, WithoutABackendThereIsNoDesktopReader) {
    SetDualCommBackend(nullptr);
    // The reader is built again because the one from SetUp was made while a backend was present.
    readers.BuildSmartCard(nullptr, CSmartCardLayout::DefaultForm().data());
    CCardServices services(readers);
    EXPECT_FALSE(services.DeskReaderAttached());
    EXPECT_EQ(services.DeskSmartCard(), nullptr);
    EXPECT_EQ(services.DeskMifareCard(), nullptr);
}

TEST_F(CardServicesTest, TerminalCardsAndTheSiteKeyQuestion) {
    CCardServices services(readers);
    MifareConfig config;
    config.SetWord(MifareConfig::kHeaderBlock, 4);
    config.SetWord(MifareConfig::kTemplateCount, 1);
    config.SetWord(MifareConfig::kTemplateSize, 254);
    config.SetTemplateStart(0, 8);
    // The card is opened with this configuration before the services are asked for it, and the
    // template size of 254 comes from there.
    ASSERT_EQ(readers.OpenMifareCard(config.data()), 0);
    EXPECT_EQ(services.MifareCardTemplateSize(), 254);
    IDeskMifareCard* desk = services.DeskMifareCard();
    ASSERT_NE(desk, nullptr);
    ASSERT_EQ(desk->SetSiteKeys(CardKeyFromSite(primary), CardKeyFromSite(kPublishedTransportKey)), 0);
    MifareHeaderBytes header{};
    header[4] = 0x39; // user 57
    header[13] = 1;
    header[24] = header[25] = header[26] = header[27] = 0xFF;
    ASSERT_EQ(desk->WriteHeader(header), 0);
    CardTemplateBuffer t{};
    t[0] = 7;
    ASSERT_EQ(desk->WriteTemplate(0, t), 0);
    EXPECT_EQ(t[254], 0) << "the caller's buffer is left as it was";
    MifareHeaderBytes back{};
    ASSERT_EQ(desk->ReadHeader(back), 0);
    EXPECT_EQ(back[4], 0x39);
    // The header was written with 0 here; the card gives back the low byte of its number
    // 0x1A2B3C4D instead.
    EXPECT_EQ(back[0], 0x4D) << "serial number";
    CardTemplateBuffer read{};
    ASSERT_EQ(desk->ReadTemplate(0, read), 0);
    EXPECT_EQ(read[0], 7);

    CardInfoDialogHooks().askSiteKey = [](CardInfoSiteKeyAnswer& a) {
        a.current = 5;
        // The low 32 bits go into the first part, 0x56789ABC, and the upper 16 into the second,
        // 0x1234.
        a.newKey = 0x123456789ABCull;
        a.change = true;
        return true;
    };
    CardSiteKeyAnswer answer;
    ASSERT_TRUE(services.AskSiteKey(DeskCardFormat::TerminalMifare, answer));
    EXPECT_EQ(answer.current, (CardSiteKey{5, 0}));
    EXPECT_EQ(answer.newKey, (CardSiteKey{0x56789ABCu, 0x1234}));
    EXPECT_TRUE(answer.change);
    // The hooks are shared state, so they are emptied again, which also sets up the case without a
    // dialog.
    CardInfoDialogHooks() = {};
    EXPECT_FALSE(services.AskSiteKey(DeskCardFormat::TerminalMifare, answer)) << "no dialog: Cancel";

    // An unreadable template converts to nothing and leaves the buffer cleared.
    CardTemplateBuffer junk{};
    // Filled with a value other than zero, so that the clearing can be seen.
    junk.fill(0x5A);
    EXPECT_FALSE(services.ConvertTemplateForCard(junk, 254, 384));
    EXPECT_EQ(junk, CardTemplateBuffer{});
}
