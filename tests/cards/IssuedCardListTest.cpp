// The issued-card list on a real SQLite file: loads, saves, deletes, the status-bar count and the
// card settings in the profile.
#include "DeskReaders.h"
#include "DualComm.h"
#include "DualCommBackends.h"
#include "deskcard/SimDeskCard.h"
#include "cards/CardWiegand.h"
#include "cards/SmartCardViewLogic.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "tests/core/PromptedDbTest.h"

#include <QSettings>

namespace {

// Stands in for the card grid's window: tests set the selection and whether the view is current,
// and read back the row-change count and status text the logic sends.
struct IssuedCardTestHost : ICardGridHost {
    void RowsChanged() override { ++rowsChanged; }
    std::vector<int> SelectedRows() const override { return selected; }
    bool IsCardViewCurrent() const override { return current; }
    void SetStatusText(const QString& text) override { status = text; }

    int rowsChanged = 0;
    std::vector<int> selected;
    bool current = false;
    QString status;
};

// Builds an unsaved card on the heap. The tests hand it to SaveCard and never delete it
// themselves.
CCardData* IssuedCard(uint32_t cardNo, uint32_t userId, const QString& name, int command = 0) {
    auto* card = new CCardData;
    card->nCardNo = cardNo;
    card->nUserID = userId;
    card->strUserName = name;
    card->nCommand = command;
    card->dtIssuingDate = QDateTime(QDate(2024, 3, 5), QTime(14, 30, 12));
    // The half second makes the list and table comparison fail if one side keeps fractions of a
    // second and the other drops them.
    card->dtExpireDate = QDateTime(QDate(2030, 12, 31), QTime(23, 59, 58, 500));
    card->bActive = 1;
    return card;
}

class IssuedCardListTest : public PromptedDbTest {
  protected:
    void SetUp() override {
        SetUpPrompted(QStringLiteral("cards.ini"));
        ASSERT_TRUE(OpenMain());
        // -1 sets every right bit, including the 32 that deleting cards needs. Tests about rights
        // narrow it afterwards.
        theApp.m_nManageAuthority = -1;
        g_CardList.Clear();
    }
    void TearDown() override {
        // The card list and the rights are globals, so both are reset here, before the base class
        // ends its own set-up; otherwise cards would leak into the next test.
        g_CardList.Clear();
        theApp.m_nManageAuthority = 0;
        PromptedDbTest::TearDown();
    }

    // What a fresh load of the table gives, as comparable rows.
    static std::vector<std::tuple<int, int, uint32_t, uint32_t, QString, QString, QDateTime, QDateTime, int>>
    Snapshot() {
        std::vector<std::tuple<int, int, uint32_t, uint32_t, QString, QString, QDateTime, QDateTime, int>> rows;
        for (size_t i = 0; i < g_CardList.size(); ++i) {
            const CCardData* c = g_CardList.at(i);
            rows.emplace_back(c->nIndex, c->nCommand, c->nCardNo, c->nUserID, c->strUserName, c->strCommandName,
                              c->dtIssuingDate, c->dtExpireDate, c->bActive);
        }
        return rows;
    }
    // Copies the rows in memory, empties the list, reloads it through a second logic object
    // without a host and compares in order. The list then holds newly loaded cards, so a CCardData
    // pointer taken before this call must be looked up again. A failed ASSERT here leaves only
    // this helper, not the calling test.
    void ExpectListEqualsTable() {
        const auto inMemory = Snapshot();
        g_CardList.Clear();
        CSmartCardViewLogic reader;
        ASSERT_EQ(1, reader.LoadCards(true));
        EXPECT_EQ(inMemory, Snapshot());
    }

    // Declared before m_logic, which keeps its address: members are destroyed in reverse order, so
    // the host outlives the logic.
    IssuedCardTestHost m_host;
    CSmartCardViewLogic m_logic{&m_host};
};

TEST_F(IssuedCardListTest, SavedCardsAreInTheListAsTheTableHoldsThem) {
    struct Case {
        uint32_t cardNo;
        uint32_t userId;
        const char* name;
        int command;
        const char* commandName;
    };
    // The texts hold quotes and SQL that must be stored as plain data, an empty name and non-Latin
    // letters. Commands 3 and 6 have names, while 0 and 7 give an empty one.
    const Case cases[] = {
        {1001, 17, "O'Brien \"Bob\"", 0, ""},
        {0xFFFFFFFFu, 0xFFFFFFFFu, "100% 'sure'; DROP TABLE tb_smartcardlist; --", 3, "Delete All"},
        {1003, 5, "", 7, ""},
        {1004, 6, "김철수", 6, "Log Data"},
    };
    for (const Case& c : cases) {
        // True adds the card as a new row; the update further down passes false for a card already
        // in the list.
        ASSERT_TRUE(m_logic.SaveCard(IssuedCard(c.cardNo, c.userId, QString::fromUtf8(c.name), c.command), true));
        const CCardData* saved = m_logic.FindCard(c.cardNo);
        ASSERT_NE(nullptr, saved);
        EXPECT_GT(saved->nIndex, 0);
        EXPECT_EQ(QString::fromUtf8(c.commandName), saved->strCommandName);
    }
    ASSERT_EQ(4u, g_CardList.size());
    EXPECT_EQ("4294967295", CSmartCardViewLogic::CellText(1, 0));
    // The same 32 bits show differently by column: 0xFFFFFFFF is 4294967295 as a card number but
    // -1 as a user ID.
    EXPECT_EQ("-1", CSmartCardViewLogic::CellText(1, 1));
    EXPECT_EQ(QString::fromUtf8(cases[1].name), CSmartCardViewLogic::CellText(1, 2));
    ExpectListEqualsTable();

    // A found card updated in place keeps its row; no row is added.
    CCardData* found = m_logic.FindCard(1003);
    found->nCommand = 0;
    found->strUserName = QStringLiteral("now a user");
    ASSERT_TRUE(m_logic.SaveCard(found, false));
    EXPECT_EQ("4", RawDb(MainPath()).Value("SELECT COUNT(*) FROM tb_smartcardlist"));
    EXPECT_EQ("now a user", RawDb(MainPath()).Value("SELECT strUserName FROM tb_smartcardlist WHERE nCardNo=1003"));
    ExpectListEqualsTable();
}

TEST_F(IssuedCardListTest, FailedSaveShowsStatusAndKeepsTheListAsItWas) {
    // The trigger makes just the insert fail while the table stays readable, so the error comes
    // from SQLite itself.
    RawDb(MainPath()).Exec("CREATE TRIGGER refuse_cards BEFORE INSERT ON tb_smartcardlist "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_FALSE(m_logic.SaveCard(IssuedCard(55, 1, QStringLiteral("x")), true));
    EXPECT_EQ(std::vector<int>{2204}, m_status.ids);
    EXPECT_EQ(2000, m_status.lastMilliseconds);
    // The new card must not stay in the list when its insert fails, or the grid would show a card
    // the table lacks.
    EXPECT_TRUE(g_CardList.empty());
}

TEST_F(IssuedCardListTest, FailedLoadShowsMessageAndKeepsTheList) {
    ASSERT_TRUE(m_logic.SaveCard(IssuedCard(1, 1, QStringLiteral("a")), true));
    RawDb(MainPath()).Exec("DROP TABLE tb_smartcardlist");
    // The answer is queued before the call that shows the message.
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(0, m_logic.LoadCards(true));
    ASSERT_EQ(1, m_prompter.Messages().size());
    EXPECT_EQ(LoadString(62774).arg(QStringLiteral("no such table: tb_smartcardlist")),
              m_prompter.Messages()[0]);
    // The card saved earlier is still there, so a load must not empty the list before its query
    // has succeeded.
    EXPECT_EQ(1u, g_CardList.size());
}

TEST_F(IssuedCardListTest, SelectedRowsLeaveFromLastToFirstOnlyWhenTheirRowWasDeleted) {
    for (uint32_t n : {111u, 222u, 333u, 444u}) {
        ASSERT_TRUE(m_logic.SaveCard(IssuedCard(n, n, QStringLiteral("u%1").arg(n)), true));
    }
    RawDb raw(MainPath());
    raw.Exec("CREATE TABLE deleted_order (nCardNo INTEGER)");
    // Notes each card number once its row is gone, which records the order of the deletes. A
    // refused delete leaves no note.
    raw.Exec("CREATE TRIGGER note_delete AFTER DELETE ON tb_smartcardlist "
             "BEGIN INSERT INTO deleted_order VALUES (old.nCardNo); END");
    raw.Exec("CREATE TRIGGER keep_222 BEFORE DELETE ON tb_smartcardlist WHEN old.nCardNo = 222 "
             "BEGIN SELECT RAISE(ABORT, 'kept'); END");
    // The selection is out of order on purpose. Rows must go as 2, 1, 0, since removing a row
    // shifts those after it: 333 goes, 222 is refused and stays, 111 goes. The list is left with
    // 222 and 444.
    m_host.selected = {0, 2, 1};
    // One Yes is queued for three selected rows, so the question is asked once for the whole
    // selection.
    m_prompter.AnswerMessage(IDYES);
    m_logic.DeleteSelectedCards();
    EXPECT_EQ(LoadString(2012), m_prompter.Messages().value(0));
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"333"}, {"111"}}), raw.Rows("SELECT nCardNo FROM deleted_order"));
    ASSERT_EQ(2u, g_CardList.size());
    EXPECT_EQ(222u, g_CardList.at(0)->nCardNo);
    EXPECT_EQ(444u, g_CardList.at(1)->nCardNo);
    ExpectListEqualsTable();
}

TEST_F(IssuedCardListTest, DeleteAsksNothingWithoutSelectionOrRight) {
    ASSERT_TRUE(m_logic.SaveCard(IssuedCard(7, 7, QStringLiteral("a")), true));
    // Nothing is selected yet, so the result is status text 2013 and no question.
    m_logic.DeleteSelectedCards();
    EXPECT_EQ(std::vector<int>{2013}, m_status.ids);

    // The Delete key and the pane's task need the smart-card manage right.
    theApp.m_nManageAuthority = -1 & ~32;
    m_host.selected = {0};
    m_logic.DeleteSelectedCards();
    EXPECT_EQ(1u, g_CardList.size());

    // Answering No keeps the card.
    theApp.m_nManageAuthority = 32;
    m_prompter.AnswerMessage(IDNO);
    m_logic.DeleteSelectedCards();
    EXPECT_EQ(1u, g_CardList.size());
}

TEST_F(IssuedCardListTest, DeleteCardByNumber) {
    ASSERT_TRUE(m_logic.SaveCard(IssuedCard(9001, 1, QStringLiteral("a")), true));
    ASSERT_TRUE(m_logic.SaveCard(IssuedCard(9002, 2, QStringLiteral("b")), true));
    // An unknown number gives 0 and a deleted card gives 1.
    EXPECT_EQ(0, m_logic.DeleteCard(12345));
    EXPECT_EQ(1, m_logic.DeleteCard(9001));
    EXPECT_EQ(nullptr, m_logic.FindCard(9001));
    ASSERT_NE(nullptr, m_logic.FindCard(9002));
    ExpectListEqualsTable();
}

TEST_F(IssuedCardListTest, CountGoesToTheStatusBarOnlyWhileTheCardViewIsCurrent) {
    ASSERT_TRUE(m_logic.SaveCard(IssuedCard(1, 1, QStringLiteral("a")), true));
    // The first save happens while another view is current, so the status stays empty. The next
    // one reports 2, counting both cards and not just the latest.
    EXPECT_TRUE(m_host.status.isEmpty());
    m_host.current = true;
    ASSERT_TRUE(m_logic.SaveCard(IssuedCard(2, 2, QStringLiteral("b")), true));
    EXPECT_EQ(QString::fromUtf8("등록 카드 갯수: 2"), m_host.status);
}

// ----- card settings in the profile -----

class CardSettingsTest : public PromptedDbTest {
  protected:
    void SetUp() override { SetUpPrompted(QStringLiteral("cards.ini")); }
    static void Store(const char* name, const QByteArray& value) { WriteCardProfileValue(name, value); }
    // Builds a stored configuration: zero bytes, with the given words written one after another
    // from kConfigHeaderBlock, 4 bytes each. The order is that of TerminalLayout: its first three
    // values, then the four starts. Offsets are not checked against size, so size must have room
    // for all the words.
    static QByteArray Words(std::initializer_list<uint32_t> words, int size = 128) {
        QByteArray bytes(size, '\0');
        int offset = kConfigHeaderBlock;
        for (uint32_t w : words) {
            SetConfigWord(reinterpret_cast<uint8_t*>(bytes.data()), offset, w);
            offset += 4;
        }
        return bytes;
    }
};

TEST_F(CardSettingsTest, TerminalLayoutFromTheProfile) {
    struct Case {
        const char* what;
        QByteArray stored;
        TerminalLayout expected;
    };
    // What a new CCardSettings holds before loading. An absent or unusable value must leave it
    // untouched, whereas a stored size of 0 brings in a different default with 336 bytes.
    const TerminalLayout construction{4, 4, 382, {8, 44, 80, 126}};
    // In the last case a 382-byte template needs at least 24 blocks of 16 bytes, so an area
    // starting at block 250 would run past 255.
    const Case cases[] = {
        {"absent", QByteArray(), construction},
        {"size 0", Words({4, 4, 0, 1, 2, 3, 4}), {4, 2, 336, {8, 35, 0, 0}}},
        {"stored", Words({8, 2, 254, 12, 36, 0, 0}), {8, 2, 254, {12, 36, 0, 0}}},
        {"longer than 128 bytes", Words({8, 1, 270, 12, 0, 0, 0}, 200), {8, 1, 270, {12, 0, 0, 0}}},
        {"size above 382", Words({4, 2, 398, 8, 44, 0, 0}), construction},
        {"count above 4", Words({4, 5, 254, 8, 44, 80, 126}), construction},
        {"area past block 255", Words({4, 2, 382, 8, 250, 0, 0}), construction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without clearing, a value stored by the case before would still be found, and the absent
        // case would depend on the table's order.
        OpenSettingsFile()->clear();
        if (!c.stored.isEmpty()) {
            Store("TQCardLayout", c.stored);
        }
        // A new object per case, because a rejected value keeps the layout already held, which
        // must be the construction one.
        CCardSettings settings;
        settings.LoadTerminalLayout();
        EXPECT_EQ(c.expected, TerminalLayoutOf(settings.m_config.data()));
    }
}

TEST_F(CardSettingsTest, ReaderLayoutAndWiegandFromTheProfile) {
    CCardSettings settings;
    settings.LoadReaderLayout();
    settings.LoadWiegand();
    EXPECT_EQ(DefaultReaderLayout(), settings.m_layoutBytes);
    ASSERT_TRUE(settings.m_wiegand);
    EXPECT_EQ(CWiegandFormatData::kStandard26, settings.m_wiegand->GetKind());

    // Size 0 brings the defaults back; a longer value gives its first 8 bytes.
    Store("CardLayout", QByteArray::fromHex("0000040516221600"));
    settings.LoadReaderLayout();
    EXPECT_EQ(DefaultReaderLayout(), settings.m_layoutBytes);
    // The first two bytes are the size, low byte first: fe 00 is 254. The next six are 8, 9, 16,
    // 40, 16 and 0, and the trailing aa bb is ignored.
    Store("CardLayout", QByteArray::fromHex("fe00080910281000aabb"));
    settings.LoadReaderLayout();
    EXPECT_EQ((ReaderLayoutBytes{0xFE, 0x00, 8, 9, 16, 40, 16, 0}), settings.m_layoutBytes);

    // A custom format goes out and comes back the same; bytes that build nothing leave it invalid.
    const uint8_t form[] = {30, 1, 1,    28,   2,    0,    0, 0, 0xFE, 0x7F, 0, 0, 0, 0, 0, 0,
                            1,  29, 0, 0x80, 0xFF, 0x1F, 0, 0, 0,    0,    1, 0};
    settings.m_wiegand = std::make_unique<CWiegandFormatData>(CWiegandFormatData::kCustom, form, sizeof form);
    ASSERT_TRUE(settings.m_wiegand->IsValid());
    settings.SaveWiegand();
    CCardSettings again;
    again.LoadWiegand();
    EXPECT_EQ(settings.m_wiegand->GetImage(), again.m_wiegand->GetImage());
    Store("CardWiegand", QByteArray::fromHex("03000000ff"));
    // The valid format loaded before is replaced by an invalid one, not kept, and the pointer
    // stays non-null.
    again.LoadWiegand();
    EXPECT_FALSE(again.m_wiegand->IsValid());
}

// The view's settings are what the desktop reader objects (and so the card dialog and the user
// sheet) work with; the layout and Wiegand commands rebuild them and store the profile values.
TEST_F(CardSettingsTest, ViewSettingsReachTheDesktopReaderAndTheCommandsStoreThem) {
    Store("CardLayout", QByteArray::fromHex("fe00080910281000"));
    Store("TQCardLayout", Words({8, 2, 254, 12, 36, 0, 0}));
    // Declared outside the inner block so that it outlives the logic and can be checked after the
    // settings are gone.
    CDeskReaders readers;
    {
        CSmartCardViewLogic logic(nullptr, &readers);
        logic.LoadSettings();
        logic.FirstUpdate();
        CCardSettings& settings = logic.Settings();
        EXPECT_EQ(254, readers.Layout().m_nTemplateSize);
        // The readers use the very object the settings own, not a copy, so a change of format must
        // keep its address and the readers must let go before the settings are destroyed.
        EXPECT_EQ(settings.m_wiegand.get(), &readers.Wiegand());
        EXPECT_EQ(254u, readers.MifareCard().Config().TemplateSize());
        EXPECT_EQ(12u, readers.MifareCard().Config().TemplateStart(0));

        int chosen = 0;
        ReaderLayoutBytes nextReader{0x0E, 0x01, 4, 5, 17, 33, 17, 0}; // 270 bytes
        TerminalLayout nextTerminal{4, 2, 382, {8, 44, 0, 0}};
        // The callbacks take the place of the dialogs, and returning true accepts the values.
        // chosen is captured by reference, so setting it later steers the next command 178: 0
        // leads to the reader layout, 1 to the terminal layout.
        logic.Dialogs().chooseFormat = [&](int& choice) {
            choice = chosen;
            return true;
        };
        logic.Dialogs().readerLayout = [&](ReaderLayoutBytes& layout) {
            layout = nextReader;
            return true;
        };
        logic.Dialogs().terminalLayout = [&](const MifareConfigBytes&, TerminalLayout& layout) {
            layout = nextTerminal;
            return true;
        };
        logic.Dialogs().wiegandSheet = [](WiegandSettings& record) {
            record.words[0] = CWiegandFormatData::kPassThrough;
            record.words[1] = 32;
            record.words[2] = 1;
            record.words[3] = 0;
            record.words[4] = 32;
            return true;
        };
        ASSERT_TRUE(logic.OnCommand(178));
        EXPECT_EQ(270, readers.Layout().m_nTemplateSize);
        EXPECT_EQ(nextReader, settings.m_layoutBytes);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(nextReader.data()), 8), ReadCardProfileValue("CardLayout"));
        chosen = 1;
        ASSERT_TRUE(logic.OnCommand(178));
        EXPECT_EQ(382u, readers.MifareCard().Config().TemplateSize());
        EXPECT_EQ(44u, readers.MifareCard().Config().TemplateStart(1));
        // The whole stored value is compared, so it must be 128 bytes long with zeros outside the
        // seven words.
        EXPECT_EQ(Words({4, 2, 382, 8, 44, 0, 0}), ReadCardProfileValue("TQCardLayout"));

        CWiegandFormatData* format = settings.m_wiegand.get();
        ASSERT_TRUE(logic.OnCommand(220));
        EXPECT_EQ(format, &readers.Wiegand()) << "rebuilt in place";
        EXPECT_EQ(CWiegandFormatData::kPassThrough, readers.Wiegand().GetKind());
        // Word 0 of the stored value is the format's kind, as is word 0 of the sheet's record.
        EXPECT_EQ(CWiegandFormatData::kPassThrough, int(ConfigWord(reinterpret_cast<const uint8_t*>(
                                                                      ReadCardProfileValue("CardWiegand").constData()),
                                                                  0)));
        // Called while logic still exists: it makes the readers drop the format owned by the
        // settings, which would otherwise dangle after the block ends.
        logic.SaveSettings();
        EXPECT_FALSE(readers.HasSmartCard()) << "the view's destruction closes the reader";
        EXPECT_NE(format, &readers.Wiegand());
    }
    // With the view gone the readers answer with the standard 26-bit format, not with the
    // pass-through one set above.
    EXPECT_EQ(CWiegandFormatData::kStandard26, readers.Wiegand().GetKind());
}

// A stored format that builds nothing leaves the desktop reader not ready; a sound format made with
// the sheet makes it ready.
TEST_F(CardSettingsTest, ASoundFormatFromTheSheetMakesTheReaderReady) {
    // With a simulated reader in place, the format is the only thing left that can keep the
    // desktop reader from being ready.
    SetDualCommBackend(MakeSimulatedDualComm(std::make_shared<deskcardsim::SimDeskReader>()));
    Store("CardWiegand", QByteArray::fromHex("03000000ff"));
    CDeskReaders readers;
    CSmartCardViewLogic logic(nullptr, &readers);
    logic.LoadSettings();
    logic.FirstUpdate();
    EXPECT_FALSE(logic.Settings().m_bDeskReady);
    EXPECT_FALSE(readers.SmartCardReady());
    logic.Dialogs().wiegandSheet = [](WiegandSettings& record) {
        record.words[0] = CWiegandFormatData::kStandard26;
        record.words[1] = 26;
        return true;
    };
    // The sheet's format must take effect at once: readiness changes on both sides without loading
    // the settings again.
    logic.OnCardWiegand();
    EXPECT_TRUE(logic.Settings().m_bDeskReady);
    EXPECT_TRUE(readers.SmartCardReady());
    // The readers let go of the settings' format first, and then the backend is taken out. This
    // fixture has no TearDown for the backend, so a fatal assertion above would leave the
    // simulated one set for later tests.
    logic.SaveSettings();
    SetDualCommBackend(nullptr);
}

} // namespace
