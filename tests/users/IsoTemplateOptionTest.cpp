// The template format option against the database and simulated devices: the option row, the
// conversion of the database and of connected terminals, Quillet Plus readers and module readers.
#include "tests/frame/RegistryTestSupport.h"
#include "tests/users/SimTerminalRecord.h"

#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/TemplateOptions.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimUsers.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalUserStore.h"
#include "users/IsoTemplateOption.h"
#include "users/UserData.h"
#include "tests/common/SessionHelpers.h"
#include "tests/users/WorkerHoldsDevice.h"

#include <memory>
#include <thread>

// A named namespace keeps the using-directives below out of the other files of the unity unit.
namespace isotemplatetest {

using namespace registrytest;
using portavia::sim::TerminalSimulator;

// A block of the terminal's configuration store with a firmware text at an offset.
std::vector<uint8_t> IsoBlockWithText(size_t size, size_t offset, const char* text) {
    // The zero fill also ends the text: "1.41" at offset 85 takes bytes 85 to 88 and byte 89 stays
    // 0. Offset and text length together must stay below the size.
    std::vector<uint8_t> block(size, 0);
    std::memcpy(block.data() + offset, text, std::strlen(text));
    return block;
}

// The option lives in two values: theApp.UseISOTemplate is the wanted format and
// m_nAppliedISOTemplate the one last carried out. Tests change the first, call the option object
// and then look at the row, the users in memory and the devices in the simulator.
class IsoTemplateOptionTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        // A fresh object also resets the applied value, which would otherwise carry over from the
        // test before.
        g_IsoTemplateOption = CIsoTemplateOption();
        theApp.UseISOTemplate = 0;
        TemplateOptions() = CTemplateOptions();
    }
    void TearDown() override {
        // The user list and the options are globals, so they are emptied here before the base
        // class takes down the rest.
        g_UserList.RemoveAll();
        theApp.UseISOTemplate = 0;
        TemplateOptions() = CTemplateOptions();
        RegistryFixture::TearDown();
    }

    // A connected terminal (state 10) with users 1 and 2 and the firmware text given.
    CDeviceRecord* AddIsoTerminal(uint32_t id, const char* firmware) {
        m_sim.addTerminal(id, 7);
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_SYSINFO] =
                IsoBlockWithText(168, 85, firmware);
            auto& users = t.state<portavia::sim::UserStore>().users;
            for (uint32_t user : {1u, 2u}) {
                // The subscript creates the user and the ID goes into its header. An emptied user
                // store is later the sign that a device was converted.
                portavia::sim::putU32(users[user].header.data(), user);
            }
            return 0;
        });
        return UsersAddSimTerminalRecord(id, m_port, 10);
    }
    size_t TerminalUsers(uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::UserStore>().users.size();
        });
    }
    std::vector<uint8_t> Block(uint32_t id, uint16_t type) {
        return m_sim.with(id, [type](portavia::sim::SimTerminal& t) {
            // Returns a copy. A type that was never stored gives an empty block, so set or write
            // the block before indexing into the result.
            return t.state<portavia::sim::ConfigStore>().blocks[type];
        });
    }
    void SetBlock(uint32_t id, uint16_t type, std::vector<uint8_t> block) {
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            // Replaces the whole block in the simulator without a command, as if the device had
            // held it all along.
            t.state<portavia::sim::ConfigStore>().blocks[type] = block;
            return 0;
        });
    }
    // A Quillet Plus reader with the firmware text and reader block given, in g_DeviceMap with `status`.
    CDeviceRecord* AddIsoReader(uint32_t id, const char* firmware, std::vector<uint8_t> reader,
                                int status = -1) {
        // The 16 is given again as nDeviceType below, so that the record and the simulated device
        // agree.
        m_sim.addTerminal(id, 16);
        // The reader's firmware text is placed at offset 61 of its information block, where the
        // terminals have theirs at offset 85 of another block.
        SetBlock(id, TQ_CONFIG_READER_INFO, IsoBlockWithText(236, 61, firmware));
        SetBlock(id, TQ_CONFIG_READER, std::move(reader));
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.nProtocol = kFamilyQL2Reader;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_port;
        record.nDeviceType = 16;
        record.bPlus = 1;
        // The default is -1; the busy test passes 13 to start from another state.
        record.nStatus = status;
        g_DeviceMap.AddCopy(record);
        // The reader also gets an entry in its configuration cache under the same key, and the
        // cache takes over ownership of it.
        auto config = std::make_unique<CQL2Config>();
        config->nKeyID = config->nDeviceID = int(id);
        g_QL2ConfigCache.SetAt(int(id), std::move(config));
        // Hands out the map's own record and not the local one, which ends with this function.
        return g_DeviceMap.Lookup(int(id));
    }
    std::string StoredOption() {
        // Reads through a separate connection, so it sees what was really written and not what the
        // program remembers.
        const auto rows =
            RawDb(MainPath())
                .Rows("SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='UseISOTemplate'");
        // "missing" keeps an absent row apart from a stored value.
        return rows.empty() ? "missing" : rows[0][0];
    }

    // Must stay above m_port, whose initializer already calls this simulator to listen.
    TerminalSimulator m_sim{SimConfigWithSdkKeys()};
    uint16_t m_port = m_sim.listenTcp();
};

TEST_F(IsoTemplateOptionTest, OptionRowAndDatabaseConversion) {
    // A missing row reads as 0.
    theApp.UseISOTemplate = 1;
    g_IsoTemplateOption.ReadISOTemplateOption();
    EXPECT_EQ(theApp.UseISOTemplate, 0);
    // The read sets the applied value along with the wanted one, so a program that has just
    // started has nothing pending.
    EXPECT_EQ(g_IsoTemplateOption.m_nAppliedISOTemplate, 0);

    // Unchanged: nothing happens.
    EXPECT_EQ(g_IsoTemplateOption.ApplyISOTemplateOption(), 1);
    // Equal values end the call early, without even a status message.
    EXPECT_TRUE(m_status.ids.empty());

    RawDb db(MainPath());
    // User 5 exists both as database rows and as an object in the list, because the conversion has
    // to clear the two together.
    db.Exec("INSERT INTO tb_userinfo (nUserID, strUserName, nTemplateNum) VALUES (5, 'u', 2)");
    db.Exec("INSERT INTO tb_template (nUserID) VALUES (5)");
    auto* user = new CUserData;
    user->nUserID = 5;
    user->nTemplateNum = 2;
    // Makes the template pointer non-null, so that the nullptr expected below proves a release.
    user->AllocTemplate(0)[0] = 1;
    user->nChecksum[0] = 7;
    // Set on the second finger, which has no template here, to show that the clearing does not
    // stop at the allocated ones.
    user->bDuress[1] = 1;
    g_UserList.AddTail(user);

    // No connected device: the templates go and the row is written.
    theApp.UseISOTemplate = 1;
    EXPECT_EQ(g_IsoTemplateOption.ApplyISOTemplateOption(), 1);
    EXPECT_EQ(g_IsoTemplateOption.m_nAppliedISOTemplate, 1);
    EXPECT_EQ(StoredOption(), "1");
    EXPECT_TRUE(db.Rows("SELECT * FROM tb_template").empty());
    // Only the templates go: the user's row stays, with its count set to 0.
    EXPECT_EQ(db.Rows("SELECT nTemplateNum FROM tb_userinfo")[0][0], "0");
    EXPECT_EQ(user->nTemplateNum, 0);
    EXPECT_EQ(user->pTemplate[0], nullptr);
    EXPECT_EQ(user->nChecksum[0], 0);
    EXPECT_EQ(user->bDuress[1], 0);
    EXPECT_EQ(m_status.ids, (std::vector<int>{2250, 2251}));

    // Both values are put to 0 first, so the 1 found afterwards can only have come from the stored
    // row.
    g_IsoTemplateOption.m_nAppliedISOTemplate = 0;
    theApp.UseISOTemplate = 0;
    g_IsoTemplateOption.ReadISOTemplateOption();
    EXPECT_EQ(theApp.UseISOTemplate, 1);
    EXPECT_EQ(g_IsoTemplateOption.m_nAppliedISOTemplate, 1);
}

TEST_F(IsoTemplateOptionTest, FailedOptionWriteKeepsTheChangePending) {
    RawDb db(MainPath());
    // The trigger makes just the insert fail while the table can still be read, which singles out
    // the step that writes the option.
    db.Exec(
        "CREATE TRIGGER iso_no_insert BEFORE INSERT ON tb_serveroption BEGIN SELECT RAISE(ABORT, 'no'); END");
    theApp.UseISOTemplate = 1;
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(g_IsoTemplateOption.ApplyISOTemplateOption(), 0);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2204)});
    // Applied stays 0 while the wanted value is 1. As the call does nothing only when the two are
    // equal, the next one will try again.
    EXPECT_EQ(g_IsoTemplateOption.m_nAppliedISOTemplate, 0);
    EXPECT_EQ(StoredOption(), "missing");

    // A read that keeps failing: three tries 100 ms apart, then 4529; both values stay.
    db.Exec("DROP TABLE tb_serveroption");
    m_pauses.clear();
    m_prompter.AnswerMessage(IDOK);
    g_IsoTemplateOption.ReadISOTemplateOption();
    // Two pauses for three tries: there is none after the last.
    EXPECT_EQ(m_pauses, (std::vector<int>{100, 100}));
    EXPECT_EQ(m_prompter.Messages().back(), LoadString(4529));
    EXPECT_EQ(theApp.UseISOTemplate, 1);
}

TEST_F(IsoTemplateOptionTest, TerminalGatesAndFormatField) {
    struct Case {
        const char* firmware;
        int option;
        uint16_t field; // offset 40 of the fingerprint block
        int matches;
    };
    // At "1.41" the field decides: 3 matches option 1 and not option 0, while 0 matches option 0.
    // Below the gate it is ignored: "1.4" with field 1 matches only option 0. "1.409" falls below
    // "1.41" as a decimal number does, although 409 is the larger figure.
    const Case cases[] = {
        {"1.4", 1, 1, 0},  {"1.4", 0, 1, 1},  {"1.409", 1, 1, 0}, // below the gate: native only
        {"1.41", 1, 3, 1}, {"1.41", 0, 3, 0}, {"1.41", 0, 0, 1},
    };
    // Each case gets its own ID, so no terminal or record carries over from the case before.
    uint32_t id = 1;
    for (const Case& c : cases) {
        CDeviceRecord* record = AddIsoTerminal(id, c.firmware);
        std::vector<uint8_t> fingerprint(48, 0);
        // The two bytes are copied as they lie in memory, so the field has the byte order of the
        // machine running the test.
        std::memcpy(fingerprint.data() + 40, &c.field, 2);
        SetBlock(id, TQ_CONFIG_FINGERPRINT, fingerprint);
        // The format check takes no device and works on the connected one, so the connection has
        // to come first.
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
        theApp.UseISOTemplate = c.option;
        EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), c.matches)
            << c.firmware << " " << c.option;
        ++id;
    }
}

TEST_F(IsoTemplateOptionTest, ChangeConvertsProtectedTerminalAndSkipsOldOne) {
    // Terminal 1 is connected and so is the current device when the change starts. That is why the
    // run must end on it again.
    CDeviceRecord* old = AddIsoTerminal(1, "1.4");
    AddIsoTerminal(2, "1.41");
    ASSERT_EQ(ConnectInSession(old), kConnectOk);
    // Terminal 2 keeps templates protected: byte 24 of its fingerprint block must end as 0.
    std::vector<uint8_t> encryption(48, 0);
    // Both switch bytes of the block are set, 0 and 36, as in a terminal that has protection on.
    encryption[0] = 1;
    encryption[36] = 1;
    SetBlock(2, TQ_CONFIG_ENCRYPTION, encryption);
    std::vector<uint8_t> fingerprint(48, 0);
    // Starts at 5, so that a 0 found later must have been written by the change.
    fingerprint[24] = 5;
    SetBlock(2, TQ_CONFIG_FINGERPRINT, fingerprint);
    // The program's own encryption option is on as well, so terminal and program agree on
    // protection before the format changes.
    TemplateOptions().bTemplateEncryption = 1;

    theApp.UseISOTemplate = 1;
    EXPECT_EQ(g_IsoTemplateOption.ApplyISOTemplateOption(), 1);
    EXPECT_EQ(TerminalUsers(1), 2u); // 1.4 skipped
    EXPECT_EQ(TerminalUsers(2), 0u);
    // Read back from the simulator: byte 40 holds the new format and byte 24 the cleared value, so
    // both arrived in the block.
    const std::vector<uint8_t> written = Block(2, TQ_CONFIG_FINGERPRINT);
    EXPECT_EQ(written[40], 1);
    EXPECT_EQ(written[24], 0);
    EXPECT_EQ(StoredOption(), "1");
    // The device current before comes back.
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 1u);

    // The skipped terminal does not match while the option is on, and stays as it is.
    ASSERT_EQ(ConnectInSession(old), kConnectOk);
    EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), 0);
    // The result is 0 although nothing was converted; the user count on the next line is what
    // shows that the terminal was left alone.
    EXPECT_EQ(InSession([&] { return g_IsoTemplateOption.SetDeviceTemplateFormat(old); }), 0);
    EXPECT_EQ(TerminalUsers(1), 2u);
}

TEST_F(IsoTemplateOptionTest, TheChangePutsBackTheShownDeviceNotTheOneAWorkerHeld) {
    CDeviceRecord* shown = AddIsoTerminal(1, "1.41");
    CDeviceRecord* other = AddIsoTerminal(2, "1.41");
    ASSERT_EQ(ConnectInSession(shown), kConnectOk);
    theApp.UseISOTemplate = 1;
    // The change runs on this thread while a worker has the other terminal. Taking the worker's
    // device for the one to restore would end on terminal 2.
    RunWhileAWorkerHolds(other, [] { EXPECT_EQ(g_IsoTemplateOption.ApplyISOTemplateOption(), 1); });
    // Guards the last check: had the run done nothing, the shown device would still be 1 and prove
    // little.
    EXPECT_EQ(TerminalUsers(2), 0u) << "the run converted the terminals";
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, 1u);
}

TEST_F(IsoTemplateOptionTest, AbortAtAFailingDeviceLeavesTheChangePending) {
    AddIsoTerminal(3, "1.5");
    m_sim.with(3, [](portavia::sim::SimTerminal& t) {
        // The terminal still connects and answers, and only the write of the fingerprint block is
        // refused, so the failure falls in the format change itself.
        t.state<portavia::sim::ConfigStore>().refuseWriteOf.insert(TQ_CONFIG_FINGERPRINT);
        return 0;
    });
    theApp.UseISOTemplate = 1;
    m_prompter.AnswerMessage(IDABORT); // 4533 after four rounds
    m_prompter.AnswerMessage(IDOK);    // 4523
    m_prompter.AnswerMessage(IDOK);    // 2254
    EXPECT_EQ(g_IsoTemplateOption.ApplyISOTemplateOption(), 0);
    const QStringList asked = m_prompter.Messages();
    // An ASSERT, because the three texts are indexed below.
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[0],
              QStringLiteral(
                  "장치[ID:3]의 템플릿 옵션 변경을 실패 하였습니다. 해당 장치는 비활성으로 변경됩니다."));
    EXPECT_EQ(asked[1], LoadString(4523));
    EXPECT_EQ(asked[2], LoadString(2254));
    EXPECT_EQ(m_prompter.asked[0].style, unsigned(MB_ABORTRETRYIGNORE));
    // After the abort neither the applied value nor the row has moved, so the change is still due
    // at the next call.
    EXPECT_EQ(g_IsoTemplateOption.m_nAppliedISOTemplate, 0);
    EXPECT_EQ(StoredOption(), "missing");
}

TEST_F(IsoTemplateOptionTest, QuilletPlusFieldMustBeExactlyTheOption) {
    struct Case {
        const char* firmware;
        uint32_t field;
        int option;
        int matches;
    };
    // From "1.10" on the field must equal the option: 2 matches neither 0 nor 1, unlike the
    // terminals, where 3 counts for option 1. At "1.09" the field is ignored, so 2 still matches
    // option 0, and 0 does not match option 1.
    const Case cases[] = {
        {"1.10", 2, 0, 0}, {"1.10", 2, 1, 0}, {"1.10", 1, 1, 1},
        {"1.10", 0, 0, 1}, {"1.09", 2, 0, 1}, {"1.09", 0, 1, 0}, // below the gate: native only
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        std::vector<uint8_t> reader(12288, 0);
        // The field takes four bytes at offset 180 of the reader block.
        std::memcpy(reader.data() + 180, &c.field, 4);
        CDeviceRecord* record = AddIsoReader(id, c.firmware, reader);
        ASSERT_EQ(ConnectInSession(record), kConnectOk) << c.firmware;
        theApp.UseISOTemplate = c.option;
        EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), c.matches)
            << c.firmware << " field " << c.field << " option " << c.option;
        ++id;
    }
}

// A terminal whose template format differs from the program's, connected by a sending loop: the
// connection runs on a worker, which asks nothing; the question comes on the window's thread.
class ThreadNotingPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        // Noted before the answer is given, so entry n belongs to question n in asked.
        threads.push_back(std::this_thread::get_id());
        return CScriptedPrompter::Message(text, caption, style);
    }
    std::vector<std::thread::id> threads;
};

TEST_F(IsoTemplateOptionTest, ASendingLoopsConnectionAsksTheFormatQuestionOnTheWindowThreadOnly) {
    ThreadNotingPrompter prompter;
    // Takes the place of the fixture's prompter until the test ends. It is declared after the
    // prompter so that it goes first.
    CScopedPrompter scope(&prompter);
    InstallIsoTemplateOption(); // the program's template checks
    theApp.UseISOTemplate = 1; // the terminals below keep their native format (field 0)

    // Any step on a worker connects quietly: the device is connected as it is, nothing is asked.
    CDeviceRecord* quiet = AddIsoTerminal(6, "1.41");
    SetBlock(6, TQ_CONFIG_FINGERPRINT, std::vector<uint8_t>(48, 0));
    int connected = 0;
    // The connection made inside the step may ask nothing; a question would turn up in asked,
    // which is checked after the step.
    RunDeviceStep([&] { connected = ConnectInSession(quiet); });
    EXPECT_EQ(connected, kConnectOk);
    EXPECT_TRUE(prompter.asked.empty());

    // The loop's own connection asks the format question of the device, on this thread.
    CDeviceRecord* record = AddIsoTerminal(5, "1.41");
    SetBlock(5, TQ_CONFIG_FINGERPRINT, std::vector<uint8_t>(48, 0));
    // Cancel turns down the question but not the connection, which still returns kConnectOk and
    // leaves device 5 current.
    prompter.AnswerMessage(IDCANCEL);
    EXPECT_EQ(ConnectDeviceInStep(record), kConnectOk);
    ASSERT_EQ(prompter.asked.size(), 1u);
    // The expected text is built from the program's own string with the device ID filled in, so
    // the test does not depend on its wording.
    QString question = LoadString(4537);
    question.replace(QStringLiteral("%u"), QStringLiteral("5"));
    EXPECT_EQ(prompter.asked[0].text, question);
    // The thread that recorded the question must be the one running this test, which plays the
    // part of the window's thread.
    EXPECT_EQ(prompter.threads[0], std::this_thread::get_id());
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 5u);
}

// Answers the busy box with Retry after the reader stopped being busy.
class IsoBusyPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        messages << text;
        // Ends the fault before Retry is returned, so the next attempt finds the reader free. The
        // sim pointer must have been set by then.
        sim->setFaults({});
        (void)caption;
        (void)style;
        // Each question gets Retry, so the test compares the whole list of messages to make sure
        // that there was just one.
        return IDRETRY;
    }
    TerminalSimulator* sim = nullptr;
    QStringList messages;
};

TEST_F(IsoTemplateOptionTest, RetryInTheBusyBoxConnectsAgain) {
    const uint32_t id = 30;
    AddIsoReader(id, "1.10", std::vector<uint8_t>(12288, 0), 13);
    portavia::sim::Faults busy;
    busy.replyCodeFor[48] = 203; // the reader is busy with another job
    m_sim.setFaults(busy);

    IsoBusyPrompter prompter;
    prompter.sim = &m_sim;
    CScopedPrompter scope(&prompter);
    theApp.UseISOTemplate = 1;
    EXPECT_EQ(g_IsoTemplateOption.ApplyISOOptionToDevice(g_DeviceMap.Lookup(int(id))), 0);
    // One box only: the retry after it must succeed without asking again.
    EXPECT_EQ(prompter.messages,
              QStringList{QStringLiteral(
                  "장치[ID:30]의 템플릿 옵션 변경을 실패 하였습니다. 해당 장치는 비활성으로 변경됩니다.")});
    // Byte 180 is the format field, and the block was all zeros at the start. The 1 shows that the
    // second attempt went through to the write.
    EXPECT_EQ(Block(id, TQ_CONFIG_READER)[180], 1);
}

// The same option against a module reader. Its format is a module parameter and not a field in a
// stored block, and the link goes through MQ_ calls to a module simulator of its own.
class IsoReaderTest : public IsoTemplateOptionTest {
  protected:
    void SetUp() override {
        IsoTemplateOptionTest::SetUp();
        SetSleeper(nullptr); // the module link waits in real time
        // Closes a link that an earlier test may have left open before a new one is made.
        MQ_CloseSocket();
        m_module = portavia::sim::ModuleSim::CreateTcp(false);
        ASSERT_TRUE(m_module);
        m_module->AddModule(1);
        m_users = std::make_unique<portavia::sim::ModuleUsersSim>(*m_module, nullptr);
        // Comes after the simulator has been created and given its module, because the call
        // connects to the simulator's port.
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", m_module->Port(), 0), 0);
        CDeviceRecord record;
        record.nKeyID = 9;
        record.nDeviceID = 9;
        record.nProtocol = kFamilyModuleReader;
        record.nDeviceType = 2;
        record.nStatus = 7;
        g_DeviceMap.AddCopy(record);
        // The connection state is set by hand, in a session, so the tests start with reader 9 as
        // the connected device without going through a connect.
        InSession([] {
            theApp.m_Connection->nFamily = kFamilyModuleReader;
            theApp.m_Connection->nDeviceID = 9;
            theApp.m_bConnected = 1;
        });
    }
    void TearDown() override {
        // The link is closed while the simulator still exists; as a member it is destroyed only
        // after TearDown.
        MQ_CloseSocket();
        IsoTemplateOptionTest::TearDown();
    }
    // The module's version digit and its parameter 150 (none: the parameter is not supported).
    void SetModule(char digit, std::optional<int> format) {
        m_module->With([&](auto& modules, auto&) {
            for (auto& m : modules) {
                // Packs the version as characters: '7' gives 0x53003745, with 'S' on top, the
                // digit in the second lowest byte and 'E' in the lowest. The firmware version for
                // that digit is then 1700.
                m.params[110] = 'S' << 24 | digit << 8 | 'E';
                if (format) {
                    m.params[150] = *format;
                } else {
                    // Erased and not set to 0, because a 0 would be a value that can be read and
                    // not an unsupported parameter.
                    m.params.erase(150);
                }
            }
            return 0;
        });
        MQ_Reconnect(); // a new connection: the SDK reads the parameters again
    }
    std::optional<int> Format() {
        return m_module->With([&](auto& modules, auto&) -> std::optional<int> {
            // Looked up with find, so that asking does not create the parameter. The first module
            // is enough, since the fixture adds only one.
            auto it = modules.front().params.find(150);
            return it == modules.front().params.end() ? std::nullopt : std::optional<int>(it->second);
        });
    }
    size_t ReaderUsers() {
        return m_users->With([](portavia::sim::ModuleUsersSim& u) { return u.State(1).users.size(); });
    }
    void EnrolReaderUser() {
        m_users->With([](portavia::sim::ModuleUsersSim& u) {
            // One user with two templates of 384 bytes, so there is something a conversion would
            // have to delete.
            u.State(1).users[77] = {{0, std::vector<uint8_t>(384, 1)}, {1, std::vector<uint8_t>(384, 2)}};
            return 0;
        });
    }

    std::unique_ptr<portavia::sim::ModuleSim> m_module;
    // Declared after m_module and so destroyed before it, as it was built on a reference to that
    // simulator.
    std::unique_ptr<portavia::sim::ModuleUsersSim> m_users;
};

TEST_F(IsoReaderTest, ReaderFormatByVersionDigitAndParameter) {
    CDeviceRecord* record = g_DeviceMap.Lookup(9);
    EnrolReaderUser();
    const size_t held = ReaderUsers();
    // The later checks compare against this count, which would say nothing if the reader were
    // empty from the start.
    ASSERT_GT(held, 0u);

    // Digit 7 holds only the native format: nothing to check or write.
    SetModule('7', '1');
    theApp.UseISOTemplate = 1;
    EXPECT_EQ(GetDeviceFirmwareVersion(record), 1700);
    EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), 0);
    // A mismatch that cannot be cured: the call returns 0 and the users stay, because digit 7 has
    // no other format to switch to.
    EXPECT_EQ(InSession([&] { return g_IsoTemplateOption.SetDeviceTemplateFormat(record); }), 0);
    EXPECT_EQ(ReaderUsers(), held);

    // A parameter that cannot be read is no mismatch: the users stay.
    SetModule('8', std::nullopt);
    theApp.UseISOTemplate = 0;
    EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), 1);
    // Returns 0 here as well, so the result does not tell a conversion from a skipped one; the
    // user count does.
    EXPECT_EQ(InSession([&] { return g_IsoTemplateOption.SetDeviceTemplateFormat(record); }), 0);
    EXPECT_EQ(ReaderUsers(), held);

    // Digit 8 holding "1" while the option is off: users deleted, "0" written.
    SetModule('8', '1');
    EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), 0);
    EXPECT_EQ(InSession([&] { return g_IsoTemplateOption.SetDeviceTemplateFormat(record); }), 0);
    EXPECT_EQ(ReaderUsers(), 0u);
    // The parameter holds the character '0', code 48, and not the number 0.
    EXPECT_EQ(Format(), std::optional<int>('0'));
    // The same check that failed before the change now passes, so the written value is the one the
    // check reads.
    EXPECT_EQ(InSession([] { return g_IsoTemplateOption.DeviceTemplateFormatMatches(); }), 1);
}

} // namespace isotemplatetest
