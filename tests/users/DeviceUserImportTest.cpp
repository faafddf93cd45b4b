// Importing device users into the user database and deleting users on the device, against simulated
// terminals and Quillet Plus readers.
#include "tests/users/DeviceUserTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/DeviceSession.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/common/SessionHelpers.h"

#include <QElapsedTimer>

// A named namespace keeps the using-directives below out of the other files of the unity unit.
namespace deviceuserimporttest {

using namespace duitest;

// Notes, besides whether the device lock is free, which users another connection to the database
// finds stored while each box is up: what the import wrote before the box is committed by then.
struct ImportBoxProbe : LockProbingPrompter {
    explicit ImportBoxProbe(QString database) : path(std::move(database)) {}
    int Message(const QString& text, const QString& caption, unsigned style) override {
        std::string ids;
        for (const auto& row : RawDb(path).Rows("SELECT nUserID FROM tb_userinfo ORDER BY nUserID")) {
            ids += (ids.empty() ? "" : ",") + row[0];
        }
        storedDuringBox.push_back(ids);
        return LockProbingPrompter::Message(text, caption, style);
    }
    QString path;
    std::vector<std::string> storedDuringBox;
};

class DeviceUserImportTest : public DeviceUserFixture {
  protected:
    // Lists the device, checks every row and imports, answering dialog 166 from `answers`.
    void ImportAll(uint32_t device, std::vector<int> answers = {}) {
        m_logic->ReadDeviceUsers(device);
        m_logic->CheckAll();
        m_logic->runOverwriteDialog = [this, answers](const QString& text) mutable {
            m_questions << text;
            if (answers.empty()) {
                ADD_FAILURE() << "unexpected overwrite question " << text.toStdString();
                return 256;
            }
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        m_logic->OnImport();
    }
    static QString NameOf(uint32_t id) {
        const CUserData* user = g_UserList.FindUserByID(id);
        return user == nullptr ? QStringLiteral("<none>") : user->strUserName;
    }
    // Imports the checked rows, answering Abort to the one box: the failed first read of user 2,
    // which waits with the device lock free and with user 1 committed.
    void ExpectAbortAtTheFailedReadOfUser2() {
        ImportBoxProbe probing(MainPath());
        CScopedPrompter scoped(&probing);
        probing.AnswerMessage(IDABORT);
        m_logic->OnImport();
        ASSERT_EQ(probing.Messages().size(), 1);
        EXPECT_TRUE(probing.Messages()[0].startsWith(
            QStringLiteral("사용자[ID:2]의 첫번째 지문데이터를 읽는데 실패하였습니다\r\n")));
        EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true});
        EXPECT_EQ(probing.storedDuringBox, std::vector<std::string>{"1"});
    }
    QStringList m_questions;
};

TEST_F(DeviceUserImportTest, AnswerForAllCoversLaterExistingUsers) {
    struct Case {
        int answer;
        const char* one;
        const char* two;
    };
    const Case cases[] = {{2, "dev one", "dev two"}, {32, "pc one", "pc two"}};
    uint32_t device = 1;
    for (const Case& c : cases) {
        g_UserList.RemoveAll();
        RawDb(MainPath()).Exec("DELETE FROM tb_userinfo");
        AddDbUser(1, QStringLiteral("pc one"));
        AddDbUser(2, QStringLiteral("pc two"));
        AddDevice(device, "1.3");
        PutTerminalUser(device, TerminalUser(1, "dev one"));
        PutTerminalUser(device, TerminalUser(2, "dev two"));
        PutTerminalUser(device, TerminalUser(3, "dev three"));
        m_questions.clear();
        ImportAll(device, {c.answer});
        EXPECT_EQ(m_questions,
                  QStringList{QStringLiteral(
                      "사용자[ID:1]가 존재합니다 (이름 : pc one).\r\n데이터를 덮어 쓰시겠습니까?")});
        EXPECT_EQ(NameOf(1), QString::fromUtf8(c.one));
        EXPECT_EQ(NameOf(2), QString::fromUtf8(c.two));
        EXPECT_EQ(NameOf(3), QStringLiteral("dev three"));
        EXPECT_EQ(RawDb(MainPath()).Rows("SELECT strUserName FROM tb_userinfo WHERE nUserID=3")[0][0],
                  "dev three");
        ++device;
    }
    // After "모두예" the device is read again and its imported users are the same: hidden, while the
    // counters keep the device's totals.
    m_logic->ReadDeviceUsers(1);
    EXPECT_EQ(m_logic->MarkOfRow(RowOf(3)), kMarkSame);
    m_logic->SetHideSameUsers(true);
    EXPECT_EQ(RowOf(3), -1);
    EXPECT_EQ(m_logic->UserCountText(), QStringLiteral("3"));
    EXPECT_EQ(g_bHideSameDeviceUsers, 1);
}

TEST_F(DeviceUserImportTest, CancelStopsAndKeepsWhatWasWritten) {
    AddDbUser(2, QStringLiteral("pc two"));
    AddDevice(1, "1.21");
    for (uint32_t id : {1u, 2u, 3u}) {
        PutTerminalUser(1, TerminalUser(id, "dev"));
    }
    ImportAll(1, {256});
    EXPECT_EQ(NameOf(1), QStringLiteral("dev"));
    EXPECT_EQ(NameOf(2), QStringLiteral("pc two"));
    EXPECT_EQ(NameOf(3), QStringLiteral("<none>"));
    EXPECT_EQ(m_logic->RowCount(), 3);
}

TEST_F(DeviceUserImportTest, DepartmentsAndLevelsFromTheHeader) {
    struct Case {
        const char* firmware;
        int level;
    };
    const Case cases[] = {{"1.2", 0}, {"1.21", 260}};
    uint32_t device = 1;
    for (const Case& c : cases) {
        g_UserList.RemoveAll();
        AddDevice(device, c.firmware);
        TQUserHeaderEx sales = TerminalUser(4, "a");
        std::strcpy(sales.base.department, "Sales");
        sales.base.securityLevel = 0;
        PutTerminalUser(device, sales);
        PutTerminalUser(device, TerminalUser(5, "b"));
        ImportAll(device);
        const int index = g_DepartmentCodeMap.FindIdByName(QStringLiteral("sales"));
        ASSERT_GE(index, 0) << c.firmware;
        EXPECT_EQ(g_UserList.FindUserByID(4)->nDepartment, index);
        // No department on the device: stored as "none" (65535), as company and title are.
        EXPECT_EQ(g_UserList.FindUserByID(5)->nDepartment, 65535);
        EXPECT_EQ(
            RawDb(MainPath()).Rows("SELECT nDepartment, nCompany, nTitle FROM tb_userinfo WHERE nUserID=5"),
            (std::vector<std::vector<std::string>>{{"65535", "65535", "65535"}}))
            << c.firmware;
        EXPECT_EQ(g_UserList.FindUserByID(4)->nTQSecurityLevel, c.level) << c.firmware;
        ++device;
    }
    // The second device found the department the first created.
    int sales = 0;
    g_DepartmentCodeMap.ForEach(
        [&](int, const CCodeItem& item) { sales += item.strName == QStringLiteral("Sales"); });
    EXPECT_EQ(sales, 1);
}

TEST_F(DeviceUserImportTest, TemplatesRoundTripWithAndWithoutEncryption) {
    uint8_t key[32] = {};
    std::memcpy(key, "device user key", 15);
    std::vector<uint8_t> plain(384);
    for (size_t i = 0; i < plain.size(); ++i) {
        plain[i] = uint8_t(i * 7 + 1);
    }
    uint32_t device = 1;
    for (const bool encrypted : {false, true}) {
        for (const bool qlPlus : {false, true}) {
            g_UserList.RemoveAll();
            TemplateOptions().bTemplateEncryption = encrypted ? 1 : 0;
            TQ_SetKey(key);
            std::vector<uint8_t> sent = plain;
            if (encrypted) {
                TQ_EncryptTemplate(plain.data(), sent.data(), 384);
            }
            std::vector<uint8_t> finger(768, 0);
            std::copy(sent.begin(), sent.end(), finger.begin());
            AddDevice(device, qlPlus ? "1.10" : "1.3", qlPlus);
            if (qlPlus) {
                TQUserHeaderQLPlus h{};
                h.userId = 8;
                h.fingerCount = 1;
                h.checksums[0] = 0x1234;
                h.accessGroups = 0xFFFFFFFEu;
                PutQLPlusUser(device, h, finger);
            } else {
                TQUserHeaderEx h = TerminalUser(8, "t", 1);
                h.base.checksums[0] = 0x1234;
                PutTerminalUser(device, h, finger);
            }
            ImportAll(device);
            const CUserData* user = g_UserList.FindUserByID(8);
            ASSERT_NE(user, nullptr);
            ASSERT_TRUE(user->pTemplate[0]) << encrypted << qlPlus;
            EXPECT_EQ(std::vector<uint8_t>(user->pTemplate[0].get(), user->pTemplate[0].get() + 384), plain)
                << "encrypted " << encrypted << " Quillet Plus " << qlPlus;
            EXPECT_EQ(user->nTemplateNum, 1);
            EXPECT_EQ(user->strUserName, qlPlus ? QString() : QStringLiteral("t"));
            ++device;
        }
    }
}

TEST_F(DeviceUserImportTest, AbortOnANewTerminalUserDropsIt) {
    AddDevice(1, "1.3");
    PutTerminalUser(1, TerminalUser(1, "one"));
    PutTerminalUser(1, TerminalUser(2, "two"));
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    // User 2 is gone when it is read.
    m_sim.with(
        1, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.erase(2); });
    // The Abort/Retry/Ignore waits with the device lock free for the background sessions and user 1
    // committed.
    ASSERT_NO_FATAL_FAILURE(ExpectAbortAtTheFailedReadOfUser2());
    EXPECT_EQ(NameOf(1), QStringLiteral("one"));
    EXPECT_EQ(NameOf(2), QStringLiteral("<none>"));
    EXPECT_TRUE(RawDb(MainPath()).Rows("SELECT * FROM tb_userinfo WHERE nUserID=2").empty());
}

// Another connection holds the database beyond the busy wait: the import fails as a whole, once,
// before any user is written (no user stored on its own, no wait per user), and the list holds what
// the database holds.
TEST_F(DeviceUserImportTest, ABatchWhoseTransactionDoesNotOpenFailsOnceBeforeAnyUser) {
    AddDevice(1, "1.3");
    for (uint32_t id : {1u, 2u, 3u}) {
        PutTerminalUser(1, TerminalUser(id, "dev"));
    }
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    RawDb other(MainPath());
    other.Exec("BEGIN IMMEDIATE");
    ImportBoxProbe probing(MainPath());
    CScopedPrompter scoped(&probing);
    QElapsedTimer clock;
    clock.start();
    m_logic->OnImport();
    const qint64 took = clock.elapsed();
    other.Exec("ROLLBACK");
    EXPECT_EQ(probing.Messages(),
              QStringList{QStringLiteral("자료를 DB에 저장하는데 실패하였습니다: database is locked")});
    EXPECT_LT(took, 9000); // one busy wait of 5 s, not one per user
    EXPECT_TRUE(RawDb(MainPath()).Rows("SELECT nUserID FROM tb_userinfo").empty());
    EXPECT_EQ(g_UserList.GetCount(), 0u);
}

TEST_F(DeviceUserImportTest, AUserTheDatabaseRefusesIsReportedOnceTheBatchIsCommitted) {
    AddDevice(1, "1.3");
    for (uint32_t id : {1u, 2u, 3u}) {
        PutTerminalUser(1, TerminalUser(id, "dev"));
    }
    // The stored database refuses user 2.
    RawDb(MainPath())
        .Exec("CREATE TRIGGER refuse_two BEFORE INSERT ON tb_userinfo WHEN NEW.nUserID = 2 "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    ImportBoxProbe probing(MainPath());
    CScopedPrompter scoped(&probing);
    ImportAll(1);
    // The box waits with the device lock free and with the user before it committed.
    EXPECT_EQ(probing.Messages(),
              QStringList{QStringLiteral("자료를 DB에 저장하는데 실패하였습니다: refused")});
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true});
    EXPECT_EQ(probing.storedDuringBox, std::vector<std::string>{"1"});
    // The import went on past it.
    EXPECT_EQ(RawDb(MainPath()).Rows("SELECT nUserID FROM tb_userinfo ORDER BY nUserID"),
              (std::vector<std::vector<std::string>>{{"1"}, {"3"}}));
    EXPECT_EQ(NameOf(2), QStringLiteral("<none>"));
    EXPECT_EQ(NameOf(3), QStringLiteral("dev"));
}

TEST_F(DeviceUserImportTest, AFailedReadOnAQuilletPlusReaderAsksWithTheDeviceLockLetGo) {
    AddDevice(1, "1.10", true);
    for (uint32_t id : {1u, 2u}) {
        TQUserHeaderQLPlus h{};
        h.userId = id;
        h.accessGroups = 0xFFFFFFFEu;
        PutQLPlusUser(1, h);
    }
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    // User 2 is gone when it is read: the Abort/Retry/Ignore waits with the device lock free for the
    // background sessions and user 1 committed.
    m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::QLPlusUserStore>().users.erase(2);
    });
    ExpectAbortAtTheFailedReadOfUser2();
}

TEST_F(DeviceUserImportTest, IgnoredReadKeepsCountEqualToStoredTemplates) {
    AddDbUser(1, QStringLiteral("pc one"));
    AddDevice(1, "1.3");
    PutTerminalUser(1, TerminalUser(1, "one", 2));
    PutTerminalUser(1, TerminalUser(2, "two", 2));
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    m_sim.with(
        1, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.clear(); });
    m_logic->runOverwriteDialog = [](const QString&) { return 1; };
    m_prompter.AnswerMessage(IDIGNORE);
    m_prompter.AnswerMessage(IDIGNORE);
    m_logic->OnImport();
    // The existing user is not written back; the new one has no templates and says so.
    EXPECT_EQ(NameOf(1), QStringLiteral("pc one"));
    EXPECT_EQ(g_UserList.FindUserByID(2)->nTemplateNum, 0);
    EXPECT_EQ(RawDb(MainPath()).Rows("SELECT nTemplateNum FROM tb_userinfo WHERE nUserID=2")[0][0], "0");
    // Not every user was read: 2158, not "전송 성공".
    EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 2159) == m_status.ids.end());
}

TEST_F(DeviceUserImportTest, DeviceFailingMidImportKeepsEveryUserWhole) {
    AddDevice(1, "1.3");
    for (uint32_t id : {1u, 2u, 3u}) {
        PutTerminalUser(1, TerminalUser(id, "dev", 2));
    }
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    // The first user's read is answered; then every user read fails (a refusal stands for silence
    // here: the import takes the same way for both and the test needs no time-outs).
    int reads = 0;
    m_sim.setHandler(37, [&reads](portavia::sim::CommandContext& ctx) {
        if (++reads > 1) {
            ctx.replyData(100, 0, 0, {});
            return;
        }
        const auto& user =
            ctx.terminal().state<portavia::sim::UserStore>().users.at(ctx.request().header.word1);
        std::vector<uint8_t> out(user.header.begin(), user.header.end());
        out.insert(out.end(), user.templates.begin(), user.templates.end());
        ctx.replyData(0, 1, 0, out);
    });
    // Ignore for each user left unread; after the last one the terminal answers again.
    struct SilentPrompter : CScriptedPrompter {
        int Message(const QString& text, const QString&, unsigned) override {
            messages << text;
            if (messages.size() == 2) {
                portavia::sim::installUserCommands(*sim);
            }
            return IDIGNORE;
        }
        TerminalSimulator* sim = nullptr;
        QStringList messages;
    } prompter;
    prompter.sim = &m_sim;
    {
        CScopedPrompter scope(&prompter);
        m_logic->OnImport();
    }
    ASSERT_EQ(prompter.messages.size(), 2);
    EXPECT_TRUE(prompter.messages[0].startsWith(QStringLiteral("사용자[ID:2]의 첫번째")));
    EXPECT_EQ(m_logic->RowCount(), 3);
    // Every stored user holds as many templates as its count says.
    RawDb db(MainPath());
    for (uint32_t id : {1u, 2u, 3u}) {
        const auto count =
            db.Rows("SELECT nTemplateNum FROM tb_userinfo WHERE nUserID=" + std::to_string(id));
        ASSERT_EQ(count.size(), 1u) << id;
        const auto stored =
            db.Rows("SELECT (template1 <> '') + (template2 <> '') FROM tb_template WHERE nUserID=" +
                    std::to_string(id));
        const std::string templates = stored.empty() ? "0" : stored[0][0];
        EXPECT_EQ(count[0][0], templates) << id;
    }
    EXPECT_EQ(g_UserList.FindUserByID(1)->nTemplateNum, 2);
}

TEST_F(DeviceUserImportTest, CheckButtonsFollowTheMarks) {
    AddDbUser(2, QStringLiteral("pc two"));
    AddDevice(1, "1.3");
    for (uint32_t id : {1u, 2u, 3u}) {
        PutTerminalUser(1, TerminalUser(id, "dev"));
    }
    m_logic->ReadDeviceUsers(1);
    m_logic->SetChecked(RowOf(1), true);
    m_logic->OnImport(); // user 1 is the same afterwards
    auto checked = [this] {
        std::vector<uint32_t> ids;
        for (const auto& row : m_logic->Rows()) {
            if (row.checked) {
                ids.push_back(m_logic->RecordUserId(row.record));
            }
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    struct Step {
        void (CDeviceUserLogic::*button)();
        std::vector<uint32_t> ids;
    };
    const Step shown[] = {{&CDeviceUserLogic::CheckSame, {1}}, {&CDeviceUserLogic::CheckDifferent, {2}},
                          {&CDeviceUserLogic::CheckNew, {3}},  {&CDeviceUserLogic::InvertChecks, {1, 2}},
                          {&CDeviceUserLogic::UncheckAll, {}}, {&CDeviceUserLogic::CheckAll, {1, 2, 3}}};
    for (const Step& step : shown) {
        (m_logic.get()->*step.button)();
        EXPECT_EQ(checked(), step.ids);
    }
    // Same users hidden: "다른 사용자 체크" checks every row, "새 사용자 체크" each row by its own record.
    m_logic->SetHideSameUsers(true);
    ASSERT_EQ(m_logic->RowCount(), 2);
    EXPECT_FALSE(m_logic->CanCheckSame());
    const Step hidden[] = {{&CDeviceUserLogic::CheckDifferent, {2, 3}}, {&CDeviceUserLogic::CheckNew, {3}}};
    for (const Step& step : hidden) {
        (m_logic.get()->*step.button)();
        EXPECT_EQ(checked(), step.ids);
    }
}

class DeviceUserDeleteTest : public DeviceUserFixture {};

TEST_F(DeviceUserDeleteTest, DeleteAllTriesTwice) {
    struct Case {
        int failures;
        int shown;
    };
    const Case cases[] = {{1, 2563}, {2, 2219}};
    uint32_t device = 1;
    for (const Case& c : cases) {
        AddDevice(device, "1.3");
        PutTerminalUser(device, TerminalUser(1));
        int calls = 0;
        m_sim.setHandler(33, [&calls, c](portavia::sim::CommandContext& ctx) {
            if (++calls <= c.failures) {
                ctx.reply(100);
                return;
            }
            ctx.terminal().state<portavia::sim::UserStore>().users.clear();
            ctx.reply(0);
        });
        m_logic->ReadDeviceUsers(device);
        m_status.ids.clear();
        m_prompter.AnswerMessage(IDYES);
        m_logic->OnDeleteAll();
        EXPECT_EQ(
            m_prompter.Messages().back(),
            QStringLiteral("장치[ID:%1]의 모든 사용자를 삭제합니다.\r\n계속 하시겠습니까?").arg(device));
        EXPECT_EQ(m_status.ids, std::vector<int>{c.shown}) << c.failures;
        EXPECT_EQ(calls, 2);
        EXPECT_EQ(m_pauses.back(), 1000);
        EXPECT_EQ(m_logic->RowCount(), c.failures == 1 ? 0 : 1);
        ++device;
    }
}

TEST_F(DeviceUserDeleteTest, DeleteCheckedSkipsAbsentUsersAndStopsAtAbort) {
    AddDevice(1, "1.3");
    for (uint32_t id : {1u, 2u, 3u}) {
        PutTerminalUser(1, TerminalUser(id));
    }
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    m_sim.with(
        1, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::UserStore>().users.erase(1); });
    m_prompter.AnswerMessage(IDYES);
    m_logic->OnDeleteChecked();
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2018)}); // user 1 was absent: no box
    EXPECT_EQ(DeviceUserCount(1), 0u);

    for (uint32_t id : {4u, 5u}) {
        PutTerminalUser(1, TerminalUser(id));
    }
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    portavia::sim::Faults busy;
    busy.replyCodeFor[33] = 100;
    m_sim.setFaults(busy);
    {
        // The question, then the refused deletion's Abort/Retry/Ignore, which waits with the device lock
        // free for the background sessions.
        LockProbingPrompter probing;
        CScopedPrompter scoped(&probing);
        probing.AnswerMessage(IDYES);
        probing.AnswerMessage(IDABORT);
        m_logic->OnDeleteChecked();
        EXPECT_EQ(probing.Messages().size(), 2);
        EXPECT_EQ(probing.lockFreeDuringBox, (std::vector<bool>{true, true}));
    }
    m_sim.setFaults({});
    EXPECT_EQ(DeviceUserCount(1), 2u);

    // Without manage right 128 nothing is deleted, whatever the buttons showed.
    theApp.m_nManageAuthority = 0;
    m_logic->OnDeleteChecked();
    m_logic->OnDeleteAll();
    m_logic->OnImport();
    EXPECT_EQ(DeviceUserCount(1), 2u);
}

TEST_F(DeviceUserDeleteTest, ADeviceThatCannotBeReachedAgainIsReportedWithTheDeviceLockLetGo) {
    // Device 1 was listed and its rows checked; since then device 2 became the current one and device 1
    // went away. Each command's "cannot connect" box waits with the device lock free for the background
    // sessions.
    CDeviceRecord* listed = AddDevice(1, "1.3");
    PutTerminalUser(1, TerminalUser(1));
    CDeviceRecord* other = AddDevice(2, "1.3");
    m_logic->ReadDeviceUsers(1);
    m_logic->CheckAll();
    {
        CDeviceSession session;
        theApp.CloseDeviceHandle(listed);
    }
    listed->nIPPort = 1; // nothing listens there
    struct Case {
        const char* command;
        void (CDeviceUserLogic::*run)();
        std::vector<int> answers;
    };
    const Case cases[] = {{"import", &CDeviceUserLogic::OnImport, {IDOK}},
                          {"delete checked", &CDeviceUserLogic::OnDeleteChecked, {IDYES, IDOK}},
                          {"delete all", &CDeviceUserLogic::OnDeleteAll, {IDYES, IDOK}}};
    for (const Case& c : cases) {
        {
            CDeviceSession session;
            ASSERT_EQ(ConnectInSession(other), kConnectOk);
        }
        LockProbingPrompter probing;
        CScopedPrompter scoped(&probing);
        for (const int answer : c.answers) {
            probing.AnswerMessage(answer);
        }
        (m_logic.get()->*c.run)();
        EXPECT_TRUE(probing.Exhausted()) << c.command;
        ASSERT_FALSE(probing.Messages().isEmpty()) << c.command;
        EXPECT_EQ(probing.Messages().back(), LoadString(2198)) << c.command;
        EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>(c.answers.size(), true)) << c.command;
    }
    EXPECT_EQ(DeviceUserCount(1), 1u);
}

} // namespace deviceuserimporttest
