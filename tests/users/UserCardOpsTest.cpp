// The card buttons of the fingerprint page along their roads: the module reader and the terminal
// on their simulators, the desktop reader on a fake, and the header fields worked out by hand.
#include "UsersTestSupport.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/users/ConnectedDeviceTestSupport.h"

#include "core/StringTable.h"
#include "core/wiegand/WiegandFormatData.h"
#include "terminal/TerminalConfigCommands.h"
#include "users/UserCardOps.h"
#include "users/UserSheetFinger.h"
#include "core/app/DeviceStep.h"
#include "core/app/WalkCancel.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "sdk/include/portavia_sdk.h"

#include <QElapsedTimer>

#include <cstring>
#include <deque>

namespace {

// Re-encoding for a card: the template's bytes kept, the rest of the buffer cleared.
class CardOpsServices : public CStandInCardServices {
  public:
    // The fake reader hands out info and data as the test sets them and keeps the last card
    // written. checkResult and writeResult are returned as they stand; 1 is the answer of a
    // command that went well, and a negative code such as -3 sends the page down its failure road.
    class SmartReader : public IDeskSmartCard {
      public:
        // Only the primary key is recorded, so a test that cares about the secondary one has to
        // look at SiteKeys() of the services.
        int SetSiteKeys(CardSiteKey primary, CardSiteKey) override {
            loadedKeys.push_back(primary);
            return 1;
        }
        int CheckCard(DeskSmartCardInfo& out) override {
            out = info;
            return checkResult;
        }
        int ReadCard(DeskSmartCardData& out) override {
            ++reads;
            out = data;
            return 1;
        }
        int WriteCard(const DeskSmartCardData& in) override {
            written = in;
            return writeResult;
        }
        // Both kinds of write land in written, and the counter alone tells a raw write from an
        // ordinary one.
        int WriteCardRaw(const DeskSmartCardData& in) override {
            written = in;
            ++rawWrites;
            return writeResult;
        }
        int Format() override { return 1; }
        // Taken from the same info that CheckCard hands out, so the two ways of asking for the
        // card number cannot disagree.
        uint32_t CardNo() const override { return info.cardNo; }

        DeskSmartCardInfo info;
        DeskSmartCardData data;
        DeskSmartCardData written;
        std::vector<CardSiteKey> loadedKeys;
        int checkResult = 1;
        int writeResult = 1;
        int reads = 0;
        int rawWrites = 0;
    };

    bool DeskReaderAttached() const override { return true; }
    IDeskSmartCard* DeskSmartCard() override { return &smart; }
    // Answers as a user who confirms the dialog, filling in the current key only. The counter
    // shows whether a command asked at all, which is how the tests follow siteKeyKnown.
    bool AskSiteKey(DeskCardFormat, CardSiteKeyAnswer& answer) override {
        ++siteKeyQuestions;
        answer.current = {0x12345678, 0x9A};
        return true;
    }
    bool ConvertTemplateForCard(CardTemplateBuffer& tmpl, int fromSize, int toSize) override {
        // The smaller of the two sizes is the cut: with 382 and 350, in either order, bytes 0 to
        // 349 stay and everything from index 350 is zero. The smaller size must not exceed the
        // buffer, or the start would lie behind its end.
        std::fill(tmpl.begin() + std::min(fromSize, toSize), tmpl.end(), 0);
        return true;
    }
    void DeleteIssuedCard(uint32_t cardNo) override { deleted.push_back(cardNo); }

    SmartReader smart;
    int siteKeyQuestions = 0;
    std::vector<uint32_t> deleted;
};

class CardOpsHost : public ICardPageHost {
  public:
    void ShowValues() override { ++shown; }
    void RepaintFingers() override {}
    void UpdateButtons() override {}
    void SyncUserID(uint32_t id) override { syncedIds.push_back(id); }
    void SyncUserDetails(const QString& name, const QString&, int, const QDateTime&,
                         const QDateTime&) override {
        syncedNames.push_back(name);
    }
    void PassAccessGroups(const std::array<uint8_t, 4>& bytes) override { groups = bytes; }
    void PassEntranceLimit(int limit) override { entranceLimit = limit; }

    int shown = 0;
    std::vector<uint32_t> syncedIds;
    QStringList syncedNames;
    std::array<uint8_t, 4> groups{};
    // -1 stands for no limit passed on yet, which keeps a passed limit of 0 distinguishable from
    // no call.
    int entranceLimit = -1;
};

// Keeps the ready-made status texts beside the string IDs that the tests read from ids. The
// command-card message is checked as a whole text, so the IDs alone would not show it.
class CardOpsTextSink : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int) override { texts.push_back(text); }
    QStringList texts;
};

void CardOpsFillFinger(CardTemplateBuffer& buffer, uint8_t seed) {
    for (size_t i = 0; i < buffer.size(); ++i) {
        // The sum wraps at 256, so expectations deep in a template need the same cast: with seed 2
        // the byte at index 381 is 383 - 256 = 127. Different seeds keep the two fingers apart
        // from their first byte on.
        buffer[i] = uint8_t(seed + i);
    }
}

// --- Module reader ---

class UserCardReaderTest : public UsersModuleReaderFixture {
  protected:
    // Reaches the simulated card inside the simulator's With call. The plain auto return hands
    // back a copy, so a template or a whole card taken out this way stays as it was when later
    // commands change the card.
    template <class F> auto Card(F f) {
        return m_rules->With([&](portavia::sim::ModuleRulesSim& r) { return f(r.State(1).card); });
    }
    void SetUp() override {
        // The base fixture comes first, because the Card call below already needs its m_rules.
        UsersModuleReaderFixture::SetUp();
        // The same ID that SetModuleVersion looks up in the reader cache; changing one without the
        // other would leave the version cases without effect on this device.
        m_record.nDeviceID = 9;
        m_record.nProtocol = kFamilyModuleReader;
        m_state.throughDevice = true;
        m_state.device = &m_record;
        m_state.userID = 4660;
        m_state.readerLevel = 5;
        Card([](portavia::sim::SimCard& card) {
            card.present = true;
            return 0;
        });
    }
    // The result of the lookup is used at once, so the cache must already hold an entry for device
    // 9 when a test calls this.
    static void SetModuleVersion(int version) { g_MQReaderConfigCache.Lookup(9)->nModuleVersion = version; }

    CDeviceRecord m_record;
    CardPageState m_state;
    CardOpsHost m_host;
    CardOpsServices m_services;
};

// Header byte 15 is the template count. With a finger it is 1 on both versions tried, 5 and 7.
// Without one, versions 6 and 7 still write a count of 1, while version 5 writes 0.
TEST_F(UserCardReaderTest, WrittenTemplateCountFollowsTheFingersAndTheModuleVersion) {
    const struct {
        int version;
        bool finger1;
        int count; // on the card
    } cases[] = {{7, true, 1}, {7, false, 1}, {6, false, 1}, {5, false, 0}, {5, true, 1}};
    for (const auto& c : cases) {
        SetModuleVersion(c.version);
        // The state is shared by all the cases, so the finger of an earlier case has to go before
        // one without a finger runs.
        m_state.template1.fill(0);
        if (c.finger1) {
            CardOpsFillFinger(m_state.template1, 1);
        }
        CUserCardOps ops(m_state, m_host, m_services);
        // The recorder collects over the whole test; without clearing, the second case would see
        // two written messages and fail.
        m_status.ids.clear();
        ops.OnWriteCard();
        EXPECT_EQ(m_status.ids, (std::vector<int>{kIdsCardWritten})) << c.version;
        EXPECT_EQ(Card([](auto& card) { return int(card.header[15]); }), c.count) << c.version << c.finger1;
        if (c.finger1) {
            const auto first = Card([](auto& card) { return card.template1; });
            // The size is asserted before the bytes are indexed. The finger was filled from seed
            // 1, so byte 1 holds 2 if the template went to the card from its start.
            ASSERT_EQ(first.size(), 350u);
            EXPECT_EQ(first[1], 2);
        }
    }
}

TEST_F(UserCardReaderTest, ReadTakesTemplatesAndDecodesTheIdWithTheCardFormat) {
    Card([](portavia::sim::SimCard& card) {
        card.header.fill(0);
        const uint8_t serial[4] = {0x01, 0x00, 0x5A, 0x5A};
        std::memcpy(card.header.data(), serial, 4);
        // Second word: the 26-bit frame of ID 4660, parities 1 and 1 (0x02002469); first word 0.
        const uint8_t second[4] = {0x69, 0x24, 0x00, 0x02};
        // 4660 is 0x1234. Moved one bit up to make room for the trailing parity it is 0x2468, with
        // that parity 0x2469, and the leading parity in bit 25 adds 0x02000000. The bytes go low
        // byte first, like the serial number before them, which reads as 0x5A5A0001.
        std::memcpy(card.header.data() + 4, second, 4);
        card.header[12] = 4;  // header version
        card.header[13] = 3;  // entrance limit
        card.header[14] = 10; // always pass
        card.header[15] = 2;
        card.header[16] = 1;
        // Low byte first: 0x5E and 0x01 make 0x015E, which is 350, the length given to both
        // templates below.
        card.header[17] = 0x5E; // template sizes 350
        card.header[18] = 0x01;
        card.header[20] = 0x5E;
        card.header[21] = 0x01;
        card.template1.assign(350, 0x11);
        card.template2.assign(350, 0x22);
        card.groups = {3, 0xFF, 0xFF, 0xFF};
        return 0;
    });
    // Values the read has to replace: the ID must become 4660 and the frame {0, 0}. Starting from
    // zeros would not show whether the frame had been cleared.
    m_state.userID = 1;
    m_state.cardWiegand = {7, 7};
    CUserCardOps ops(m_state, m_host, m_services);
    ops.OnReadCard();

    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsCardReadDone})
        << "the wait for the card is in the progress pop-up";
    EXPECT_EQ(m_state.cardNo, 0x5A5A0001u);
    EXPECT_EQ(m_state.userID, 4660u);
    EXPECT_EQ(m_host.syncedIds, std::vector<uint32_t>{4660});
    EXPECT_EQ(m_state.cardWiegand, (std::array<uint32_t, 2>{0, 0}));
    EXPECT_EQ(m_state.template1[0], 0x11);
    EXPECT_EQ(m_state.template1[349], 0x11);
    // The first byte behind the 350 taken from the card: the rest of the page's larger buffer must
    // be empty.
    EXPECT_EQ(m_state.template1[350], 0);
    EXPECT_EQ(m_state.template2[0], 0x22);
    EXPECT_EQ(m_state.duress1, 1);
    EXPECT_EQ(m_state.duress2, 0);
    EXPECT_EQ(m_state.bypassCard, 1);
    EXPECT_EQ(m_state.entranceLimit, 3);
    EXPECT_EQ(m_host.entranceLimit, 3);
    EXPECT_EQ(m_host.groups[0], 3);
}

// Ignore closes the command as if it had gone through, so the written message appears although the
// simulator counts no write. The write count at the end keeps the two apart: the message comes
// from the answer to the box and not from the card.
TEST_F(UserCardReaderTest, IgnoreAfterAFailedWriteStillReportsTheCardWritten) {
    m_state.readerLevel = 20; // out of the card's range: the SDK refuses the write
    // The Abort/Retry/Ignore waits with the device lock free for the background sessions.
    LockProbingPrompter probing;
    // Declared after the prompter it points to, so it is destroyed first and the prompter outlives
    // its installation.
    CScopedPrompter scoped(&probing);
    probing.AnswerMessage(IDIGNORE);
    CUserCardOps ops(m_state, m_host, m_services);
    ops.OnWriteCard();
    // Has to be an ASSERT, since the next line indexes the first message. Exactly one box also
    // means that Ignore did not start another try.
    ASSERT_EQ(probing.Messages().size(), 1);
    EXPECT_TRUE(probing.Messages()[0].startsWith(LoadString(kIdsCardWriteFailed) + QStringLiteral("\r\n")));
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true});
    EXPECT_EQ(m_status.ids, (std::vector<int>{kIdsCardWritten}));
    EXPECT_EQ(Card([](auto& card) { return card.writes; }), 0);
}

TEST_F(UserCardReaderTest, NoCardIsWrittenWhenAFingerCannotBeReencoded) {
    class FailingConversion : public CStandInCardServices {
      public:
        bool ConvertTemplateForCard(CardTemplateBuffer&, int, int) override { return false; }
    } services;
    CardOpsFillFinger(m_state.template1, 1);
    CUserCardOps(m_state, m_host, services).OnWriteCard();
    // The failure is a plain status text here: no box answer is scripted, and the card must not be
    // touched once a finger could not be converted.
    EXPECT_EQ(m_status.ids, (std::vector<int>{kIdsCardWriteFailed}));
    EXPECT_EQ(Card([](auto& card) { return card.writes; }), 0);
}

// What the window showed, in order: the progress pop-up's texts, the pop-ups taken down, the boxes.
class CardWaitEvents : public StatusRecorder {
  public:
    void ShowProgress(const QString& text, int) override { events << QStringLiteral("progress:") + text; }
    void HidePopups() override { events << QStringLiteral("hide"); }
    QStringList events;
};
class CardWaitPrompter : public CScriptedPrompter {
  public:
    // Takes the event list of the sink by reference, so boxes and pop-ups end up in one list in
    // the order they happened. That list has to outlive the prompter.
    explicit CardWaitPrompter(QStringList& events) : m_events(events) {}
    int Message(const QString& text, const QString& caption, unsigned style) override {
        // Noted before the scripted answer is fetched, so the box takes its place in the order
        // ahead of whatever follows the answer.
        m_events << QStringLiteral("box");
        return CScriptedPrompter::Message(text, caption, style);
    }

  private:
    QStringList& m_events;
};

// A read through the module reader with no card on it waits in slices that 취소 ends (here after the
// second slice, as the progress pop-up's button does between two steps): the wait ends long before
// the link's input time-out, the reader's link keeps its time-out and answers the next read.
TEST_F(UserCardReaderTest, TheWaitForACardEndsWithItsCancel) {
    Card([](portavia::sim::SimCard& card) {
        card.present = false;
        return 0;
    });
    const int inputTimeout = MQ_GetInputCommandTimeout();
    MQSmartCardHeader header{};
    CardTemplateBuffer t1{};
    CardTemplateBuffer t2{};
    int slices = 0;
    bool cancelled = false;
    QElapsedTimer clock;
    clock.start();
    // The first function is the reader command; the second is called once per slice and must run
    // the step it is given. That makes it the place where a test can act between two slices.
    const int rc = WaitForReaderCard([&] { return MQ_ReadSmartCard(&header, t1.data(), t2.data()); },
                                     [&](const std::function<void()>& step) {
                                         RunDeviceStep(step);
                                         // Counted after the step has run, so the cancel arrives
                                         // between the second slice and a third that must not
                                         // start. CancelOpen returning true shows that the wait
                                         // was still open to cancelling at that moment.
                                         if (++slices == 2) {
                                             EXPECT_TRUE(CCancellableWalk::CancelOpen())
                                                 << "the pop-up offers 취소";
                                         }
                                     },
                                     cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_NE(rc, 0);
    EXPECT_EQ(slices, 2);
    // The wait has to end by the cancel; one that sat out the reader's full input time-out would
    // fail here. The next check sees that slicing put back the time-out it found.
    EXPECT_LT(clock.elapsed(), inputTimeout);
    EXPECT_EQ(MQ_GetInputCommandTimeout(), inputTimeout);
    EXPECT_FALSE(CCancellableWalk::Open());

    // The card presented while the reader waits is read in the slice that follows.
    slices = 0;
    const int read = WaitForReaderCard([&] { return MQ_ReadSmartCard(&header, t1.data(), t2.data()); },
                                       [&](const std::function<void()>& step) {
                                           // Here the count comes before the step, unlike in the
                                           // first wait: the card is laid down just before the
                                           // second slice runs, so that very slice must return it
                                           // and the total stays at 2.
                                           if (++slices == 2) {
                                               Card([](portavia::sim::SimCard& card) {
                                                   card.present = true;
                                                   return 0;
                                               });
                                           }
                                           RunDeviceStep(step);
                                       },
                                       cancelled);
    EXPECT_EQ(read, 0);
    // The flag is still true from the first wait, so this also shows that a new wait sets it back.
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(slices, 2);
}

// Without a card until the reader's time-out, the "…스마트카드를 대십시오" pop-up is down before the
// Abort/Retry/Ignore box, and the box comes once, after the whole input time-out.
TEST_F(UserCardReaderTest, TheCardPopupIsDownBeforeTheFailureBox) {
    Card([](portavia::sim::SimCard& card) {
        card.present = false;
        return 0;
    });
    const int inputTimeout = MQ_GetInputCommandTimeout();
    // Shortened to keep the test quick while leaving time for several steps. The setting belongs
    // to the link and not to this test, so the old value is saved first and restored after the
    // read.
    MQ_SetInputCommandTimeout(2500);
    CardWaitEvents events;
    SetMainFrameSink(&events);
    CardWaitPrompter prompter(events.events);
    CScopedPrompter scoped(&prompter);
    // Abort ends the command after the first box. Retry would start the whole wait again and spoil
    // both the count of boxes and the measured time.
    prompter.AnswerMessage(IDABORT);
    QElapsedTimer clock;
    clock.start();
    CUserCardOps(m_state, m_host, m_services).OnReadCard();
    const qint64 waited = clock.elapsed();
    // The local sink must be taken out before it goes out of scope, and before the ASSERTs below,
    // which can leave the test early.
    SetMainFrameSink(&m_status);
    MQ_SetInputCommandTimeout(inputTimeout);
    ASSERT_EQ(prompter.Messages().size(), 1);
    // The reader answered every cancel: it was there, and no card was presented.
    EXPECT_EQ(prompter.Messages()[0],
              LoadString(kIdsCardReadFailed) + QStringLiteral("\r\n") + LoadString(kIdsCardNoCard));
    ASSERT_GE(events.events.size(), 3);
    EXPECT_EQ(events.events.first(), QStringLiteral("progress:") + LoadString(kIdsCardPresentToReader));
    const qsizetype box = events.events.indexOf(QStringLiteral("box"));
    // Guards the look at the entry before the box: indexOf gives -1 when there is no box, and a
    // box at 0 would have nothing in front of it.
    ASSERT_GT(box, 0);
    EXPECT_EQ(events.events[box - 1], QStringLiteral("hide"))
        << events.events.join(QStringLiteral(", ")).toStdString();
    // The lower bound shows that the slices add up to the full time-out and that the failure is
    // not reported after the first of them.
    EXPECT_GE(waited, 2500) << "the whole input time-out";
}

// A reader that takes a little longer than a slice with the card: its answer comes just after the
// slice has ended, as the cancel goes. The answer is the command's: the card is written or formatted
// once, a read gives the card, and no failure box comes (the prompter fails the test on one).
TEST_F(UserCardReaderTest, AnAnswerJustAfterASliceIsTheCommands) {
    // Each row names a command, the one message it must end with, and how often the card may have
    // been written and formatted. A command repeated after the late answer would show up as a
    // count of 2.
    const struct {
        const char* name;
        void (CUserCardOps::*command)();
        int doneId;
        int writes;
        int formats;
    } cases[] = {
        {"read", &CUserCardOps::OnReadCard, kIdsCardReadDone, 0, 0},
        {"write", &CUserCardOps::OnWriteCard, kIdsCardWritten, 1, 0},
        {"format", &CUserCardOps::OnFormatCard, kIdsCardFormatDone, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Card([](portavia::sim::SimCard& card) {
            // A fresh card for each command, which also sets the write and format counts back to
            // 0.
            card = portavia::sim::SimCard{};
            card.present = true;
            card.header[0] = 0x01; // a card written for user 4660
            card.header[8] = 0x34;
            // With the 0x34 before it this is 0x1234, low byte first, which is 4660, the same user
            // the page is set to below.
            card.header[9] = 0x12;
            // 300 ms past the slice: the slice has run out, but the answer is close enough to meet
            // the cancel that follows it.
            card.replyDelayMs = kReaderCardWaitSliceMs + 300;
            return 0;
        });
        // The read case fills this same state from the card, so the ID and the finger are set
        // again before every command.
        m_state.userID = 4660;
        CardOpsFillFinger(m_state.template1, 1);
        m_status.ids.clear();
        (CUserCardOps(m_state, m_host, m_services).*c.command)();
        // One copy serves both counts, so they describe the same moment.
        const portavia::sim::SimCard card = Card([](portavia::sim::SimCard& card) { return card; });
        EXPECT_EQ(m_status.ids, std::vector<int>{c.doneId});
        EXPECT_EQ(card.writes, c.writes);
        EXPECT_EQ(card.formats, c.formats);
    }
    EXPECT_TRUE(m_prompter.asked.empty());
}

// --- Terminal ---

class UserCardTerminalTest : public UsersConnectedTerminalFixture {
  protected:
    void SetUp() override {
        // Needed before the lines below, which use the device map and the simulator of the base
        // fixture.
        UsersConnectedTerminalFixture::SetUp();
        m_state.throughDevice = true;
        m_state.device = g_DeviceMap.Lookup(1);
        m_sim.with(1, [](portavia::sim::SimTerminal& t) { // a blank card held to the terminal
            return t.state<portavia::sim::MifareStore>().cardPresent = true;
        });
    }
    // Like Card above, for the card store of terminal 1: whatever the function returns comes out
    // as a copy.
    template <class F> auto Mifare(F f) {
        return m_sim.with(
            1, [&](portavia::sim::SimTerminal& t) { return f(t.state<portavia::sim::MifareStore>()); });
    }

    CardPageState m_state;
    CardOpsHost m_host;
    CardOpsServices m_services;
};

TEST_F(UserCardTerminalTest, WrittenHeaderMatchesTheBytesAndReadsBack) {
    m_state.userID = 77;
    m_state.adminLevel = kAdminLevelAdministrator;
    // Codes of this kind are stored on the card less 260, so 263 becomes 3, and the read further
    // down gives that 3 back as the position in the list.
    m_state.terminalLevelCode = 263;
    m_state.duress2 = 1;
    m_state.bypassCard = 1;
    m_state.accessGroups = {1, 2, 0xFF, 0xFF};
    m_state.userName = QStringLiteral("홍길동");
    m_state.passwordText = QStringLiteral("1234");
    m_state.issueDate = QDateTime(QDate(2024, 3, 1), QTime(0, 0));
    m_state.expiryDate = QDateTime(QDate(2025, 12, 31), QTime(23, 0));
    CardOpsFillFinger(m_state.template1, 1);
    CardOpsFillFinger(m_state.template2, 2);
    CUserCardOps(m_state, m_host, m_services).OnWriteCard();
    EXPECT_EQ(m_status.ids, (std::vector<int>{kIdsCardPresentToTerminal, kIdsCardWritten}));

    const std::vector<uint8_t> card = Mifare([](auto& m) { return m.card; });
    // 92 header bytes and two templates of 382 make 856. The ASSERT protects the fixed offsets
    // used below.
    ASSERT_EQ(card.size(), 92u + 2 * 382u);
    // Starts from zeros and compares all 92 bytes, so a value written to any position not listed
    // here fails the test too.
    std::vector<uint8_t> expected(92, 0);
    expected[4] = 77;
    expected[13] = 2; // templates
    expected[14] = 1; // administrator
    expected[15] = 3; // 263 - 260
    expected[17] = 1; // duress of template 2
    expected[20] = 1; // always pass
    expected[24] = 1; // groups
    expected[25] = 2;
    expected[26] = 0xFF;
    expected[27] = 0xFF;
    // Three bytes for each syllable, nine in all, so the name ends at byte 36 and the rest of its
    // 16-byte field stays zero.
    const uint8_t name[] = {237, 153, 141, 234, 184, 184, 235, 143, 153}; // "홍길동" in UTF-8
    std::memcpy(expected.data() + 28, name, sizeof name);
    // 1234 is 0x04D2, low byte first: the password is stored as a number and not as its digits.
    expected[44] = 0xD2; // 1234
    expected[45] = 0x04;
    // Low byte first, 0x65E11A80 is 1709251200, midnight of that day in UTC. The page's date and
    // time go to the card as they read on the clock, with no shift for the time zone, so the bytes
    // are the same wherever the test runs.
    const uint8_t issue[] = {0x80, 0x1A, 0xE1, 0x65};  // 2024-03-01 00:00 as 1709251200
    const uint8_t expiry[] = {0xF0, 0xAA, 0x55, 0x69}; // 2025-12-31 23:00 as 1767222000
    std::memcpy(expected.data() + 52, issue, 4);
    std::memcpy(expected.data() + 56, expiry, 4);
    EXPECT_EQ(std::vector<uint8_t>(card.begin(), card.begin() + 92), expected);
    EXPECT_EQ(card[92], 1);
    // The second template follows the first directly, at 92 + 382 = 474; its seed of 2 shows that
    // the fingers were not swapped.
    EXPECT_EQ(card[92 + 382], 2);

    // Read back into an empty page.
    Mifare([](auto& m) {
        // The write left the first four bytes at zero, as the comparison above shows, so a serial
        // number is put in to see it arrive as the card number.
        m.card[0] = 0x44; // the card's serial number
        return 0;
    });
    // A separate, empty state: whatever it holds after the read can only have come from the card.
    CardPageState back;
    back.throughDevice = true;
    back.device = m_state.device;
    m_status.ids.clear();
    CUserCardOps(back, m_host, m_services).OnReadCard();
    EXPECT_EQ(m_status.ids, (std::vector<int>{kIdsCardPresentToTerminal, kIdsCardReadDone}));
    EXPECT_EQ(back.cardNo, 0x44u);
    EXPECT_EQ(back.userID, 77u);
    EXPECT_EQ(back.adminLevel, kAdminLevelAdministrator);
    EXPECT_EQ(back.terminalLevelPosition, 3);
    EXPECT_EQ(back.duress1, 0);
    EXPECT_EQ(back.duress2, 1);
    EXPECT_EQ(back.bypassCard, 1);
    EXPECT_EQ(back.accessGroups, m_state.accessGroups);
    EXPECT_EQ(back.userName, QStringLiteral("홍길동"));
    EXPECT_EQ(back.passwordText, QStringLiteral("1234"));
    EXPECT_EQ(back.issueDate, m_state.issueDate);
    EXPECT_EQ(back.expiryDate, m_state.expiryDate);
    EXPECT_EQ(back.template1[0], 1);
    EXPECT_EQ(back.template2[0], 2);
    EXPECT_EQ(back.template2[381], uint8_t(2 + 381));
    // The page that was written had 128 at this index, so zero shows that the 382-byte limit of a
    // card template held.
    EXPECT_EQ(back.template2[382], 0);
    EXPECT_EQ(m_host.syncedIds, std::vector<uint32_t>{77});
    EXPECT_EQ(m_host.syncedNames, QStringList{QStringLiteral("홍길동")});
}

TEST_F(UserCardTerminalTest, OversizedTemplatesAreRefused) {
    CardOpsFillFinger(m_state.template1, 5);
    Mifare([](auto& m) {
        // One template of 400 bytes, larger than the 382 a terminal card carries. The filling of
        // 0x33 would be seen in template1 if any of it were taken.
        m.card.assign(92 + 400, 0x33);
        m.card[13] = 1;
        m.templateSize = 400;
        return 0;
    });
    m_prompter.AnswerMessage(IDIGNORE);
    CUserCardOps(m_state, m_host, m_services).OnReadCard();
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(LoadString(kIdsCardReadFailed)));
    EXPECT_EQ(m_state.template1[0], 5); // nothing taken
    // After a failed read Ignore reports nothing as done, unlike after a failed write: only the
    // request to present the card was shown.
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsCardPresentToTerminal});
}

// --- Header fields and the desktop reader ---

class UserCardDeskTest : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        // Set after the base fixture so that this sink is the one in force; its ids and texts are
        // what the desktop tests check.
        SetMainFrameSink(&m_texts);
        // theApp is shared by every test in the program, so the setting is kept here and put back
        // in TearDown.
        m_savedMifareType = theApp.MifareType;
        theApp.MifareType = 0;
    }
    void TearDown() override {
        theApp.MifareType = m_savedMifareType;
        UsersTest::TearDown();
    }

    CardPageState m_state;
    CardOpsHost m_host;
    CardOpsServices m_services;
    CardOpsTextSink m_texts;
    int m_savedMifareType = 0;
};

TEST_F(UserCardDeskTest, TerminalHeaderNamesAndDatesAsRead) {
    // The rules behind the rows: a name equal to the user ID counts as no name, while "501a" is
    // kept; an expiry of 0 becomes the end of 2030, while an issue date of 0 stays 1 January 1970.
    // The 86400 is one day in seconds, hence 2 January.
    const struct {
        const char* name;
        uint32_t issue;
        uint32_t expiry;
        const char* shownName;
        QDateTime shownIssue;
        QDateTime shownExpiry;
    } cases[] = {
        {"", 0, 0, "", QDateTime(QDate(1970, 1, 1), QTime(0, 0)),
         QDateTime(QDate(2030, 12, 31), QTime(0, 0))},
        {"501", 86400, 1709251200, "", QDateTime(QDate(1970, 1, 2), QTime(0, 0)),
         QDateTime(QDate(2024, 3, 1), QTime(0, 0))},
        {"501a", 0, 0, "501a", QDateTime(QDate(1970, 1, 1), QTime(0, 0)),
         QDateTime(QDate(2030, 12, 31), QTime(0, 0))},
        // A name that fills its 16 bytes stops at the field's end.
        {"ABCDEFGHIJKLMNOPQR", 0, 0, "ABCDEFGHIJKLMNOP", QDateTime(QDate(1970, 1, 1), QTime(0, 0)),
         QDateTime(QDate(2030, 12, 31), QTime(0, 0))},
    };
    for (const auto& c : cases) {
        MifareHeaderBytes h{};
        // 0x01F5 is 501, the ID that the name "501" is compared with.
        h[4] = 0xF5; // 501
        h[5] = 0x01;
        std::memcpy(h.data() + 28, c.name, std::min<size_t>(std::strlen(c.name), 16));
        if (std::strlen(c.name) > 16) {
            // The long name fills all 16 bytes and leaves no terminating zero. A reader that
            // looked for one would run on and show this Z.
            h[44] = 'Z'; // the byte behind the name field
        }
        std::memcpy(h.data() + 52, &c.issue, 4);
        std::memcpy(h.data() + 56, &c.expiry, 4);
        CardPageState state;
        // An old name on the page must give way even when the card has none to offer.
        state.userName = QStringLiteral("old");
        TakeTerminalCardHeader(h, state);
        EXPECT_EQ(state.userName, QString::fromLatin1(c.shownName)) << c.name;
        EXPECT_EQ(state.issueDate, c.shownIssue) << c.name;
        EXPECT_EQ(state.expiryDate, c.shownExpiry) << c.name;
    }
}

// The command card is recognised before its data is read: reads stays 0, the page is emptied of ID
// and finger, and only the card number is kept. With the site key marked as known, no question
// comes up either.
TEST_F(UserCardDeskTest, CommandCardTakesNoUserData) {
    m_services.smart.info = {0x99, 3, 0x35};
    m_state.userID = 12;
    m_state.siteKeyKnown = 1;
    CardOpsFillFinger(m_state.template1, 1);
    CUserCardOps(m_state, m_host, m_services).OnReadCard();
    EXPECT_EQ(m_texts.texts, QStringList{QStringLiteral("Delete All 커맨드 카드입니다")});
    EXPECT_EQ(m_services.smart.reads, 0);
    EXPECT_EQ(m_state.userID, 0u);
    EXPECT_EQ(m_state.cardNo, 0x99u);
    EXPECT_EQ(m_state.template1[0], 0);
    EXPECT_EQ(m_services.siteKeyQuestions, 0);
}

TEST_F(UserCardDeskTest, ReaderCodesAsTexts) {
    // The two readers number their errors differently: -3 is a failed write for one and a missing
    // card for the other, and -11 is a missing reader only for the second. A code must therefore
    // go to the function of the reader it came from.
    const struct {
        int code;
        int smartText; // 0: nothing shown
        int mifareText;
    } cases[] = {
        {0, kIdsCardEmpty, kIdsCardError},
        {-1, kIdsCardNoReader, kIdsCardError},
        {-2, kIdsCardNoCard, kIdsCardError},
        {-3, kIdsCardWriteFailed, kIdsCardNoCard},
        {-4, kIdsCardNotFormatted, kIdsCardNotFormatted},
        {-5, kIdsCardWrongSiteKey, kIdsCardWrongSiteKey},
        {-10, 0, kIdsCardError},
        {-11, 0, kIdsCardNoReader},
        {-13, 0, kIdsCardWriteFailed},
    };
    CUserCardOps ops(m_state, m_host, m_services);
    for (const auto& c : cases) {
        m_texts.ids.clear();
        ops.ShowDeskCardError(c.code);
        EXPECT_EQ(m_texts.ids, c.smartText ? std::vector<int>{c.smartText} : std::vector<int>{}) << c.code;
        m_texts.ids.clear();
        ops.ShowDeskMifareError(c.code);
        EXPECT_EQ(m_texts.ids, std::vector<int>{c.mifareText}) << c.code;
    }
}

TEST_F(UserCardDeskTest, FailedWriteAsksTheSiteKeyAgainAndLevelsAreStored) {
    CUserData* user = Store(31);
    m_state.user = user;
    m_state.userID = 31;
    m_state.siteKeyKnown = 1;
    m_state.bypassCard = 1;
    m_state.readerLevelPosition = 4;
    // 0xFE and 0xFD are not written as groups: the remaining 5 and 6 move to the front, the count
    // is 2, and the free places hold 0xFF.
    m_state.accessGroups = {0xFE, 5, 0xFD, 6};
    // Above what the card takes: 9 is written as 7.
    m_state.entranceLimit = 9;
    CardOpsFillFinger(m_state.template1, 1);
    m_services.smart.writeResult = -3;

    CUserCardOps ops(m_state, m_host, m_services);
    ops.OnWriteCard();
    EXPECT_EQ(m_texts.ids, std::vector<int>{kIdsCardWriteFailed});
    // A failed write marks the site key as unknown, which is why the second write below asks for
    // it while this one did not.
    EXPECT_EQ(m_state.siteKeyKnown, 0);
    EXPECT_EQ(m_services.siteKeyQuestions, 0);
    // The levels went to the table with bound values before the card was written.
    RawUserDb raw(MainPath());
    // Position 4 in the level list was stored as level 10, read here from the database itself and
    // not from the user in memory. The same 10 goes to the card.
    EXPECT_EQ(raw.Value("select nSecurityLevel from tb_userinfo where nUserID=31"), "10");
    EXPECT_EQ(m_state.readerLevelPosition, 0);
    const DeskSmartCardData& written = m_services.smart.written;
    EXPECT_EQ(written.templateCount, 1);
    EXPECT_EQ(written.groupCount, 2);
    EXPECT_EQ(written.groups, (std::array<uint8_t, 4>{5, 6, 0xFF, 0xFF}));
    EXPECT_EQ(written.entranceLimit, 7);
    EXPECT_EQ(written.level, 10);

    m_services.smart.writeResult = 1;
    // A Wiegand frame on the page, the one of ID 4660. It is what sends this write through the raw
    // call, so rawWrites is 1 after two writes.
    m_state.cardWiegand = {0, 0x2002469};
    m_texts.ids.clear();
    ops.OnWriteCard();
    EXPECT_EQ(m_services.siteKeyQuestions, 1);
    EXPECT_EQ(m_services.SiteKeys().primary, (CardSiteKey{0x12345678, 0x9A}));
    EXPECT_EQ(m_services.SiteKeys().secondary, CardSiteKey{});
    EXPECT_EQ(m_services.smart.rawWrites, 1);
    EXPECT_EQ(m_texts.ids, std::vector<int>{kIdsCardWritten});
    EXPECT_EQ(m_state.siteKeyKnown, 1);
}

TEST_F(UserCardDeskTest, WithoutAnInstalledReaderNothingHappens) {
    // The stand-in: no site-key dialog, so the desktop commands end at once.
    CStandInCardServices standIn;
    m_state.userID = 3;
    CUserCardOps ops(m_state, m_host, standIn);
    ops.OnReadCard();
    ops.OnWriteCard();
    ops.OnFormatCard();
    EXPECT_TRUE(m_texts.ids.empty());
    // No refresh of the page: the commands give up before they change anything on it.
    EXPECT_EQ(m_host.shown, 0);
    EXPECT_EQ(standIn.ReaderCardTemplateSize(), 350);
    EXPECT_EQ(standIn.MifareCardTemplateSize(), 382);
    EXPECT_EQ(SmartCardCommandName(3), QStringLiteral("Delete All"));
}

class CardOpsFingerPage : public IFingerPageHost {
  public:
    explicit CardOpsFingerPage(CUserFingerForm& form) : m_form(form) {}
    // Notes the ID the form holds at the moment of the refresh. A refresh that came before the ID
    // was in the form would leave the old one as the last entry.
    void ShowValues() override { shownUserIds.push_back(m_form.card.userID); }
    void RepaintFingers() override {}
    void UpdateButtons() override {}
    // Carries the ID back into the form as a real page does, so the form passed in has to outlive
    // this object.
    void SyncUserID(uint32_t id) override { m_form.SetUserID(id); }
    void SyncUserDetails(const QString&, const QString&, int, const QDateTime&, const QDateTime&) override {}
    void PassAccessGroups(const std::array<uint8_t, 4>& bytes) override { groups = bytes; }
    void PassEntranceLimit(int) override {}

    std::vector<uint32_t> shownUserIds;
    std::array<uint8_t, 4> groups{};

  private:
    CUserFingerForm& m_form;
};

TEST_F(UserCardDeskTest, PageButtonsReachTheFormThroughTheHook) {
    // The services are reached through a global pointer, so they are set before the hook is used
    // for the first time.
    SetCardServices(&m_services);
    InstallFingerCardOperations({});
    CUserFingerForm form;
    CardOpsFingerPage page(form);
    FingerCardOperations().init(form, page);
    EXPECT_TRUE(form.card.deskReaderAttached);
    EXPECT_EQ(form.card.siteKeyKnown, 0);
    // Without valid keys, opening the page must not load anything into the reader.
    EXPECT_TRUE(m_services.smart.loadedKeys.empty());

    // Keys given earlier in the run go to the desktop reader again when a page opens.
    m_services.SiteKeys().primary = {0x1234, 0x56};
    m_services.SiteKeys().valid = true;
    FingerCardOperations().init(form, page);
    EXPECT_EQ(form.card.siteKeyKnown, 1);
    // The inner parentheses keep the comma of the key away from the macro, which would otherwise
    // take it for the start of another argument.
    EXPECT_EQ(m_services.smart.loadedKeys, std::vector<CardSiteKey>{(CardSiteKey{0x1234, 0x56})});
    form.card.userID = 5;
    form.card.cardWiegand = {1, 2};
    m_services.smart.info = {0x77, 4, 0x20};
    m_services.smart.data.templateCount = 1;
    CardOpsFillFinger(m_services.smart.data.template1, 9);
    m_services.smart.data.userID = 808;
    m_services.smart.data.groups = {4, 0xFF, 0xFF, 0xFF};
    FingerCardOperations().readCard(form, page);
    // Taken out before the first check after the read, since an ASSERT may end the test early and
    // the pointer must not outlive the fixture that owns the services.
    SetCardServices(nullptr);

    EXPECT_EQ(form.card.userID, 808u);
    EXPECT_EQ(form.card.cardNo, 0x77u);
    EXPECT_EQ(form.card.entranceLimit, 2);
    EXPECT_EQ(form.card.cardWiegand, (std::array<uint32_t, 2>{0, 0}));
    EXPECT_EQ(form.template1[0], 9);
    EXPECT_EQ(form.template1[349], uint8_t(9 + 349));
    // The reader's data had 359 - 256 = 103 here; zero shows that only the 350 bytes of a smart
    // card template reached the form.
    EXPECT_EQ(form.template1[350], 0);
    EXPECT_EQ(page.groups[0], 4);
    ASSERT_FALSE(page.shownUserIds.empty());
    EXPECT_EQ(page.shownUserIds.back(), 808u);
    EXPECT_EQ(m_texts.ids, std::vector<int>{kIdsCardReadDone});
}

} // namespace
