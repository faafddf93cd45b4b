// The card commands through a module reader with no card on it, as the program wires them: the user
// sheet's "카드 읽기", "카드 쓰기" and "카드 포맷" and the card information dialog's read and format.
// The wait for the card shows the progress pop-up with its 취소, which ends the wait long before the
// link's input time-out; a wait that runs out takes the pop-up down before the Abort/Retry/Ignore
// question.
#include "CancelSupport.h"
#include "ProgramDriver.h"
#include "ReaderWithoutCard.h"
#include "UserSheetSupport.h"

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

#include "portavia_sdk.h"

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace readercardwaittest {

using e2e::ProgramDriver;

constexpr uint16_t kReaderId = e2e::ReaderWithoutCard::kId;
constexpr int kCardInfoTask = 219;
constexpr int kCardInfoReadText = 49103;   // "카드 정보 읽기"
constexpr int kCardInfoFormatText = 49113; // "카드 포맷"
constexpr uint32_t kCardSerial = 0x5A5A0001;

// Where the command is given: the user sheet's fingerprint page, or the card information dialog.
enum class Surface { Sheet, CardInfo };

struct CardCommand {
    const char* name;
    Surface surface;
    int button;   // the sheet's button ID, or the dialog's button text
    int failedId; // the text the Abort/Retry/Ignore question starts with
};

void PrintTo(const CardCommand& c, std::ostream* os) {
    *os << c.name;
}

// The card-wait reader, started from the surface the command is given on.
class ReaderWithoutCard : public e2e::ReaderWithoutCard {
  public:
    void Start(ProgramDriver& driver, Surface surface) {
        e2e::ReaderWithoutCard::Start(driver,
                                      surface == Surface::Sheet ? ID_SHORTCUT_USERS : ID_SHORTCUT_SMARTCARDS);
    }
    // A card with its serial number in its header, as a reader reads it.
    void PresentCard() {
        rules->With([](portavia::sim::ModuleRulesSim& r) {
            portavia::sim::SimCard& card = r.State(kReaderId).card;
            card.present = true;
            card.serial = kCardSerial;
            for (int i = 0; i < 4; ++i) {
                card.header[size_t(i)] = uint8_t(kCardSerial >> (8 * i));
            }
            return 0;
        });
    }
    portavia::sim::SimCard Card() {
        return rules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(kReaderId).card; });
    }
};

// Opens the command's window (the sheet of user 1 with the card work through the reader, or the
// card information dialog on the reader), runs `onWindow` with the command's button and closes the
// window unchanged.
void OnCommandButton(ProgramDriver& driver, const CardCommand& command,
                     const std::function<void(QWidget* window, QPushButton* button)>& onWindow) {
    if (command.surface == Surface::Sheet) {
        e2e::OnUserSheetFingerPage(driver, true, [&](QWidget* sheet, QWidget* page) {
            onWindow(sheet, e2e::CardButton(page, command.button));
        });
        return;
    }
    driver.OnNextModal([&](QWidget* dialog) {
        auto* throughDevice = dialog->findChild<QCheckBox*>();
        ASSERT_NE(throughDevice, nullptr);
        ASSERT_TRUE(throughDevice->isChecked())
            << "without a desktop reader the dialog reads through the reader";
        QPushButton* button = nullptr;
        for (auto* b : dialog->findChildren<QPushButton*>()) {
            if (b->text() == LoadString(command.button)) {
                button = b;
            }
        }
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        onWindow(dialog, button);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kCardInfoTask));
    ASSERT_TRUE(driver.WaitForModalSteps(90000));
}

class ProgramReaderCardWait : public ::testing::TestWithParam<CardCommand> {};

// 취소 on the wait's pop-up ends the command within a slice of the wait, with "취소되었습니다" and no
// failure box; the reader, taken out of its wait, serves the same command for the card presented
// next.
TEST_P(ProgramReaderCardWait, CancelOnThePopupEndsTheWait) {
    const CardCommand& command = GetParam();
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, command.surface));
    const int inputTimeout = MQ_GetInputCommandTimeout();

    e2e::PopupCancel user(driver, LoadString(kIdsCardPresentToReader),
                          QStringLiteral("card-wait-with-cancel-%1").arg(QString::fromLatin1(command.name)));
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] { user.Tick(); });
    qint64 waited = -1;
    QStringList first;
    QStringList second;
    QString failureLine;
    QString serialShown;
    OnCommandButton(driver, command, [&](QWidget* window, QPushButton* button) {
        driver.ForgetStatus();
        qsizetype from = driver.trace.size();
        ticks.start(20);
        QElapsedTimer clock;
        clock.start();
        button->click();
        waited = clock.elapsed();
        ticks.stop();
        ProgramDriver::Pump(50);
        first = driver.trace.mid(from);
        EXPECT_FALSE(user.popup->isVisible()) << "the pop-up is down once the wait ended";
        if (auto* line = window->findChild<QLabel*>(QStringLiteral("CardReadFailure"))) {
            failureLine = line->text();
        }

        reader.PresentCard();
        driver.ForgetStatus();
        from = driver.trace.size();
        button->click();
        ProgramDriver::Pump(50);
        second = driver.trace.mid(from);
        for (auto* field : window->findChildren<QLineEdit*>()) {
            if (field->text().startsWith(QStringLiteral("S/N:"))) {
                serialShown = field->text();
            }
        }
        driver.Screenshot(window,
                          QStringLiteral("card-wait-then-card-%1").arg(QString::fromLatin1(command.name)));
    });

    EXPECT_TRUE(user.cancelled) << "the wait showed no pop-up with 취소: " << first.join(u'|').toStdString();
    EXPECT_LT(waited, inputTimeout) << "취소 did not end the wait before the input time-out";
    EXPECT_TRUE(first.contains(QStringLiteral("status:") + LoadString(kIdsCardWaitCancelled)))
        << first.join(u'|').toStdString();
    EXPECT_TRUE(first.filter(QStringLiteral("message:")).isEmpty()) << first.join(u'|').toStdString();
    EXPECT_EQ(MQ_GetInputCommandTimeout(), inputTimeout) << "the link keeps its input time-out";
    EXPECT_TRUE(second.filter(QStringLiteral("message:")).isEmpty()) << second.join(u'|').toStdString();
    const portavia::sim::SimCard card = reader.Card();
    const auto statusShown = [&](int id) {
        return second.contains(QStringLiteral("status:") + LoadString(id));
    };
    if (command.surface == Surface::CardInfo && command.button == kCardInfoReadText) {
        EXPECT_EQ(failureLine, LoadString(kIdsCardWaitCancelled));
        EXPECT_EQ(serialShown, QString::asprintf(LoadString(49120).toUtf8().constData(), kCardSerial));
    } else if (command.surface == Surface::CardInfo) {
        EXPECT_TRUE(statusShown(kIdsCardFormatDone)) << second.join(u'|').toStdString();
        EXPECT_EQ(card.formats, 1);
    } else if (command.button == e2e::kCardReadButton) {
        EXPECT_TRUE(statusShown(kIdsCardReadDone)) << second.join(u'|').toStdString();
    } else if (command.button == e2e::kCardWriteButton) {
        EXPECT_TRUE(statusShown(kIdsCardWritten)) << second.join(u'|').toStdString();
        EXPECT_EQ(card.writes, 1) << "the cancelled wait wrote nothing, the second wrote once";
        EXPECT_EQ(card.header[8], 1) << "user 1's card";
    } else {
        EXPECT_TRUE(statusShown(kIdsCardFormatDone)) << second.join(u'|').toStdString();
        EXPECT_EQ(card.formats, 1);
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// A wait that runs out (the link's input time-out shortened for the test): the pop-up is down when the
// Abort/Retry/Ignore question is asked, and Abort ends the command.
TEST_P(ProgramReaderCardWait, ThePopupIsDownWhenTheFailureBoxIsAsked) {
    const CardCommand& command = GetParam();
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, command.surface));
    const int inputTimeout = MQ_GetInputCommandTimeout();
    MQ_SetInputCommandTimeout(2500);

    CProgressPopupDlg* progress = driver.Frame().Popups()->ProgressPopup();
    CStatusPopupDlg* status = driver.Frame().Popups()->StatusPopup();
    bool progressSeen = false;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (progress->isVisible() && progress->TextControl()->text() == LoadString(kIdsCardPresentToReader)) {
            if (!progressSeen) {
                driver.Screenshot(
                    progress,
                    QStringLiteral("card-wait-running-out-%1").arg(QString::fromLatin1(command.name)));
            }
            progressSeen = true;
        }
    });
    QStringList shownAtTheBox;
    const auto recordBefore = driver.prompter.record;
    driver.prompter.record = [&](const QString& entry) {
        if (entry.startsWith(QStringLiteral("message:"))) {
            if (progress->isVisible()) {
                shownAtTheBox << QStringLiteral("progress:") + progress->TextControl()->text();
            }
            if (status->isVisible()) {
                shownAtTheBox << QStringLiteral("status:") + status->TextControl()->text();
            }
        }
        recordBefore(entry);
    };
    driver.prompter.AnswerMessage(IDABORT);
    QStringList shown;
    OnCommandButton(driver, command, [&](QWidget*, QPushButton* button) {
        driver.ForgetStatus();
        const qsizetype from = driver.trace.size();
        ticks.start(20);
        button->click();
        ticks.stop();
        ProgramDriver::Pump(50);
        shown = driver.trace.mid(from);
    });
    driver.prompter.record = recordBefore;
    MQ_SetInputCommandTimeout(inputTimeout);

    EXPECT_TRUE(progressSeen) << shown.join(u'|').toStdString();
    const QStringList boxes = shown.filter(QStringLiteral("message:"));
    ASSERT_EQ(boxes.size(), 1) << shown.join(u'|').toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("message:") + LoadString(command.failedId)))
        << boxes[0].toStdString();
    EXPECT_TRUE(shownAtTheBox.isEmpty()) << "drawn over the box: " << shownAtTheBox.join(u'|').toStdString();
    EXPECT_TRUE(driver.prompter.Exhausted());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// The card information dialog's read cancelled, then read again: while the second read waits for a
// card, the dialog no longer shows the first read's "취소되었습니다"; the second cancelled read shows it
// again.
TEST(ProgramCardInfoRead, TheLastOutcomeIsGoneWhileTheNextReadWaits) {
    const CardCommand read{"card_info_read", Surface::CardInfo, kCardInfoReadText, kIdsCardReadFailed};
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, read.surface));
    const QString marker = LoadString(kIdsCardPresentToReader);
    QString lastOutcome;
    bool sampled = false;
    QString whileWaiting;
    QString afterSecond;
    OnCommandButton(driver, read, [&](QWidget* window, QPushButton* button) {
        auto* outcome = window->findChild<QLabel*>(QStringLiteral("CardReadFailure"));
        ASSERT_NE(outcome, nullptr);
        e2e::PopupCancel first(driver, marker, QStringLiteral("card-info-first-wait"));
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { first.Tick(); });
        ticks.start(20);
        button->click();
        ticks.stop();
        ProgramDriver::Pump(50);
        ASSERT_TRUE(first.cancelled) << "the first read showed no wait to cancel";
        lastOutcome = outcome->text();

        // The second read: the outcome line looked at once the wait has shown, then the wait cancelled.
        e2e::PopupCancel second(driver, marker, QStringLiteral("card-info-second-wait"));
        QObject::disconnect(&ticks, nullptr, nullptr, nullptr);
        QObject::connect(&ticks, &QTimer::timeout, [&] {
            if (!sampled && second.popup->isVisible() &&
                second.popup->TextControl()->text().contains(marker)) {
                sampled = true;
                whileWaiting = outcome->text();
                driver.Screenshot(window, QStringLiteral("card-info-second-read-waiting"));
            }
            second.Tick();
        });
        ticks.start(20);
        button->click();
        ticks.stop();
        ProgramDriver::Pump(50);
        EXPECT_TRUE(second.cancelled) << "the second read showed no wait to cancel";
        afterSecond = outcome->text();
    });
    EXPECT_EQ(lastOutcome.toStdString(), LoadString(kIdsCardWaitCancelled).toStdString());
    ASSERT_TRUE(sampled) << "the second read's wait was not seen";
    EXPECT_EQ(whileWaiting.toStdString(), "") << "the first read's outcome stayed while the second waited";
    EXPECT_EQ(afterSecond.toStdString(), LoadString(kIdsCardWaitCancelled).toStdString());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ProgramReaderCardWait,
    ::testing::Values(
        CardCommand{"sheet_read", Surface::Sheet, e2e::kCardReadButton, kIdsCardReadFailed},
        CardCommand{"sheet_write", Surface::Sheet, e2e::kCardWriteButton, kIdsCardWriteFailed},
        CardCommand{"sheet_format", Surface::Sheet, e2e::kCardFormatButton, kIdsCardFormatFailed},
        CardCommand{"card_info_read", Surface::CardInfo, kCardInfoReadText, kIdsCardReadFailed},
        CardCommand{"card_info_format", Surface::CardInfo, kCardInfoFormatText, kIdsCardFormatFailed}),
    [](const ::testing::TestParamInfo<CardCommand>& info) { return std::string(info.param.name); });

} // namespace readercardwaittest
