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

#include <arpa/inet.h>
#include <cstring>

namespace {

class CardInfoStatus : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int) override { texts << text; }
    QStringList texts;
};

class CardInfoDeskTest : public DeskReaderTest {
  protected:
    void SetUp() override {
        DeskReaderTest::SetUp();
        SetMainFrameSink(&status);
        SetPrompter(&prompter);
        CardInfoDialogHooks() = {};
        CardInfoDialogHooks().askSiteKey = [this](CardInfoSiteKeyAnswer& answer) {
            ++asked;
            if (!giveKey) {
                return false;
            }
            // A blank card's transport key as the current key, the site key as the new one.
            answer.current = kSiteKeyMax;
            answer.newKey = 123456789012345ull;
            answer.change = true;
            return true;
        };
        CardInfoDialogHooks().deleteCard = [this](std::uint32_t card) { deleted.push_back(card); };
        CardInfoDialogHooks().userName = [](std::uint32_t id) { return id == 1234 ? QStringLiteral("Kim") : QString(); };
        CardInfoDialogHooks().commandCardName = [](int kind) { return kind == 3 ? QStringLiteral("Delete All") : QString(); };
        g_DeviceMap.RemoveAll();
        g_AccessGroupMap.RemoveAll();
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
        CardInfoDialogHooks() = {};
        g_AccessGroupMap.RemoveAll();
        g_DeviceMap.RemoveAll();
        SetMainFrameSink(nullptr);
        SetPrompter(nullptr);
        DeskReaderTest::TearDown();
    }
    // A reader-format card as the user sheet writes it: user 1234, level 4, limit 3, groups 5 and 9.
    void WriteReaderCard() {
        CDeskSmartCard& desk = readers.SmartCard();
        desk.SetSiteKeys(&primary, nullptr);
        ASSERT_EQ(desk.Format(), 1);
        std::array<std::uint8_t, 384> t{};
        t[0] = 0x11;
        const std::uint8_t groups[2] = {5, 9};
        ASSERT_EQ(desk.WriteCard(1, t.data(), nullptr, 1234, 1, 0, 2, groups, 4, 3), 1);
        desk.LoadDefaultKeys();
    }
    void WriteTerminalCard(const char* name, std::uint32_t keyB) {
        CDeskMifareCard& desk = readers.MifareCard();
        desk.SetSiteKeys(&primary, &kPublishedTransportKey);
        TQMifareCardHeader record;
        record.nUserID = 77;
        record.nSecurityLevel = 2;
        record.nKeyB = keyB;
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
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    EXPECT_TRUE(dlg.state().deviceNames.isEmpty());
    EXPECT_FALSE(dlg.state().deviceListEnabled);
    EXPECT_FALSE(dlg.state().throughDeviceEnabled);
    EXPECT_FALSE(dlg.state().throughDevice);
    EXPECT_TRUE(dlg.state().buttonsEnabled);
    WriteReaderCard();
    dlg.OnRead();
    EXPECT_EQ(dlg.state().serialText, QStringLiteral("S/N:1a2b3c4d"));
    EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:1234"));
    EXPECT_EQ(dlg.state().nameText, QStringLiteral("Kim"));
    EXPECT_EQ(dlg.state().levelText, QStringLiteral("3/1,000,000"));
    EXPECT_EQ(dlg.state().wiegandText, QStringLiteral("00000000 000009a4"));
    EXPECT_EQ(dlg.state().groupNames, (QStringList{"Lobby", "Lab"}));
    EXPECT_EQ(dlg.state().duress1Text, QStringLiteral("예"));
    EXPECT_EQ(dlg.state().template1[0], 0x11);
    EXPECT_TRUE(dlg.state().siteKeyEntered);
    dlg.OnRead();
    EXPECT_EQ(asked, 1) << "the site key is asked once";
}

TEST_F(CardInfoDeskTest, TheDesktopReaderNotReadyForcesTheDevicePath) {
    CDeviceRecord record;
    record.nKeyID = 3;
    record.nDeviceID = 3;
    record.strName = QStringLiteral("smart reader");
    record.nProtocol = kFamilyModuleReader;
    record.nDeviceType = 2;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = 1;
    RegisterDeviceRecord(&record);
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

    ReaderCardHeader old;
    ASSERT_TRUE(ParseReaderHeader(card->RawBlock(4), old));
    old.nVersion = 3;
    const ReaderHeaderBlock block = BuildReaderHeader(old);
    Poke(4, std::vector<std::uint8_t>(block.begin(), block.end()));
    CSmartCardInfoLogic again(readers, 0);
    again.Open();
    again.OnRead();
    EXPECT_EQ(status.texts, QStringList{"Delete All 커맨드 카드입니다"});
    EXPECT_EQ(again.state().userIdText, QStringLiteral("UserID:0"));
    EXPECT_EQ(again.state().serialText, QStringLiteral("S/N:1a2b3c4d"));
}

TEST_F(CardInfoDeskTest, DesktopStatusAndSiteKeyQuestion) {
    CSmartCardInfoLogic dlg(readers, 0);
    dlg.Open();
    giveKey = false;
    dlg.OnRead();
    EXPECT_EQ(reader->counters().authentications, 0) << "Cancel abandons the read";
    giveKey = true;
    dlg.OnRead(); // a blank card: its header does not read
    EXPECT_EQ(status.ids.back(), 2062);
    EXPECT_EQ(dlg.state().serialText, QStringLiteral("0"));
    EXPECT_FALSE(dlg.state().siteKeyEntered);
    reader->TakeCard();
    dlg.OnRead();
    EXPECT_EQ(asked, 3) << "every failed operation asks again";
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
        PutBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes);
        CSmartCardInfoLogic dlg(readers, type);
        dlg.Open();
        dlg.OnFormat();
        EXPECT_EQ(deleted, std::vector<std::uint32_t>{0x1A2B3C4D});
        EXPECT_EQ(status.ids.back(), 2052);
        EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:0"));
        EXPECT_EQ(dlg.state().wiegandText, QStringLiteral("00000000 00000000"));
        EXPECT_TRUE(Keyed(4, primary)) << "formatted with the entered key";
    }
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
        EXPECT_EQ(dlg.state().serialText, QStringLiteral("S/N:12648430"));
        EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:77"));
        EXPECT_EQ(dlg.state().levelText, QStringLiteral("낮음 (1/10,000)"));
        EXPECT_EQ(dlg.state().nameText, c.shownName);
        EXPECT_EQ(dlg.state().groupNames, c.groups);
        EXPECT_EQ(dlg.state().selectedGroup, 0);
    }
}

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
