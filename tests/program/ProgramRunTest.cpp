// The program as it is wired (InstallProgram, the application object's start-up with the login given
// as on the command line, the main window), started offscreen in this process and ended as
// app/main.cpp ends it.
#include "app/ProgramSetup.h"

#include "DeskReaders.h"
#include "cards/ui/CardInfoDlg.h"
#include "cards/ui/SmartCardView.h"
#include "core/app/AdminTool.h"
#include "core/app/AppHooks.h"
#include "core/app/CommandLineLogin.h"
#include "core/app/PortaviaApp.h"
#include "core/ui/ThemedDialog.h"
#include "deskcard/SimDeskCard.h"
#include "frame/FrameIds.h"
#include "frame/Themes.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/TransferResultDlg.h"
#include "frame/ui/ThemePaint.h"
#include "logs/ui/LogFilterDlg.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

class ProgramRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_cards.isValid());
        qputenv("PORTAVIA_HOME", m_home.path().toUtf8());
        SetSettingsFilePath(m_home.filePath(QStringLiteral("Portavia.ini")));
        m_prompter.onUnexpected = [](const QString& q) {
            ADD_FAILURE() << "unexpected: " << q.toStdString();
        };
        SetPrompter(&m_prompter);
    }
    void TearDown() override {
        if (m_window) {
            Stop();
        }
        SetPrompter(nullptr);
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
    }

    // What app/main.cpp does up to the event loop: the wiring, the login, the start-up, the window.
    void Start() {
        InstallProgram();
        QString error;
        ASSERT_EQ(AddMasterAdministrator(QStringLiteral("admin"), QStringLiteral("password"), &error), 0)
            << error.toStdString();
        theApp.ExitInstance(); // as the administration tool ends
        UseCommandLineLogin(QStringLiteral("admin"), QStringLiteral("password"));
        AppFrameHooks().createMainWindow = [this] {
            m_window = std::make_unique<CMainFrame>();
            return true;
        };
        ASSERT_EQ(theApp.InitInstance(QStringList()), 1);
        ASSERT_NE(m_window, nullptr);
        m_window->show();
        QApplication::processEvents();
    }
    // Closing the window (with Yes to its question) and the application object's end.
    void Stop() {
        m_prompter.AnswerMessage(IDYES);
        m_window->close();
        m_window.reset();
        AppFrameHooks().createMainWindow = nullptr;
        EXPECT_EQ(theApp.ExitInstance(), 0);
        EXPECT_TRUE(m_prompter.Exhausted());
    }

    QTemporaryDir m_home;
    QTemporaryDir m_cards;
    CScriptedPrompter m_prompter;
    std::unique_ptr<CMainFrame> m_window;
};

// The share of a widget's pixels that have the colour (0xRRGGBB).
double ShareOfColour(QWidget& widget, uint32_t rgb) {
    const QImage image = widget.grab().toImage();
    if (image.isNull()) {
        return 0;
    }
    long same = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            same += (image.pixel(x, y) & 0xFFFFFF) == rgb ? 1 : 0;
        }
    }
    return double(same) / (double(image.width()) * image.height());
}

// The standard buttons of the running program's message boxes read in Korean: the wiring loads
// Qt's own Korean translation.
TEST_F(ProgramRun, StandardButtonsReadInKorean) {
    Start();
    const auto hasHangul = [](const QString& text) {
        return std::any_of(text.begin(), text.end(),
                           [](QChar c) { return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3; });
    };
    auto box = std::make_unique<QMessageBox>();
    box->setStandardButtons(QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Yes |
                            QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
    for (QAbstractButton* button : box->buttons()) {
        EXPECT_TRUE(hasHangul(button->text())) << button->text().toStdString();
    }
    EXPECT_EQ(box->buttons().size(), 7);
    box.reset();
    Stop();
}

// The theme command of the running program changes what its themed dialogs paint: the log pane's
// filter dialog (made with the window) and a dialog made afterwards.
TEST_F(ProgramRun, ThemedDialogsPaintTheColourOfTheThemeChosen) {
    Start();
    auto* filter = m_window->findChild<CThemedDialog*>(QStringLiteral("CLogFilterDlg"));
    ASSERT_NE(filter, nullptr);
    filter->resize(240, 300);
    EXPECT_EQ(filter->PaintManager(), FrameThemePaintManager());
    for (int theme : {0, 3, 1}) {
        SCOPED_TRACE(theme);
        m_window->OnCommand(ID_THEME_0 + theme);
        ASSERT_EQ(m_window->Theme(), theme);
        const uint32_t colour = ThemeColours(theme).paneBack;
        EXPECT_GT(ShareOfColour(*filter, colour), 0.3) << "the filter dialog";
        CTransferResultDlg later(m_window.get());
        later.resize(300, 200);
        EXPECT_GT(ShareOfColour(later, colour), 0.1) << "a dialog made after the change";
        if (const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            filter->grab().save(dir + QStringLiteral("/s4_theme%1_log_filter.png").arg(theme));
            later.grab().save(dir + QStringLiteral("/s4_theme%1_transfer_result.png").arg(theme));
        }
    }
    Stop();
}

// Backend=simulated: the program starts with the simulated desktop reader, a card is put on it, the
// card information dialog (the card view's issue command) reads it, and the program ends cleanly.
TEST_F(ProgramRun, TheSimulatedDesktopReaderServesTheCardInformationDialog) {
    {
        auto settings = OpenSettingsFile();
        settings->setValue(QStringLiteral("DeskReader/Backend"), QStringLiteral("simulated"));
        settings->setValue(QStringLiteral("DeskReader/SimFolder"), m_cards.path());
    }
    const deskcardsim::SimDeskCardFolder folder(m_cards.path().toStdString());
    std::string error;
    ASSERT_TRUE(folder.MakeBlank(0x1A2B3C4D, deskcardsim::SimMifareCard::k1KBytes, error)) << error;
    ASSERT_TRUE(folder.Put(0x1A2B3C4D, error)) << error;
    Start();
    ASSERT_EQ(theApp.MifareType, 0);
    // The card as the user sheet writes it, with the factory key the site-key dialog stands for when
    // its field is left empty.
    CDeskSmartCard& desk = DeskReaders().SmartCard();
    ASSERT_TRUE(desk.IsReady());
    ASSERT_EQ(desk.Format(), 1);
    std::array<std::uint8_t, 384> templ{};
    templ[0] = 0x11;
    ASSERT_EQ(desk.WriteCard(1, templ.data(), nullptr, 1234, 0, 0, 0, nullptr, 4, 0), 1);

    auto* view = dynamic_cast<CSmartCardView*>(m_window->View(kSmartCardView));
    ASSERT_NE(view, nullptr);
    QStringList shown;
    bool siteKeyAsked = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        // The site-key question comes first: the empty field stands for the factory key.
        QTimer::singleShot(0, [&] {
            if (auto* key = qobject_cast<QDialog*>(QApplication::activeModalWidget()); key && key != dialog) {
                siteKeyAsked = true;
                key->accept();
            }
        });
        dialog->findChildren<QPushButton*>().at(0)->click();
        for (auto* edit : dialog->findChildren<QLineEdit*>()) {
            shown << edit->text();
        }
        dialog->reject();
    });
    view->OnIssueCard();
    EXPECT_TRUE(siteKeyAsked);
    EXPECT_TRUE(shown.contains(QStringLiteral("S/N:439041101"))) << shown.join(", ").toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("UserID:1234")));
    EXPECT_TRUE(shown.contains(QStringLiteral("3/1,000,000")));
    Stop();
}

} // namespace
