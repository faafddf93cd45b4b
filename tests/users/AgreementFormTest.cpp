// The consent form: its stored values, the file the terminals receive, the sending to the terminals
// (each a simulated terminal), and the two dialogs offscreen.
#include "tests/frame/RegistryTestSupport.h"
#include "tests/users/SimTerminalRecord.h"
#include "tests/users/WorkerHoldsDevice.h"
#include "tests/common/SessionHelpers.h"

#include "core/StringTable.h"
#include "terminal/TerminalConfigCommands.h"
#include "users/AgreementForm.h"
#include "users/ui/AgreementDlg.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <memory>

// A named namespace keeps the using-directives below out of the other files of the unity unit.
namespace agreementformtest {

using namespace registrytest;
using portavia::sim::TerminalSimulator;

// Index into Faults::replyCodeFor, naming the request that SendingStopsAtTheTerminalThatRefuses
// makes one terminal turn down.
constexpr uint16_t kAgreeSimArticle = 69;

class AgreementFormTest : public RegistryFixture {
  protected:
    // The base fixture is set up first. A fatal failure here keeps the test body from running, so
    // no test starts without the main database.
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
    }

    // A terminal with its own simulator, in g_DeviceMap in a terminal state.
    TerminalSimulator& AddAgreeTerminal(uint32_t id) {
        auto sim = std::make_unique<TerminalSimulator>(SimConfigWithSdkKeys());
        sim->addTerminal(id, 7);
        // listenTcp() runs before the record is made, so the record in g_DeviceMap carries the
        // port this simulator really listens on.
        UsersAddSimTerminalRecord(id, sim->listenTcp(), 10, QStringLiteral("t%1").arg(id));
        // Each simulator sits on the heap, so a reference returned earlier stays valid when a
        // later call makes the vector grow; the sending test holds three at once.
        m_sims.push_back(std::move(sim));
        return *m_sims.back();
    }

    // The lambda returns by value, so the caller compares a copy and not a reference into the
    // running simulator.
    static std::optional<std::vector<uint8_t>> Article(TerminalSimulator& sim, uint32_t id) {
        return sim.with(
            id, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::FileStore>().agreement; });
    }
    static std::vector<uint8_t> BytesOf(const QByteArray& text) {
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    // The "<missing>" text keeps a file that was never written apart from an empty one, so a
    // comparison cannot pass by accident.
    static QByteArray ReadFile() {
        QFile file(CAgreementForm::AgreementFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Opening with WriteOnly drops the earlier content. The ASSERT leaves only this helper; the
    // calling test runs on after a failure.
    static void WriteFile(const QByteArray& bytes) {
        QFile file(CAgreementForm::AgreementFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    std::vector<std::unique_ptr<TerminalSimulator>> m_sims;
};

TEST_F(AgreementFormTest, FileHoldsTheComposedTextAndValuesRoundTrip) {
    CAgreementForm form;
    form.LoadAgreementOptions();
    // The test has stored nothing yet, so type and term arrive filled in by the load itself.
    EXPECT_EQ(form.m_values.type, QStringLiteral("지문"));
    EXPECT_EQ(form.m_values.term, QStringLiteral("출입/근태 이용기간"));
    form.m_values.name = QStringLiteral("O'Neil 김");
    form.m_values.email = QStringLiteral("a@b.kr");
    form.m_values.aim = QStringLiteral("출입");
    m_prompter.AnswerMessage(IDOK); // no terminal: 2559
    EXPECT_EQ(form.OnSaveAndSend(), 1);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(2559)});

    // The 21 parts: heading, three info lines, method paragraph, six manager lines, closing text.
    auto s = [](int id) { return LoadString(id); };
    // Twelve table strings and nine values make the 21 parts. A value left empty still leaves its
    // label and line end, and nothing follows the closing text.
    const QString expected = s(60900) + "\r\n" + s(60908) + "지문\r\n" + s(60909) + "출입\r\n" + s(60910) +
                             "출입/근태 이용기간\r\n" + s(60911) + "\r\n" + s(60902) + "O'Neil 김\r\n" +
                             s(60903) + "\r\n" + s(60904) + "\r\n" + s(60905) + "\r\n" + s(60906) + "\r\n" +
                             s(60907) + "a@b.kr\r\n" + s(60901);
    const QByteArray file = ReadFile();
    EXPECT_EQ(file, expected.toUtf8());
    EXPECT_FALSE(file.startsWith("\xEF\xBB\xBF"));
    EXPECT_FALSE(file.endsWith('\0'));
    // The comparison above takes its labels from the string table on both sides, so a wrong table
    // entry would go unseen; this literal pins the opening words themselves.
    EXPECT_TRUE(file.startsWith(
        QStringLiteral("바이오정보 수집 및 이용 동의서\r\n\r\n[동의 전 고지 사항]\r\n\r\n■정보종류 : 지문")
            .toUtf8()));

    // Saved again: each key once, the quote read back unchanged.
    form.m_values.phone = QStringLiteral("010");
    // OnSaveAndSend has already stored the values once, so this second save must replace rows and
    // not add to them.
    ASSERT_EQ(form.SaveAgreementOptions(), 1);
    const auto counts = RawDb(MainPath())
                            .Rows("SELECT COUNT(*) FROM tb_serveroption WHERE strOptionName "
                                  "LIKE 'Agreement%' GROUP BY strOptionName");
    // One group for each value: three information lines and six manager lines, the empty ones
    // stored as well.
    ASSERT_EQ(counts.size(), 9u);
    for (const auto& row : counts) {
        EXPECT_EQ(row[0], "1");
    }
    // A fresh form, so the values can only come from the database and not from members still set.
    CAgreementForm reread;
    EXPECT_EQ(reread.LoadAgreementOptions(), 1);
    EXPECT_EQ(reread.m_values.name, QStringLiteral("O'Neil 김"));
    EXPECT_EQ(reread.m_values.phone, QStringLiteral("010"));
    EXPECT_EQ(reread.m_values.aim, QStringLiteral("출입"));
}

TEST_F(AgreementFormTest, OverLongTextIsRefusedBeforeAnythingIsWritten) {
    CAgreementForm form;
    form.LoadAgreementOptions();
    form.m_values.name = QStringLiteral("old");
    ASSERT_EQ(form.SaveAgreementOptions(), 1);
    // Known old content shows that the refusal leaves the file untouched.
    WriteFile("old article");

    // 1400 three-byte characters pass 4096 bytes with the fixed paragraphs.
    form.m_values.name = QString(1400, QChar(0xAC00));
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnSaveAndSend(), 0);
    EXPECT_EQ(m_prompter.Messages(), QStringList{LoadString(64520)});
    EXPECT_EQ(ReadFile(), QByteArray("old article"));
    // The stored name is still the old one, so the length check comes before the database save as
    // well as before the file.
    CAgreementForm reread;
    reread.LoadAgreementOptions();
    EXPECT_EQ(reread.m_values.name, QStringLiteral("old"));
}

TEST_F(AgreementFormTest, SendingStopsAtTheTerminalThatRefuses) {
    TerminalSimulator& first = AddAgreeTerminal(1);
    TerminalSimulator& second = AddAgreeTerminal(2);
    TerminalSimulator& third = AddAgreeTerminal(3);
    portavia::sim::Faults refuse;
    // Only the second terminal gets this fault: it answers the article request with code 100,
    // while the first and third would accept it.
    refuse.replyCodeFor[kAgreeSimArticle] = 100;
    second.setFaults(refuse);
    // The third terminal starts with a text of its own, so an unchanged "old" at the end proves
    // that the send never reached it.
    third.with(3, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::FileStore>().agreement = std::vector<uint8_t>{'o', 'l', 'd'};
        return 0;
    });

    CAgreementForm form;
    form.LoadAgreementOptions();
    form.m_values.email = QStringLiteral("x@y");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(form.OnSaveAndSend(), 0); // the editor stays open
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_EQ(m_prompter.Messages()[0],
              QStringLiteral("장치[ID:2]에 바이오정보 수집 동의서 전송을 실패하였습니다."));
    // The first terminal keeps the new article: a later refusal undoes neither the file nor what
    // was already sent.
    EXPECT_EQ(Article(first, 1), BytesOf(ReadFile()));
    EXPECT_EQ(Article(third, 3), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST_F(AgreementFormTest, TheSendPutsBackTheShownDeviceNotTheOneAWorkerHeld) {
    AddAgreeTerminal(1);
    AddAgreeTerminal(2);
    // Connecting terminal 1 makes it the device the window shows, which is the state the send has
    // to restore.
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(1)), kConnectOk);
    CAgreementForm form;
    form.LoadAgreementOptions();
    form.m_values.email = QStringLiteral("x@y");
    // The worker holds terminal 2 during the whole send. Restoring whatever device was in use at
    // that moment would leave 2 as the current one.
    RunWhileAWorkerHolds(g_DeviceMap.Lookup(2), [&] { EXPECT_EQ(form.OnSaveAndSend(), 1); });
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, 1u);
}

TEST_F(AgreementFormTest, ConsentDialogNeedsSomeManagerValue) {
    struct Case {
        const char* key;
        bool shown;
    };
    const Case cases[] = {{nullptr, false}, {"AgreementEmail", true}, {"AgreementName", true}};
    for (const Case& c : cases) {
        RawDb db(MainPath());
        // Cleared in each round, so a key from an earlier case cannot satisfy a later one.
        db.Exec("DELETE FROM tb_serveroption");
        if (c.key != nullptr) {
            db.Exec(std::string("INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES ('") +
                    c.key + "', 'v')");
        }
        CAgreementDlg dialog;
        if (!c.shown) {
            m_prompter.AnswerMessage(IDOK);
            // With no manager value the dialog gives up with message 40219 and returns IDCANCEL.
            EXPECT_EQ(dialog.DoModal(), IDCANCEL);
            EXPECT_EQ(m_prompter.Messages().back(), LoadString(40219));
        } else {
            // Prepare stands in for DoModal, which would hold the test in the dialog's own loop.
            EXPECT_TRUE(dialog.Prepare()) << c.key;
            // The text view gives back plain "\n" line ends, where the file has "\r\n".
            EXPECT_TRUE(dialog.TextView()->toPlainText().contains(QStringLiteral(": v\n"))) << c.key;
        }
    }
}

TEST_F(AgreementFormTest, EditorPreviewsWhatIsTyped) {
    CAgreementEditDlg dialog;
    // Setting the text is enough to update both the preview and the form's value; nothing is
    // saved. Field 0 is the name, 5 the email and 6 the type.
    dialog.Edit(5)->setText(QStringLiteral("who@where"));
    EXPECT_TRUE(dialog.Preview()->toPlainText().contains(QStringLiteral("EMAIL : who@where\n")));
    EXPECT_EQ(dialog.Form().m_values.email, QStringLiteral("who@where"));
    EXPECT_EQ(dialog.Edit(6)->text(), QStringLiteral("지문"));

    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    // The pictures are made only when the variable names a folder; an ordinary run ends with the
    // checks above.
    if (!folder.isEmpty()) {
        dialog.Edit(0)->setText(QStringLiteral("홍길동"));
        dialog.show();
        EXPECT_TRUE(dialog.grab().save(QDir(folder).filePath(QStringLiteral("AgreementEditDlg.png"))));
        CAgreementDlg consent;
        // The value is set and the text composed directly, because nothing is stored here and the
        // consent dialog needs a stored manager value to open by itself.
        consent.Form().m_values.name = QStringLiteral("홍길동");
        consent.ComposeText();
        consent.show();
        EXPECT_TRUE(consent.grab().save(QDir(folder).filePath(QStringLiteral("AgreementDlg.png"))));
    }
}

} // namespace agreementformtest
