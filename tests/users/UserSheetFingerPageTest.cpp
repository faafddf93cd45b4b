// The fingerprint page inside the user sheet, driven through its widgets: the device list, the
// consent before the first scan under template encryption, the card-operation hook, OK, and a
// screenshot.
#include "ConnectedDeviceTestSupport.h"

#include "Matcher.h"
#include "core/StringTable.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateOptions.h"
#include "fingerprint/tools/FingerprintImageTemplate.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "tests/common/StatusRecorder.h"
#include "users/TemplateCrypto.h"
#include "users/UserCardOps.h"
#include "users/UserListLogic.h"
#include "users/UserSheetFinger.h"
#include "users/ui/CardIdDlg.h"
#include "users/ui/UserSheet.h"
#include "users/ui/UserSheetFinger.h"
#include "tests/common/TestPaths.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

std::vector<uint8_t> FingerPagePrint(const char* name) {
    fptool::ExtractionBuffers buffers;
    const fptool::GreyImage grey =
        fptool::LoadGreyImage(QString::fromStdString(FpDataDir() + "/FVC2002_DB1_B/" + name + ".png"));
    return grey.width == 0 ? std::vector<uint8_t>{}
                           : fptool::ExtractTemplate(grey, 0, kTemplateBytes, buffers).templ;
}

class FingerPageStatus : public StatusRecorder {
  public:
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        StatusRecorder::ShowStatusMessageById(stringId, milliseconds);
        if (auto it = on.find(stringId); it != on.end()) {
            it->second();
        }
    }
    std::map<int, std::function<void()>> on;
};

// Terminal 1 (type 8, connected) and two more devices: one in a listed state, one not.
class FingerPageTest : public UsersConnectedTerminalFixture {
  protected:
    void SetUp() override {
        UsersConnectedTerminalFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        m_print1 = FingerPagePrint("102_1");
        m_print2 = FingerPagePrint("102_2");
        if (m_print1.empty()) {
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        m_manage = theApp.m_nManageAuthority;
        theApp.m_nManageAuthority = -1;
        CDeviceRecord* t1 = g_DeviceMap.Lookup(1);
        t1->nStatus = 7;
        t1->nDeviceType = 8;
        for (auto [id, status] : {std::pair{2, 10}, std::pair{3, 9}}) {
            CDeviceRecord other;
            other.nKeyID = id;
            other.nDeviceID = uint32_t(id);
            other.strName = QStringLiteral("dev%1").arg(id);
            other.nProtocol = kFamilyTalonis;
            other.nDeviceType = 7;
            other.nStatus = status;
            g_DeviceMap.AddCopy(other);
        }
        ASSERT_EQ(CreateMatcher(&m_matcher), 0);
        FingerHandlesSource() = [this] { return FingerHandles{0, nullptr, m_matcher}; };
        SetMainFrameSink(&m_hook);
        TemplateOptions() = CTemplateOptions();
    }
    void TearDown() override {
        g_UserListLogic.SetUserEditor(nullptr);
        g_UserList.RemoveAll();
        SetMainFrameSink(&m_status);
        FingerHandlesSource() = {};
        FingerCardOperations() = FingerCardOps();
        TemplateOptions() = CTemplateOptions();
        if (m_matcher) {
            DestroyMatcher(m_matcher);
        }
        theApp.m_nManageAuthority = m_manage;
        UsersConnectedTerminalFixture::TearDown();
    }
    void Present(const std::vector<uint8_t>& finger) {
        m_sim.with(1, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::PresentedInput>().finger = finger;
            return 0;
        });
    }
    static CUserInfoTemplate* Page(CUserInfoDlg& sheet) {
        return static_cast<CUserInfoTemplate*>(sheet.Page(2));
    }
    // User 8 with reader level 5 and terminal level 263, the sheet open on the fingerprint page.
    static CUserInfoTemplate* OpenOnStoredLevels(CUserInfoDlg& sheet, CUserData& user) {
        user.nUserID = 8;
        user.nSecurityLevel = 5;
        user.nTQSecurityLevel = 263;
        sheet.SetUser(&user);
        sheet.Tabs()->setCurrentIndex(2);
        return Page(sheet);
    }
    template <class W> static W* Control(CUserInfoTemplate* page, int id) {
        return qobject_cast<W*>(page->Control(id));
    }

    std::vector<uint8_t> m_print1, m_print2;
    MatcherContext* m_matcher = nullptr;
    FingerPageStatus m_hook;
    int m_manage = 0;
};

TEST_F(FingerPageTest, OpensOnTheConnectedDevicesAndEnrolsAfterConsent) {
    CUserData user;
    user.nUserID = 7;
    user.nCardNo = 4321;
    user.nRFID = 56;
    user.nCardCustomID = 2;
    CUserInfoDlg sheet;
    sheet.SetUser(&user);
    CUserInfoTemplate* page = Page(sheet);
    EXPECT_FALSE(page->Initialised());
    sheet.Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(page->Initialised());

    auto* devices = Control<QComboBox>(page, 1212);
    ASSERT_EQ(devices->count(), 2);
    EXPECT_EQ(devices->itemText(0), QStringLiteral("t1"));
    EXPECT_EQ(devices->currentIndex(), 0); // type 8 is preferred
    // No PC scanner and no desktop reader: the device road is the only one.
    auto* throughDevice = Control<QCheckBox>(page, 1252);
    EXPECT_TRUE(throughDevice->isChecked());
    EXPECT_FALSE(throughDevice->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(page, 1173)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(page, 1175)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(page, 1040)->isEnabled());
    EXPECT_EQ(Control<QLabel>(page, 1161)->text(), QStringLiteral("S/N:4321"));
    EXPECT_EQ(Control<QLabel>(page, 1503)->text(), QStringLiteral("002-56"));
    EXPECT_EQ(Control<QLabel>(page, 1162)->text(), QStringLiteral("UserID:7"));

    // Under template encryption the consent comes first; Cancel scans nothing.
    TemplateOptions().bTemplateEncryption = 1;
    int asked = 0;
    int answer = IDCANCEL;
    page->runConsent = [&] {
        ++asked;
        return answer;
    };
    Control<QPushButton>(page, 1173)->click();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(m_hook.ids.empty());

    // The terminal sends its templates encrypted under the program's key.
    auto encrypted = [](std::vector<uint8_t> plain) {
        TQ_SetKey(TemplateOptions().templateKey.data());
        EncryptTemplateInPlace(plain.data());
        return plain;
    };
    TemplateOptions().templateKey.fill(0x5A);
    answer = IDOK;
    Present(encrypted(m_print1));
    m_hook.on[2225] = [&] { Present(encrypted(m_print2)); };
    Control<QPushButton>(page, 1173)->click();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(page->Form().consentGiven, 1);
    ASSERT_EQ(m_hook.ids.back(), 2046);
    EXPECT_TRUE(Control<QPushButton>(page, 1175)->isEnabled());
    EXPECT_TRUE(Control<QPushButton>(page, 1174)->isEnabled());
    EXPECT_EQ(std::vector<uint8_t>(page->Form().template1.begin(), page->Form().template1.end()), m_print2);
    // Asked once per opening.
    Present(encrypted(m_print1));
    m_hook.on[2225] = [&] { Present(encrypted(m_print2)); };
    Control<QPushButton>(page, 1175)->click();
    EXPECT_EQ(asked, 2);
    // Finger 2 present: finger 1 cannot be deleted.
    EXPECT_FALSE(Control<QPushButton>(page, 1174)->isEnabled());

    // A card operation reaches the page's form and shows through the page.
    FingerCardOperations().readCard = [](CUserFingerForm& form, IFingerPageHost& host) {
        form.card.cardNo = 99;
        host.ShowValues();
    };
    Control<QPushButton>(page, 1040)->click();
    EXPECT_EQ(Control<QLabel>(page, 1161)->text(), QStringLiteral("S/N:99"));

    sheet.accept();
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(user.nTemplateNum, 2);
    EXPECT_TRUE(user.pTemplate[0] && user.pTemplate[1]);
    EXPECT_EQ(user.nCardNo, 99u);
}

// With enrolment on the PC chosen (a desktop reader here), opening the page leaves the listed device
// alone, however dead it is: the page opens without a connect failure and a card read is not
// overtaken. Ticking "단말기를 이용해 등록" connects it, and its failure is told then.
TEST_F(FingerPageTest, PcEnrolmentOpensWithoutConnectingTheListedDevice) {
    CDeviceRecord dead;
    dead.nKeyID = 4;
    dead.nDeviceID = 4;
    dead.strName = QStringLiteral("dead");
    dead.nProtocol = kFamilyTalonis;
    dead.nCommType = kLinkTcp;
    dead.nIPAddr = inet_addr("127.0.0.1");
    dead.nIPPort = 1; // nobody listens
    dead.nDeviceType = 8;
    dead.nStatus = 7;
    g_DeviceMap.AddCopy(dead);
    g_DeviceMap.Lookup(1)->nDeviceType = 7; // the dead one is the preferred device
    FingerCardOperations().init = [](CUserFingerForm& form, IFingerPageHost&) {
        form.card.deskReaderAttached = true;
    };
    int reads = 0;
    FingerCardOperations().readCard = [&reads](CUserFingerForm&, IFingerPageHost&) { ++reads; };
    const QString failure =
        ConnectFailureText(4, kFamilyTalonis, kConnectFailed).section(QLatin1Char(':'), 0, 0);
    const auto failuresShown = [&] {
        return std::count_if(m_hook.texts.begin(), m_hook.texts.end(),
                             [&](const QString& text) { return text.startsWith(failure); });
    };

    CUserData user;
    user.nUserID = 7;
    CUserInfoDlg sheet;
    sheet.SetUser(&user);
    CUserInfoTemplate* page = Page(sheet);
    sheet.Tabs()->setCurrentIndex(2);
    ASSERT_TRUE(page->Initialised());
    auto* devices = Control<QComboBox>(page, 1212);
    ASSERT_EQ(devices->currentText(), QStringLiteral("dead"));
    auto* throughDevice = Control<QCheckBox>(page, 1252);
    EXPECT_FALSE(throughDevice->isChecked());
    EXPECT_EQ(failuresShown(), 0) << "no connect on opening";
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, 1u);
    Control<QPushButton>(page, 1040)->click();
    EXPECT_EQ(reads, 1);

    throughDevice->click();
    EXPECT_EQ(failuresShown(), 1) << "the device road needs the device";
}

// A sheet destroyed while its fingerprint page still holds the device it put aside: the reconnect's
// step runs the window's loop, and what waits there for the sheet's widgets finds each one whole.
TEST_F(FingerPageTest, ASheetDestroyedOpenGivesTheDeviceBackWhileItsWidgetsAreWhole) {
    CUserData user;
    user.nUserID = 7;
    {
        CUserInfoDlg sheet;
        sheet.SetUser(&user);
        sheet.Tabs()->setCurrentIndex(2);
        ASSERT_TRUE(Page(sheet)->Initialised());
        // The terminal answers slowly, and every widget of the sheet has an event waiting.
        portavia::sim::Faults slow;
        slow.replyDelayMs = 200;
        m_sim.setFaults(slow);
        QCoreApplication::postEvent(&sheet, new QEvent(QEvent::PolishRequest));
        for (QWidget* widget : sheet.findChildren<QWidget*>()) {
            QCoreApplication::postEvent(widget, new QEvent(QEvent::PolishRequest));
        }
    }
    m_sim.setFaults({});
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, 1u);
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 1u);
}

TEST_F(FingerPageTest, AlwaysPassStoresBypassLevels) {
    CUserData user;
    CUserInfoDlg sheet;
    CUserInfoTemplate* page = OpenOnStoredLevels(sheet, user);
    auto* terminal = Control<QComboBox>(page, 1022);
    auto* reader = Control<QComboBox>(page, 1166);
    EXPECT_EQ(terminal->currentIndex(), 3);
    EXPECT_EQ(reader->currentIndex(), 7);
    Control<QCheckBox>(page, 1369)->click();
    EXPECT_EQ(terminal->currentIndex(), 0);
    EXPECT_FALSE(terminal->isEnabled());
    EXPECT_FALSE(reader->isEnabled());
    EXPECT_EQ(sheet.BasicPage()->Form().bypass, 1);
    sheet.accept();
    EXPECT_EQ(user.nSecurityLevel, 10);
    EXPECT_EQ(user.nTQSecurityLevel, 260);
}

// The card buttons of the page on the terminal: the user and his finger written to a Mifare card,
// then read back into the page after the finger was deleted.
TEST_F(FingerPageTest, CardButtonsWriteAndReadThroughTheTerminal) {
    InstallFingerCardOperations(CardIdDialogs());
    CUserData user;
    user.nUserID = 21;
    user.strUserName = QStringLiteral("Park");
    CUserInfoDlg sheet;
    sheet.SetUser(&user);
    // The finger as the template load would have given it.
    std::memcpy(user.AllocTemplate(0), m_print1.data(), kTemplateBytes);
    user.nTemplateNum = 1;
    sheet.Tabs()->setCurrentIndex(2);
    CUserInfoTemplate* page = Page(sheet);
    m_sim.with(1, [](portavia::sim::SimTerminal& t) { // a blank card held to the terminal
        t.state<portavia::sim::MifareStore>().cardPresent = true;
        return 0;
    });
    ASSERT_TRUE(Control<QPushButton>(page, 1043)->isEnabled());
    Control<QPushButton>(page, 1043)->click();
    EXPECT_EQ(m_hook.ids.back(), kIdsCardWritten);
    const std::vector<uint8_t> card = m_sim.with(
        1, [](portavia::sim::SimTerminal& t) { return t.state<portavia::sim::MifareStore>().card; });
    ASSERT_GE(card.size(), 92u);
    EXPECT_EQ(card[4], 21);
    EXPECT_EQ(card[13], 1);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(card.data() + 28), 4), QByteArray("Park"));

    Control<QPushButton>(page, 1174)->click();
    EXPECT_FALSE(page->Form().HasFinger(0));
    m_sim.with(1, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().card[0] = 0x2A; // the card's serial number
        return 0;
    });
    Control<QPushButton>(page, 1040)->click();
    EXPECT_EQ(m_hook.ids.back(), kIdsCardReadDone);
    EXPECT_TRUE(page->Form().HasFinger(0));
    EXPECT_EQ(Control<QLabel>(page, 1161)->text(), QStringLiteral("S/N:42"));
    EXPECT_EQ(Control<QLabel>(page, 1162)->text(), QStringLiteral("UserID:21"));
    int match = 0;
    EXPECT_EQ(VerifyTemplates(m_matcher, page->Form().template1.data(), kTemplateBytes, m_print1.data(),
                              kTemplateBytes, &match),
              0);
    EXPECT_EQ(match, 1);
}

// Levels chosen on the page stay chosen when another page is looked at or the user ID is typed.
TEST_F(FingerPageTest, ChosenLevelsSurviveALookAtAnotherPage) {
    CUserData user;
    CUserInfoDlg sheet;
    CUserInfoTemplate* page = OpenOnStoredLevels(sheet, user);
    auto* terminal = Control<QComboBox>(page, 1022);
    auto* reader = Control<QComboBox>(page, 1166);
    terminal->setCurrentIndex(2); // 262
    reader->setCurrentIndex(5);   // level 3
    sheet.Tabs()->setCurrentIndex(0);
    auto* id = qobject_cast<QLineEdit*>(sheet.BasicPage()->Control(1117));
    id->setText(QStringLiteral("81"));
    emit id->textEdited(id->text());
    sheet.Tabs()->setCurrentIndex(2);
    EXPECT_EQ(terminal->currentIndex(), 2);
    EXPECT_EQ(reader->currentIndex(), 5);
    EXPECT_EQ(Control<QLabel>(page, 1162)->text(), QStringLiteral("UserID:81"));
    sheet.accept();
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(user.nUserID, 81u);
    EXPECT_EQ(user.nTQSecurityLevel, 262);
    EXPECT_EQ(user.nSecurityLevel, 3);
}

// The grid's one sheet serves record after record: a user added with a finger enrolled on the
// terminal is stored with it, and the next user edited on the same sheet sees and keeps only his own.
TEST_F(FingerPageTest, UsersAddedAndEditedThroughTheGridKeepTheirOwnFingers) {
    CUserListLogic& ops = g_UserListLogic;
    auto old = std::make_unique<CUserData>();
    old->nUserID = 3;
    old->strUserName = QStringLiteral("old");
    old->strUserPassword = QStringLiteral("2468");
    ASSERT_EQ(ops.InsertUser(old.get()), 1);
    CUserData* edited = old.release();
    CUserInfoDlg sheet;
    ops.SetUserEditor(&sheet);
    CUserInfoTemplate* page = Page(sheet);

    QTimer::singleShot(0, &sheet, [&] {
        sheet.Tabs()->setCurrentIndex(2);
        Present(m_print1);
        m_hook.on[2225] = [&] { Present(m_print2); };
        Control<QPushButton>(page, 1173)->click();
        sheet.accept();
    });
    ops.AddUser();
    m_hook.on.clear();
    EXPECT_EQ(theApp.m_nSaveDepth, 0); // the device saved when the page opened is back
    ops.LoadUsers(1);
    CUserData* added = g_UserList.FindUserByID(4);
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(ops.LoadTemplates(added), 1);
    EXPECT_EQ(added->nTemplateNum, 1);
    ASSERT_TRUE(added->pTemplate[0]);
    EXPECT_EQ(std::vector<uint8_t>(added->pTemplate[0].get(), added->pTemplate[0].get() + kTemplateBytes),
              m_print2);

    edited = g_UserList.FindUserByID(3);
    ASSERT_NE(edited, nullptr);
    bool fingerShown = true;
    QString cardName;
    QString cardPassword;
    sheet.SetUser(edited);
    sheet.ClearPendingCardWords();
    QTimer::singleShot(0, &sheet, [&] {
        sheet.Tabs()->setCurrentIndex(2);
        fingerShown = page->Form().HasFinger(0);
        // A card written now carries this user's name and password, not the previous record's.
        cardName = page->Form().card.userName;
        cardPassword = page->Form().card.passwordText;
        sheet.accept();
    });
    ASSERT_TRUE(sheet.Run());
    EXPECT_FALSE(fingerShown);
    EXPECT_EQ(cardName, QStringLiteral("old"));
    EXPECT_EQ(cardPassword, QStringLiteral("2468"));
    ASSERT_EQ(ops.UpdateUser(edited, 3), 1);
    EXPECT_EQ(edited->nTemplateNum, 0);
    EXPECT_FALSE(edited->pTemplate[0]);
    EXPECT_EQ(theApp.m_nSaveDepth, 0);
}

TEST_F(FingerPageTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    CUserData user;
    user.nUserID = 12;
    user.strUserName = QStringLiteral("홍길동");
    user.nCardNo = 1234567890;
    user.nRFID = 4711;
    user.nCardCustomID = 1;
    CUserInfoDlg sheet;
    sheet.SetUser(&user);
    // The fingers as the template load would have given them.
    std::memcpy(user.AllocTemplate(0), m_print1.data(), kTemplateBytes);
    std::memcpy(user.AllocTemplate(1), FingerPagePrint("105_1").data(), kTemplateBytes);
    user.bDuress[1] = 1;
    user.nTemplateNum = 2;
    sheet.Tabs()->setCurrentIndex(2);
    sheet.show();
    EXPECT_TRUE(sheet.grab().save(QDir(folder).filePath(QStringLiteral("UserSheetFinger.png"))));
}

} // namespace
