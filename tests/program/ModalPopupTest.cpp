// Pop-ups raised while a modal dialog is up, as the program wires them, with the user's clicks and
// keys delivered through the window system (where modality applies, as to a user's): the wait for a
// card at a module reader cancelled on its pop-up from the card information dialog and the user
// sheet, and the refusals of the key dialogs and the administrator accounts, each standing over the
// dialog that raised it; and a wait that runs out with no card, told as such.
#include "ProgramDriver.h"
#include "ReaderWithoutCard.h"
#include "UserSheetSupport.h"

#include "cards/ui/SiteKeyDialogs.h"
#include "core/StringTable.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "users/UserCardOps.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QWizard>

#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace modalpopuptest {

using e2e::ProgramDriver;

constexpr uint16_t kReaderId = e2e::ReaderWithoutCard::kId;
constexpr int kCardInfoTask = 219;
constexpr int kCardInfoReadText = 49103; // "카드 정보 읽기"
constexpr int kIdsCannotDeactivateAll = 2196;

// A click on the widget through the window system, at its centre in its window.
void ClickThroughWindow(QWidget* widget) {
    QWidget* window = widget->window();
    ASSERT_NE(window->windowHandle(), nullptr);
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                      widget->mapTo(window, widget->rect().center()));
}

// Whether the widget's window stands over the dialog's (its transient parent).
bool StandsOver(QWidget* popup, QWidget* dialog) {
    return popup->windowHandle() != nullptr && dialog->windowHandle() != nullptr &&
           popup->windowHandle()->transientParent() == dialog->windowHandle();
}

using e2e::ReaderWithoutCard;

struct CancelCase {
    const char* name;
    bool fromSheet; // the user sheet's "카드 읽기", else the card information dialog's read
    bool escape;    // Escape on the pop-up, else its 취소
};

void PrintTo(const CancelCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramModalCardWait : public ::testing::TestWithParam<CancelCase> {};

// The wait's pop-up stands over the dialog the read was started from, and its 취소 (or Escape), given
// through the window system half a second into the wait, ends the read within its slice.
TEST_P(ProgramModalCardWait, TheCancelOnThePopupOverTheDialogEndsTheRead) {
    const CancelCase& c = GetParam();
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, c.fromSheet ? ID_SHORTCUT_USERS : ID_SHORTCUT_SMARTCARDS));
    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();

    bool overTheDialog = false;
    bool given = false;
    QElapsedTimer shown;
    QElapsedTimer sinceCancel;
    qint64 endedAfter = -1;
    QStringList trace;
    const auto readWith = [&](QWidget* dialog, QPushButton* button) {
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (given || !popup->isVisible() ||
                popup->TextControl()->text() != LoadString(kIdsCardPresentToReader)) {
                return;
            }
            if (!shown.isValid()) {
                shown.start();
                return;
            }
            if (shown.elapsed() < 500) {
                return;
            }
            overTheDialog = StandsOver(popup, dialog);
            driver.Screenshot(popup, QStringLiteral("card-wait-over-%1").arg(QString::fromLatin1(c.name)));
            given = true;
            sinceCancel.start();
            if (c.escape) {
                QTest::keyClick(popup->windowHandle(), Qt::Key_Escape);
            } else {
                ClickThroughWindow(popup->CancelButton());
            }
        });
        driver.ForgetStatus();
        const qsizetype from = driver.trace.size();
        ticks.start(20);
        button->click();
        ticks.stop();
        if (sinceCancel.isValid()) {
            endedAfter = sinceCancel.elapsed();
        }
        ProgramDriver::Pump(50);
        trace = driver.trace.mid(from);
    };
    if (c.fromSheet) {
        e2e::OnUserSheetFingerPage(driver, true, [&](QWidget* sheet, QWidget* page) {
            readWith(sheet, e2e::CardButton(page, e2e::kCardReadButton));
        });
    } else {
        driver.OnNextModal([&](QWidget* dialog) {
            QPushButton* read = nullptr;
            for (auto* b : dialog->findChildren<QPushButton*>()) {
                if (b->text() == LoadString(kCardInfoReadText)) {
                    read = b;
                }
            }
            ASSERT_NE(read, nullptr);
            readWith(dialog, read);
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
        ASSERT_TRUE(driver.WaitForModalSteps(90000));
    }

    ASSERT_TRUE(given) << "the wait showed no pop-up: " << trace.join(u'|').toStdString();
    EXPECT_TRUE(overTheDialog) << "the pop-up does not stand over the dialog";
    EXPECT_GE(endedAfter, 0);
    EXPECT_LT(endedAfter, 1500) << "the cancel did not end the read within its slice";
    EXPECT_TRUE(trace.contains(QStringLiteral("status:") + LoadString(kIdsCardWaitCancelled)))
        << trace.join(u'|').toStdString();
    EXPECT_TRUE(trace.filter(QStringLiteral("message:")).isEmpty()) << trace.join(u'|').toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ProgramModalCardWait,
                         ::testing::Values(CancelCase{"card_info_button", false, false},
                                           CancelCase{"card_info_escape", false, true},
                                           CancelCase{"sheet_button", true, false},
                                           CancelCase{"sheet_escape", true, true}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) {
                             return std::string(info.param.name);
                         });

// The status pop-up that a refusal shows right now: its text, and whether it stands over `dialog`.
struct Refusal {
    QString text;
    bool overTheDialog = false;
};
Refusal RefusalShown(ProgramDriver& driver, QWidget* dialog) {
    CStatusPopupDlg* status = driver.Frame().Popups()->StatusPopup();
    Refusal shown;
    if (status->isVisible()) {
        shown.text = status->Text();
        shown.overTheDialog = StandsOver(status, dialog);
    }
    return shown;
}

// A key with letters refused in the Mifare site-key dialog, in the site-key wizard and in the key
// question of the card information dialog's read at the desktop reader, and the administrator
// accounts closed with none active: each message stands over its dialog.
TEST(ProgramModalRefusals, EachRefusalStandsOverItsDialog) {
    ReaderWithoutCard reader;
    ProgramDriver driver;
    {
        const QString cards = driver.DataFolder().filePath(QStringLiteral("deskcards"));
        ASSERT_TRUE(QDir().mkpath(cards));
        QSettings settings(driver.SettingsPath(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("DeskReader/Backend"), QStringLiteral("simulated"));
        settings.setValue(QStringLiteral("DeskReader/SimFolder"), cards);
    }
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, ID_SHORTCUT_SMARTCARDS));

    Refusal keyQuestion;
    QString keyQuestionClass;
    driver.OnNextModal([&](QWidget* dialog) {
        if (auto* throughDevice = dialog->findChild<QCheckBox*>();
            throughDevice && throughDevice->isChecked()) {
            throughDevice->setChecked(false);
        }
        driver.OnNextModal([&](QWidget* keys) {
            keyQuestionClass = QString::fromLatin1(keys->metaObject()->className());
            ASSERT_TRUE(ProgramDriver::Type(keys, QStringLiteral("ctl1178"), QStringLiteral("otherkey")));
            driver.ForgetStatus();
            qobject_cast<QDialog*>(keys)->accept();
            keyQuestion = RefusalShown(driver, keys);
            driver.Screenshot(keys, QStringLiteral("card-info-key-refused"));
            qobject_cast<QDialog*>(keys)->reject();
        });
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == LoadString(kCardInfoReadText)) {
                b->click();
            }
        }
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    Refusal mifare;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* keys = qobject_cast<CMifareSiteKeyDlg*>(dialog);
        ASSERT_NE(keys, nullptr);
        keys->Field(1013)->setText(QStringLiteral("12ab"));
        keys->Field(1014)->setText(QStringLiteral("12ab"));
        driver.ForgetStatus();
        keys->accept();
        mifare = RefusalShown(driver, dialog);
        driver.Screenshot(dialog, QStringLiteral("mifare-site-key-refused"));
        keys->reject();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_SITEKEY_MIFARE));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    Refusal wizardShown;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* wizard = qobject_cast<QWizard*>(dialog);
        ASSERT_NE(wizard, nullptr);
        wizard->next(); // the primary key's change
        ASSERT_TRUE(
            ProgramDriver::Type(wizard->currentPage(), QStringLiteral("ctl1178"), QStringLiteral("12ab")));
        driver.ForgetStatus();
        wizard->next();
        wizardShown = RefusalShown(driver, dialog);
        wizard->reject();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_SITEKEY_SMART));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    Refusal accounts;
    driver.OnNextModal([&](QWidget* dialog) {
        auto* list = dialog->findChild<QAbstractItemView*>(QStringLiteral("1371"));
        ASSERT_NE(list, nullptr);
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            list->model()->setData(list->model()->index(row, 0), Qt::Unchecked, Qt::CheckStateRole);
        }
        driver.ForgetStatus();
        qobject_cast<QDialog*>(dialog)->accept();
        accounts = RefusalShown(driver, dialog);
        qobject_cast<QDialog*>(dialog)->done(QDialog::Rejected);
    });
    ASSERT_TRUE(driver.ClickMenu(ID_ADMIN_ACCOUNTS));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));

    EXPECT_FALSE(keyQuestionClass.isEmpty()) << "the read asked no key";
    EXPECT_EQ(keyQuestion.text, LoadString(kIdsCardWrongSiteKey)) << keyQuestionClass.toStdString();
    EXPECT_TRUE(keyQuestion.overTheDialog);
    EXPECT_EQ(mifare.text, LoadString(kIdsCardWrongSiteKey));
    EXPECT_TRUE(mifare.overTheDialog);
    EXPECT_EQ(wizardShown.text, LoadString(kIdsCardWrongSiteKey));
    EXPECT_TRUE(wizardShown.overTheDialog);
    EXPECT_EQ(accounts.text, LoadString(kIdsCannotDeactivateAll));
    EXPECT_TRUE(accounts.overTheDialog);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The card information dialog's read with no card until the wait runs out (the link's input time-out
// shortened for the test): the reader answered all along, so the box says that there was no card,
// not that the link failed.
TEST(ProgramReaderNoCard, TheCardInformationReadSaysNoCardWasPresented) {
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, ID_SHORTCUT_SMARTCARDS));
    const int inputTimeout = MQ_GetInputCommandTimeout();
    MQ_SetInputCommandTimeout(2500);
    driver.prompter.AnswerMessage(IDABORT);
    QStringList shown;
    driver.OnNextModal([&](QWidget* dialog) {
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == LoadString(kCardInfoReadText)) {
                const qsizetype from = driver.trace.size();
                b->click();
                shown = driver.trace.mid(from);
            }
        }
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
    MQ_SetInputCommandTimeout(inputTimeout);

    const QStringList boxes = shown.filter(QStringLiteral("message:"));
    ASSERT_EQ(boxes.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_EQ(boxes[0], QStringLiteral("message:") + LoadString(kIdsCardReadFailed) + QStringLiteral("\r\n") +
                            LoadString(kIdsCardNoCard));
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace modalpopuptest
