// The wait for a card at a module reader, from the user sheet's "카드 읽기" and the card information
// dialog's read, as the program wires them, with the user at the dialog the wait blocks: the
// dialog's controls are drawn disabled throughout, Escape given to the dialog's window cancels the
// wait, and - on an X server with a window manager, which alone stacks windows - a real click on the
// dialog leaves the pop-up above it (by the window manager's stacking list) with its 취소 working.
//
// The ProgramCardWaitUnderWindowManager tests need an X server with a window manager: scripts/test.sh
// runs them under xvfb-run with openbox (QT_QPA_PLATFORM=xcb, PORTAVIA_REQUIRE_WINDOW_MANAGER=1, where
// they fail without one); elsewhere they skip and say so.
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

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>

namespace cardwaitontoptest {

using e2e::ProgramDriver;

constexpr uint16_t kReaderId = e2e::ReaderWithoutCard::kId;
constexpr int kCardInfoTask = 219;
constexpr int kCardInfoReadText = 49103;  // "카드 정보 읽기"
constexpr int kCardInfoCloseText = 49114; // "닫기"
// The time a cancel takes to end the read: the rest of the slice it falls in, and the reader's
// answer to its cancel, with room for a busy machine.
constexpr qint64 kCancelWithinMs = kReaderCardWaitSliceMs + 500;

using e2e::ReaderWithoutCard;

QPushButton* ButtonByText(QWidget* root, int textId) {
    for (auto* b : root->findChildren<QPushButton*>()) {
        if (b->text() == LoadString(textId)) {
            return b;
        }
    }
    return nullptr;
}

// The controls of the window that the wait blocks and that take no input during it: the sheet's
// 확인 and 취소, or the card information dialog's 닫기 and read button.
std::vector<QPushButton*> BlockedControls(QWidget* window, bool sheet) {
    if (sheet) {
        return {window->findChild<QPushButton*>(QStringLiteral("1")),
                window->findChild<QPushButton*>(QStringLiteral("2"))};
    }
    return {ButtonByText(window, kCardInfoCloseText), ButtonByText(window, kCardInfoReadText)};
}

// Starts the read from the sheet of user 1 (fingerprint page, card work through the reader) or from
// the card information dialog, and runs `whileWaiting` every 20 ms until the read has ended; then
// closes the window. The program's trace from the click on, and the time the read took, come back.
struct ReadOutcome {
    QStringList trace;
    QString failureLine; // the card information dialog's line under its fields
};
ReadOutcome ReadWithUserAt(ProgramDriver& driver, bool sheet,
                           const std::function<void(QWidget* window)>& whileWaiting) {
    ReadOutcome outcome;
    const auto read = [&](QWidget* window, QPushButton* button) {
        QTimer ticks;
        QObject::connect(&ticks, &QTimer::timeout, [&] { whileWaiting(window); });
        driver.ForgetStatus();
        const qsizetype from = driver.trace.size();
        ticks.start(20);
        button->click();
        ticks.stop();
        ProgramDriver::Pump(50);
        outcome.trace = driver.trace.mid(from);
        if (auto* line = window->findChild<QLabel*>(QStringLiteral("CardReadFailure"))) {
            outcome.failureLine = line->text();
        }
    };
    if (sheet) {
        e2e::OnUserSheetFingerPage(driver, true, [&](QWidget* window, QWidget* page) {
            read(window, e2e::CardButton(page, e2e::kCardReadButton));
        });
        return outcome;
    }
    driver.OnNextModal([&](QWidget* dialog) {
        QPushButton* button = ButtonByText(dialog, kCardInfoReadText);
        ASSERT_NE(button, nullptr);
        read(dialog, button);
        qobject_cast<QDialog*>(dialog)->reject();
    });
    EXPECT_TRUE(driver.ClickTask(kCardInfoTask));
    EXPECT_TRUE(driver.WaitForModalSteps(90000));
    return outcome;
}

// The read ended as cancelled: "취소되었습니다" and no failure box.
void ExpectCancelled(const ReadOutcome& outcome, bool sheet) {
    EXPECT_TRUE(outcome.trace.contains(QStringLiteral("status:") + LoadString(kIdsCardWaitCancelled)))
        << outcome.trace.join(u'|').toStdString();
    EXPECT_TRUE(outcome.trace.filter(QStringLiteral("message:")).isEmpty())
        << outcome.trace.join(u'|').toStdString();
    if (!sheet) {
        EXPECT_EQ(outcome.failureLine, LoadString(kIdsCardWaitCancelled));
    }
}

struct Surface {
    const char* name;
    bool sheet;
};

void PrintTo(const Surface& s, std::ostream* os) {
    *os << s.name;
}

class ProgramCardWaitInput : public ::testing::TestWithParam<Surface> {};

// Throughout the wait the window it blocks takes no input and is drawn so (its 확인 and 취소, or
// 닫기); Escape given to that window's own QWindow half a second into the wait cancels the read
// within its slice, as Escape on the pop-up does.
TEST_P(ProgramCardWaitInput, TheBlockedWindowIsDrawnDisabledAndItsEscapeCancels) {
    const Surface& surface = GetParam();
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, surface.sheet ? ID_SHORTCUT_USERS : ID_SHORTCUT_SMARTCARDS));
    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();

    QElapsedTimer shown;
    QElapsedTimer sinceEscape;
    QStringList drawnEnabled;
    int looks = 0;
    const ReadOutcome outcome = ReadWithUserAt(driver, surface.sheet, [&](QWidget* window) {
        if (!popup->isVisible() || popup->TextControl()->text() != LoadString(kIdsCardPresentToReader)) {
            return;
        }
        ++looks;
        for (QPushButton* control : BlockedControls(window, surface.sheet)) {
            ASSERT_NE(control, nullptr);
            if (control->isEnabled() && !drawnEnabled.contains(control->text())) {
                drawnEnabled << control->text();
            }
        }
        if (!shown.isValid()) {
            shown.start();
        } else if (shown.elapsed() >= 500 && !sinceEscape.isValid()) {
            driver.Screenshot(window,
                              QStringLiteral("card-wait-blocked-%1").arg(QString::fromLatin1(surface.name)));
            sinceEscape.start();
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        }
    });
    const qint64 endedAfter = sinceEscape.isValid() ? sinceEscape.elapsed() : -1;

    EXPECT_GT(looks, 0) << "the wait showed no pop-up: " << outcome.trace.join(u'|').toStdString();
    EXPECT_TRUE(drawnEnabled.isEmpty())
        << "drawn enabled during the wait: " << drawnEnabled.join(u',').toStdString();
    ASSERT_GE(endedAfter, 0);
    EXPECT_LT(endedAfter, kCancelWithinMs) << "Escape on the window did not end the read within its slice";
    ExpectCancelled(outcome, surface.sheet);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, ProgramCardWaitInput,
                         ::testing::Values(Surface{"card_info", false}, Surface{"sheet", true}),
                         [](const ::testing::TestParamInfo<Surface>& info) {
                             return std::string(info.param.name);
                         });

// --- On an X server with a window manager ---

// Runs an X tool; its standard output, or nothing when it could not run or failed.
std::optional<QString> RunXTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// Why no stacking can be seen here: not on an X server, no window manager on it, or the X tools
// missing. Empty when all is there.
QString WhyNoWindowManager() {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        return QStringLiteral("the platform is %1, not an X server").arg(QGuiApplication::platformName());
    }
    const std::optional<QString> check = RunXTool(
        QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    if (!check) {
        return QStringLiteral("xprop could not read the root window");
    }
    if (!check->contains(QStringLiteral("window id"))) {
        return QStringLiteral("no window manager runs on the X server");
    }
    if (!RunXTool(QStringLiteral("xdotool"), {QStringLiteral("version")})) {
        return QStringLiteral("xdotool is missing");
    }
    return QString();
}

// The client windows in the window manager's stacking order, bottom first.
std::vector<WId> StackingOrder() {
    const QString list = RunXTool(QStringLiteral("xprop"),
                                  {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                             .value_or(QString());
    std::vector<WId> order;
    const qsizetype hash = list.indexOf(u'#');
    if (hash < 0) {
        return order;
    }
    for (const QString& item : list.mid(hash + 1).split(u',', Qt::SkipEmptyParts)) {
        bool ok = false;
        const WId id = WId(item.trimmed().toULongLong(&ok, 16));
        if (ok) {
            order.push_back(id);
        }
    }
    return order;
}

// Whether the window manager stacks the pop-up above the window.
bool StackedAbove(QWidget* popup, QWidget* window, QString* order) {
    const std::vector<WId> stacking = StackingOrder();
    const auto at = [&](QWidget* w) {
        const auto it = std::find(stacking.begin(), stacking.end(), w->winId());
        return it == stacking.end() ? -1 : int(it - stacking.begin());
    };
    const int popupAt = at(popup);
    const int windowAt = at(window);
    *order =
        QStringLiteral("pop-up at %1, window at %2 of %3").arg(popupAt).arg(windowAt).arg(stacking.size());
    return popupAt >= 0 && windowAt >= 0 && popupAt > windowAt;
}

// A real click of the X server's pointer at a point of the screen: the window manager sees it as a
// user's.
void ClickOnScreen(QPoint global) {
    ASSERT_TRUE(RunXTool(QStringLiteral("xdotool"),
                         {QStringLiteral("mousemove"), QString::number(global.x()),
                          QString::number(global.y()), QStringLiteral("click"), QStringLiteral("1")}))
        << "xdotool could not click";
}

// The middle of a widget on the screen.
QPoint MiddleOnScreen(QWidget* widget) {
    return widget->mapToGlobal(widget->rect().center());
}

// A point of a window's title bar (which the window manager draws), a quarter of its width in, away
// from the pop-up centred on the window and from the title bar's buttons.
QPoint TitleBarOnScreen(QWidget* window) {
    const QRect inner = window->geometry();
    const QRect frame = window->frameGeometry();
    const int y = frame.top() < inner.top() ? (frame.top() + inner.top()) / 2 : inner.top() - 8;
    return QPoint(inner.left() + inner.width() / 4, y);
}

// The whole screen as the X server shows it, into PORTAVIA_E2E_SCREENSHOTS.
void ScreenShot(const QString& name) {
    const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
    if (folder.isEmpty()) {
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        screen->grabWindow(0).save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

struct OnTopCase {
    const char* name;
    bool sheet;
    bool escape; // Escape given to the dialog's window, else a real click on the pop-up's 취소
};

void PrintTo(const OnTopCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramCardWaitUnderWindowManager : public ::testing::TestWithParam<OnTopCase> {};

// Half a second into the wait the user clicks the dialog's title bar (a real click, which the window
// manager answers by raising and activating the dialog): a second and two seconds later the pop-up is still
// above the dialog in the window manager's stacking list, and then its 취소 - clicked where the screen shows
// it - or Escape given to the dialog ends the read within its slice.
TEST_P(ProgramCardWaitUnderWindowManager, AClickOnTheDialogLeavesThePopupAboveIt) {
    if (const QString why = WhyNoWindowManager(); !why.isEmpty()) {
        ASSERT_TRUE(qEnvironmentVariableIsEmpty("PORTAVIA_REQUIRE_WINDOW_MANAGER")) << why.toStdString();
        GTEST_SKIP() << "needs an X server with a window manager (scripts/test.sh runs these tests under "
                        "xvfb-run with openbox): "
                     << why.toStdString();
    }
    const OnTopCase& c = GetParam();
    ReaderWithoutCard reader;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(reader.Start(driver, c.sheet ? ID_SHORTCUT_USERS : ID_SHORTCUT_SMARTCARDS));
    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();

    QElapsedTimer shown;
    QElapsedTimer sinceClick;
    QElapsedTimer sinceCancel;
    QStringList notAbove;
    int stackingLooks = 0;
    const ReadOutcome outcome = ReadWithUserAt(driver, c.sheet, [&](QWidget* window) {
        if (sinceCancel.isValid() || !popup->isVisible() ||
            popup->TextControl()->text() != LoadString(kIdsCardPresentToReader)) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
            return;
        }
        if (!sinceClick.isValid()) {
            if (shown.elapsed() < 500) {
                return;
            }
            QString order;
            if (!StackedAbove(popup, window, &order)) {
                notAbove << QStringLiteral("before the click: ") + order;
            }
            sinceClick.start();
            ClickOnScreen(TitleBarOnScreen(window));
            return;
        }
        if (stackingLooks == 0 && sinceClick.elapsed() >= 1000) {
            ++stackingLooks;
            QString order;
            if (!StackedAbove(popup, window, &order)) {
                notAbove << QStringLiteral("1 s after the click: ") + order;
            }
            ScreenShot(QStringLiteral("card-wait-after-click-%1").arg(QString::fromLatin1(c.name)));
            return;
        }
        if (stackingLooks == 1 && sinceClick.elapsed() >= 2000) {
            ++stackingLooks;
            QString order;
            if (!StackedAbove(popup, window, &order)) {
                notAbove << QStringLiteral("2 s after the click: ") + order;
            }
            sinceCancel.start();
            if (c.escape) {
                QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
            } else {
                ClickOnScreen(MiddleOnScreen(popup->CancelButton())); // where the screen shows it
            }
        }
    });
    const qint64 endedAfter = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;

    ASSERT_EQ(stackingLooks, 2) << "the wait ended before the user could look: "
                                << outcome.trace.join(u'|').toStdString();
    EXPECT_TRUE(notAbove.isEmpty()) << "the pop-up is not above the dialog: "
                                    << notAbove.join(u'|').toStdString();
    ASSERT_GE(endedAfter, 0);
    EXPECT_LT(endedAfter, kCancelWithinMs) << "the cancel did not end the read within its slice";
    ExpectCancelled(outcome, c.sheet);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, ProgramCardWaitUnderWindowManager,
    ::testing::Values(OnTopCase{"card_info_button", false, false}, OnTopCase{"card_info_escape", false, true},
                      OnTopCase{"sheet_button", true, false}, OnTopCase{"sheet_escape", true, true}),
    [](const ::testing::TestParamInfo<OnTopCase>& info) { return std::string(info.param.name); });

} // namespace cardwaitontoptest
