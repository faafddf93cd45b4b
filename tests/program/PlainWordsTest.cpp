// What the program as it ships tells the user where a message names a thing: each case of the table
// walks one path (against the simulators where a device takes part) and compares the text the window
// showed with what it should say. The start-up with a database or a link in the data folder it cannot
// use, an administrator added without a profile, a terminal's type, the CSV import's column headers,
// a firmware upgrade of a terminal that stopped, a card read that gave no card, "다른 장치에 적용"
// waiting for silent terminals, the device choice with nothing checked, and a search that meets a
// registered device on a new port.
#include "CancelSupport.h"
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/TextFill.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/AddAdminDlg.h"
#include "deskcard/SimDeskCard.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/CommandOutcome.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWizard>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>

namespace plainwordstest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

// What a case's path showed, and what the window should have said; `contains`: the expected text is
// one line or part of what was shown.
struct Seen {
    QString shown;
    QString expected;
    bool contains = false;
};

struct WordsCase {
    const char* name;
    std::function<void(Seen&)> run;
};

void PrintTo(const WordsCase& c, std::ostream* os) {
    *os << c.name;
}

QString DataFile(const ProgramDriver& driver, const QString& name) {
    return driver.DataFolder().filePath(QStringLiteral("data/") + name);
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QString Fmt(int id, uint32_t value) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), value);
}

// The widgets that show texts under `root`, in a line each: labels and line edits that are visible.
QString VisibleTexts(QWidget* root) {
    QStringList texts;
    for (auto* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts.join(QLatin1Char('\n'));
}

// --- The start-up ---

// An earlier run's main database overwritten with bytes that are no database: one box that names the
// file, says why in Korean and that the program ends; no login follows.
void MainDatabaseThatIsNoDatabase(Seen& seen) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun({}));
    const QString path = DataFile(driver, QStringLiteral("PortaviaData.mdb"));
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_NO_FATAL_FAILURE(WriteBytes(path, QByteArray(4096, 'x')));
    EXPECT_FALSE(driver.Start()) << "the program went on without its main database";
    EXPECT_EQ(driver.PendingModalSteps(), 1) << "the login opened";
    EXPECT_EQ(theApp.StartExitCode(), CPortaviaApp::kExitFailed);
    EXPECT_EQ(driver.prompter.messages.size(), 1) << driver.prompter.messages.join(u'|').toStdString();
    seen.shown = driver.prompter.messages.value(0);
    seen.expected = LoadString(2145) + QLatin1Char('\n') +
                    LoadString(74615).arg(QDir::toNativeSeparators(path), LoadString(75310)) +
                    QLatin1Char('\n') + LoadString(75322);
}

// A link in the data folder to something the program refuses: the box names the link and what it
// points to.
enum class LinkTarget { FileOthersMayRead, FileOthersMayWrite, Fifo };

void DataFolderLink(Seen& seen, LinkTarget kind) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun({}));
    const QString target = driver.DataFolder().filePath(QStringLiteral("outside"));
    const QByteArray native = QFile::encodeName(target);
    if (kind == LinkTarget::Fifo) {
        ASSERT_EQ(::mkfifo(native.constData(), 0600), 0);
    } else {
        ASSERT_NO_FATAL_FAILURE(WriteBytes(target, QByteArrayLiteral("x")));
        ASSERT_EQ(::chmod(native.constData(), kind == LinkTarget::FileOthersMayRead ? 0644 : 0666), 0);
    }
    const QString link = QStringLiteral("extra.mdb");
    ASSERT_EQ(::symlink(native.constData(), QFile::encodeName(DataFile(driver, link)).constData()), 0);
    EXPECT_FALSE(driver.Start());
    EXPECT_EQ(driver.prompter.messages.size(), 1) << driver.prompter.messages.join(u'|').toStdString();
    seen.shown = driver.prompter.messages.value(0);
    const QString why = kind == LinkTarget::Fifo ? LoadString(75301).arg(link, LoadString(75302))
                        : kind == LinkTarget::FileOthersMayRead ? LoadString(74614).arg(link)
                                                                : LoadString(75300).arg(link);
    seen.expected = LoadString(69704).arg(driver.DataFolder().filePath(QStringLiteral("data/")), why);
}

// --- The add-administrator dialog ---

// ID and passwords typed, no profile chosen, 확인: the dialog asks for the profile, and still does after
// the status pop-up's time; choosing one takes the request away.
void AdministratorWithoutProfile(Seen& seen) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    driver.OnNextModal([](QWidget* accounts) {
        ASSERT_TRUE(ProgramDriver::ClickButton(accounts, LoadString(63111))); // "새 관리자 추가"
        ProgramDriver::ClickButton(accounts, LoadString(63114));              // "닫기"
    });
    bool goneAfterChoice = false;
    driver.OnNextModal([&](QWidget* widget) {
        auto* add = qobject_cast<CAddAdminDlg*>(widget);
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(ProgramDriver::Type(add, QStringLiteral("1373"), QStringLiteral("clerk")));
        ASSERT_TRUE(ProgramDriver::Type(add, QStringLiteral("1285"), QStringLiteral("Clerk-123")));
        ASSERT_TRUE(ProgramDriver::Type(add, QStringLiteral("1374"), QStringLiteral("Clerk-123")));
        ASSERT_TRUE(ProgramDriver::ClickButton(add, QStringLiteral("1")));
        ProgramDriver::Pump(3500); // longer than the status pop-up stays
        ASSERT_TRUE(add->isVisible());
        seen.shown = VisibleTexts(add);
        driver.Screenshot(add, QStringLiteral("CAddAdminDlg-choose-profile"));
        add->ProfileCombo()->setCurrentIndex(add->ProfileCombo()->count() - 1);
        ProgramDriver::Pump(50);
        goneAfterChoice = !VisibleTexts(add).contains(LoadString(75330));
        add->reject();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_ADMIN_ACCOUNTS));
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_TRUE(driver.trace.contains(QStringLiteral("status:") + LoadString(75330)))
        << driver.trace.join(u'\n').toStdString();
    EXPECT_TRUE(goneAfterChoice) << "the request stayed after a profile was chosen";
    seen.expected = LoadString(75330);
    seen.contains = true;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- A terminal's page ---

// The terminal simulator's model text of its type, which already starts with the family's name, is
// the terminal's type on its page as it stands.
void TerminalTypeOnPage(Seen& seen, uint32_t type, const QString& model) {
    constexpr uint32_t kId = 31;
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kId, type);
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kId, kFamilyTalonis, int(type), port, kImageTerminalOffline));
    }));
    auto* setup = e2e::OpenDevicePage<CTalonisSetupView>(driver, kId, kTalonisInfoView);
    ASSERT_NE(setup, nullptr);
    CTalonisInfoView* info = nullptr;
    for (QWidget* w = setup; w != nullptr && info == nullptr; w = w->parentWidget()) {
        info = qobject_cast<CTalonisInfoView*>(w);
    }
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !info->TextEdit(1099)->text().isEmpty(); }));
    seen.shown = info->TextEdit(1099)->text();
    seen.expected = model;
    driver.Screenshot(&driver.Frame(), QStringLiteral("terminal-page-type-%1").arg(type));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- The CSV import ---

// The column-mapping page of the import wizard on a CSV file: its column headers are Korean.
void CsvImportHeaders(Seen& seen) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    const QString csv = driver.DataFolder().filePath(QStringLiteral("users.csv"));
    ASSERT_NO_FATAL_FAILURE(WriteBytes(csv, QByteArrayLiteral("1,Kim\r\n2,Lee\r\n")));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    driver.prompter.AnswerChooser(csv);
    QStringList headers;
    driver.OnNextModal([&](QWidget* widget) {
        auto* wizard = qobject_cast<QWizard*>(widget);
        ASSERT_NE(wizard, nullptr);
        ASSERT_TRUE(ProgramDriver::ClickButton(wizard->currentPage(), QStringLiteral("1103")));
        wizard->next();
        ProgramDriver::Pump(50);
        QWidget* page = wizard->currentPage();
        ASSERT_EQ(page->objectName(), QStringLiteral("120"));
        auto* list = ProgramDriver::Find<QTableView>(page, QStringLiteral("1027"));
        ASSERT_NE(list, nullptr);
        for (int column = 0; column < list->model()->columnCount(); ++column) {
            headers << list->model()->headerData(column, Qt::Horizontal).toString();
        }
        driver.Screenshot(wizard, QStringLiteral("CUserImportWizard-columns"));
        wizard->reject();
    });
    ASSERT_TRUE(driver.ClickTask(133)); // the CSV import
    ASSERT_TRUE(driver.WaitForModalSteps()) << driver.trace.join(u'\n').toStdString();
    for (const QString& header : headers) {
        EXPECT_FALSE(header.contains(QRegularExpression(QStringLiteral("[A-Za-z]")))) << header.toStdString();
    }
    seen.shown = headers.join(QStringLiteral(" | "));
    seen.expected =
        QStringList{LoadString(63610), LoadString(63611), LoadString(63612)}.join(QStringLiteral(" | "));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- The firmware upgrade ---

// The dialog open on a connected terminal (named `name` by an earlier run), a file chosen; the
// terminal stops; 업그레이드: the dialog says the terminal could not be reached and names it once, as
// `label`.
void FirmwareOfStoppedTerminal(Seen& seen, const QString& name, const QString& label) {
    constexpr uint32_t kId = 21;
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kId, 8);
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kId, kFamilyTalonis, 8, port, kImageTerminalConnected, name));
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_TRUE(e2e::ClickNode(driver.Frame(), kId));
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().bConnected; }));
    const QString image = driver.DataFolder().filePath(QStringLiteral("firmware.bin"));
    ASSERT_NO_FATAL_FAILURE(WriteBytes(image, QByteArray("TQFW") + QByteArray(4000, 'F')));
    driver.prompter.AnswerChooser(image);
    driver.OnNextModal([&](QWidget* dialog) {
        ASSERT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("271")));
        sim.stop();
        ASSERT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1")));
        ProgramDriver::Pump(200);
        seen.shown = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("273"))->text();
        driver.Screenshot(dialog, QStringLiteral("firmware-upgrade-terminal-stopped"));
        ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
    });
    ASSERT_TRUE(driver.ClickMenu(ID_FIRMWARE_UPGRADE));
    ASSERT_TRUE(driver.WaitForModalSteps());
    seen.expected = LoadString(75340).arg(label);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- The card information dialog ---

constexpr int kCardInfoTask = 219;       // "카드 정보"
constexpr int kCardInfoReadText = 49103; // "카드 정보 읽기"

// The texts of the card fields the dialog fills from a card (serial, Wiegand data, user ID), in a line.
QString CardFields(QWidget* dialog) {
    QStringList texts;
    for (const int label : {49104, 49105, 49106}) {
        for (auto* shown : dialog->findChildren<QLabel*>()) {
            if (shown->text() == LoadString(label) && shown->buddy() != nullptr) {
                texts << qobject_cast<QLineEdit*>(shown->buddy())->text();
            }
        }
    }
    return texts.join(QLatin1Char('|'));
}

QPushButton* ReadButton(QWidget* dialog) {
    for (auto* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == LoadString(kCardInfoReadText)) {
            return button;
        }
    }
    return nullptr;
}

// A blank card on the simulated desktop reader, read in the dialog: the card fields stay empty and the
// failure says why.
void CardReadThatFails(Seen& seen) {
    ProgramDriver driver;
    const QString folder = driver.DataFolder().filePath(QStringLiteral("deskcards"));
    ASSERT_TRUE(QDir().mkpath(folder));
    deskcardsim::SimDeskCardFolder cards(folder.toStdString());
    std::string error;
    ASSERT_TRUE(cards.MakeBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes, error)) << error;
    ASSERT_TRUE(cards.Put(0x1A2B3C4D, error)) << error;
    {
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("DeskReader/Backend"), QStringLiteral("simulated"));
        settings.setValue(QStringLiteral("DeskReader/SimFolder"), folder);
    }
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));
    QString failure;
    driver.OnNextModal([&](QWidget* dialog) {
        QPushButton* read = ReadButton(dialog);
        ASSERT_NE(read, nullptr);
        // The site-key question; its empty field stands for the factory key.
        driver.OnNextModal([](QWidget* keys) { qobject_cast<QDialog*>(keys)->accept(); });
        read->click();
        ProgramDriver::Pump(100);
        seen.shown = CardFields(dialog);
        failure = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("CardReadFailure"))->text();
        driver.Screenshot(dialog, QStringLiteral("card-info-read-failed"));
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    seen.expected = QStringLiteral("||");
    EXPECT_FALSE(failure.isEmpty()) << "the dialog did not say why nothing was read";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// A module reader with no card: the dialog's read through it, cancelled on the wait's pop-up: the
// card fields stay empty and the dialog says the read was cancelled.
void CardReadThatIsCancelled(Seen& seen) {
    constexpr uint16_t kReaderId = 3;
    const auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(kReaderId, true);
    portavia::sim::ModuleRulesSim rules(*line);
    rules.With([](portavia::sim::ModuleRulesSim& r) {
        r.State(kReaderId).card.present = false;
        return 0;
    });
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReaderId, kFamilyModuleReader, 2, uint16_t(line->Port()),
                                             kImageReaderConnected));
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_SMARTCARDS));
    e2e::PopupCancel user(driver, LoadString(2050), QStringLiteral("card-info-wait"));
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { user.Tick(); });
    QString failure;
    driver.OnNextModal([&](QWidget* dialog) {
        QPushButton* read = ReadButton(dialog);
        ASSERT_NE(read, nullptr);
        ASSERT_TRUE(read->isEnabled());
        ticks.start(20);
        read->click();
        ticks.stop();
        ProgramDriver::Pump(100);
        seen.shown = CardFields(dialog);
        failure = ProgramDriver::Find<QLabel>(dialog, QStringLiteral("CardReadFailure"))->text();
        driver.Screenshot(dialog, QStringLiteral("card-info-read-cancelled"));
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
    EXPECT_TRUE(user.cancelled) << "the wait showed no pop-up to cancel";
    seen.expected = QStringLiteral("||");
    EXPECT_EQ(failure, LoadString(60123)) << "the dialog did not say the read was cancelled";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- "다른 장치에 적용" ---

// Two silent terminals chosen: while they are waited for, the progress pop-up names the first one.
void ApplyToOthersWaitingForSilentTerminals(Seen& seen) {
    constexpr uint32_t kPageId = 12;
    TerminalSimulator own(registrytest::SimConfigWithSdkKeys());
    own.addTerminal(kPageId, 8);
    const uint16_t port = own.listenTcp();
    const e2e::SilentTerminals silent(e2e::IdsFrom(101, 2), SilentPeer::Power::Off);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kPageId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));
    silent.SwitchOn();
    auto* setup = e2e::OpenDevicePage<CTalonisSetupView>(driver, kPageId, kTalonisInfoView);
    ASSERT_NE(setup, nullptr);
    auto* pulse = ProgramDriver::Find<QLineEdit>(setup, QStringLiteral("ctl1012"));
    ASSERT_NE(pulse, nullptr);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return pulse->isEnabled(); })) << "the page never read";
    ASSERT_TRUE(ProgramDriver::Type(setup, QStringLiteral("ctl1012"), QStringLiteral("4321")));

    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();
    QStringList progress;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (popup->isVisible() && (progress.isEmpty() || progress.last() != popup->TextControl()->text())) {
            progress << popup->TextControl()->text();
            if (progress.last().startsWith(QStringLiteral("장치["))) {
                driver.Screenshot(popup, QStringLiteral("apply-to-others-waiting"));
            }
        }
    });
    driver.OnNextModal([&](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        for (uint32_t id : silent.Ids()) {
            choice->Tree().Click(choice->Tree().FindDevice(id));
        }
        sampler.start(10);
        choice->OkButton()->click();
    });
    driver.OnNextModal([](QWidget* results) { qobject_cast<QDialog*>(results)->accept(); });
    auto* others = ProgramDriver::Find<QPushButton>(setup, QStringLiteral("ctl1051"));
    ASSERT_NE(others, nullptr);
    driver.ForgetStatus();
    QTest::mouseClick(others, Qt::LeftButton);
    ASSERT_TRUE(driver.WaitForModalSteps(60000));
    sampler.stop();
    seen.shown = progress.join(QLatin1Char('\n'));
    seen.expected =
        FillInOrder(LoadString(72410), {Fmt(72000, 101), QStringLiteral("0"), QStringLiteral("2")});
    seen.contains = true;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- The log download's device choice ---

// "최근 로그 가져오기", then 확인 with no device checked: the dialog stays and says why.
void LogDeviceChoiceWithNothingChecked(Seen& seen) {
    constexpr uint32_t kId = 41;
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kId, 8);
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun(
        [&] { ASSERT_TRUE(e2e::StoreLoopbackDevice(kId, kFamilyTalonis, 8, port, kImageTerminalOffline)); }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
    bool stayed = false;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
        ASSERT_NE(choice, nullptr);
        QTest::mouseClick(choice->OkButton(), Qt::LeftButton);
        ProgramDriver::Pump(3500); // longer than a status pop-up stays
        stayed = choice->isVisible();
        seen.shown = VisibleTexts(choice);
        driver.Screenshot(choice, QStringLiteral("log-device-choice-nothing-checked"));
        choice->reject();
    });
    ASSERT_TRUE(driver.ClickTask(169)); // "최근 로그 가져오기"
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_TRUE(stayed);
    seen.expected = LoadString(75355);
    seen.contains = true;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- The device search ---

// A registered terminal (named `name` by an earlier run) answers the search on a second port of its
// simulator: the search's log names it once, as `label`, as registered already.
void SearchMeetsRegisteredTerminal(Seen& seen, const QString& name, const QString& label) {
    constexpr uint32_t kId = 5;
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(kId, 7);
    const uint16_t storedPort = sim.listenTcp();
    const uint16_t newPort = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kId, kFamilyTalonis, 7, storedPort, kImageTerminalOffline, name));
    }));
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    driver.OnNextModal([&](QWidget* dialog) {
        ProgramDriver::ClickButton(dialog, QStringLiteral("1039")); // Talonis
        ProgramDriver::ClickButton(dialog, QStringLiteral("1236")); // TCP/IP
        ProgramDriver::Type(dialog, QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
        ProgramDriver::Type(dialog, QStringLiteral("1238"), QString::number(newPort));
        ProgramDriver::ClickButton(dialog, QStringLiteral("1234")); // 검색
        auto* log = ProgramDriver::Find<QPlainTextEdit>(dialog, QStringLiteral("1223"));
        auto* search = ProgramDriver::Find<QPushButton>(dialog, QStringLiteral("1234"));
        ASSERT_NE(log, nullptr);
        ASSERT_NE(search, nullptr);
        // The search has ended once its closing line is there and its button takes clicks again.
        const bool ended = ProgramDriver::WaitUntil(
            [&] { return log->toPlainText().contains(LoadString(2087)) && search->isEnabled(); }, 30000);
        ProgramDriver::Pump(100);
        seen.shown = log->toPlainText();
        EXPECT_TRUE(ended) << seen.shown.toStdString();
        driver.Screenshot(dialog, QStringLiteral("CAddDeviceDlg-registered"));
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(154));
    ASSERT_TRUE(driver.WaitForModalSteps(40000));
    seen.expected = LoadString(75360).arg(label);
    seen.contains = true;
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// --- The table ---

class ProgramPlainWords : public ::testing::TestWithParam<WordsCase> {};

TEST_P(ProgramPlainWords, TheWindowSaysWhatItIsAbout) {
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(GetParam().run(seen));
    ASSERT_FALSE(seen.expected.isEmpty()) << "the string table lacks the text";
    if (seen.contains) {
        EXPECT_TRUE(seen.shown.contains(seen.expected)) << "shown:\n"
                                                        << seen.shown.toStdString() << "\nexpected in it:\n"
                                                        << seen.expected.toStdString();
    } else {
        EXPECT_EQ(seen.shown.toStdString(), seen.expected.toStdString());
    }
}

const WordsCase kWordsCases[] = {
    {"MainDatabaseThatIsNoDatabase", MainDatabaseThatIsNoDatabase},
    {"LinkToAFileOthersMayRead", [](Seen& s) { DataFolderLink(s, LinkTarget::FileOthersMayRead); }},
    {"LinkToAFileOthersMayWrite", [](Seen& s) { DataFolderLink(s, LinkTarget::FileOthersMayWrite); }},
    {"LinkToAFifo", [](Seen& s) { DataFolderLink(s, LinkTarget::Fifo); }},
    {"AdministratorWithoutProfile", AdministratorWithoutProfile},
    {"TerminalTypeTQ", [](Seen& s) { TerminalTypeOnPage(s, 7, QStringLiteral("Talonis TQ")); }},
    {"TerminalTypeTQM", [](Seen& s) { TerminalTypeOnPage(s, 8, QStringLiteral("Talonis TQM")); }},
    {"CsvImportColumnHeaders", CsvImportHeaders},
    {"FirmwareOfAStoppedTerminal",
     [](Seen& s) {
         FirmwareOfStoppedTerminal(s, QStringLiteral("정문 단말기"),
                                   QStringLiteral("장치[ID:21] 정문 단말기"));
     }},
    // A new terminal's name starts with its ID: the ID is named once.
    {"FirmwareOfAStoppedTerminalOfANewName",
     [](Seen& s) {
         FirmwareOfStoppedTerminal(s, QStringLiteral("[21] 새 Talonis"),
                                   QStringLiteral("장치[ID:21] 새 Talonis"));
     }},
    {"CardReadThatFails", CardReadThatFails},
    {"CardReadThatIsCancelled", CardReadThatIsCancelled},
    {"ApplyToOthersWaitingForSilentTerminals", ApplyToOthersWaitingForSilentTerminals},
    {"LogDeviceChoiceWithNothingChecked", LogDeviceChoiceWithNothingChecked},
    {"SearchMeetsARegisteredTerminal",
     [](Seen& s) {
         SearchMeetsRegisteredTerminal(s, QStringLiteral("정문 단말기"),
                                       QStringLiteral("장치[ID:5] 정문 단말기"));
     }},
    {"SearchMeetsARegisteredTerminalOfANewName",
     [](Seen& s) {
         SearchMeetsRegisteredTerminal(s, QStringLiteral("[5] 새 Talonis"),
                                       QStringLiteral("장치[ID:5] 새 Talonis"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, ProgramPlainWords, ::testing::ValuesIn(kWordsCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace plainwordstest
