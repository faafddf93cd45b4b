// The status, progress and splash pop-ups driven through the controller, with a fake timer source
// and a recorded wait cursor.
#include "frame/TimerSource.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"

#include "core/StringTable.h"
#include "core/app/WalkCancel.h"
#include "platform/ui/QtPrompter.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

class PopupControllerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_frame.setGeometry(100, 80, 896, 740);
        m_frame.show();
        m_popups = std::make_unique<CPopupController>(&m_frame, m_timers,
                                                      [this](bool on) { m_cursor.push_back(on); });
        m_timers.SetCallback([this](int id) { m_popups->OnTimer(id); });
    }
    void TearDown() override { m_popups.reset(); }

    QPoint CentredOverFrame(QWidget* popup) const {
        const QRect frame = m_frame.frameGeometry();
        const QSize size = popup->frameGeometry().size();
        return QPoint(frame.left() + (frame.width() - size.width()) / 2,
                      frame.top() + (frame.height() - size.height()) / 2);
    }

    // A click on the widget delivered through the window system to its window, as a user's is: modality
    // applies to it.
    static void ClickThroughWindow(QWidget* widget) {
        QWidget* window = widget->window();
        ASSERT_NE(window->windowHandle(), nullptr);
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                          widget->mapTo(window, widget->rect().center()));
    }
    static QPoint CentredOver(const QWidget* owner, const QWidget* popup) {
        const QRect area = owner->frameGeometry();
        const QSize size = popup->frameGeometry().size();
        return QPoint(area.left() + (area.width() - size.width()) / 2,
                      area.top() + (area.height() - size.height()) / 2);
    }

    QWidget m_frame;
    CFakeTimerSource m_timers;
    std::vector<bool> m_cursor;
    std::unique_ptr<CPopupController> m_popups;
};

TEST_F(PopupControllerTest, CallsBeforeTheFrameIsReadyChangeNothingButTheSplash) {
    m_popups->ShowStatusMessage("status", 2000);
    m_popups->ShowStatusMessageById(2001, 0);
    m_popups->ShowProgress("progress", 40);
    m_popups->ShowProgress("done", 100);
    m_popups->HidePopups();
    EXPECT_FALSE(m_popups->StatusPopup()->isVisible());
    EXPECT_FALSE(m_popups->ProgressPopup()->isVisible());
    EXPECT_FALSE(m_popups->IsStatusShown());
    EXPECT_FALSE(m_popups->IsProgressShown());
    EXPECT_EQ(0, m_popups->ProgressPopup()->RepaintCount());
    EXPECT_EQ(0, m_popups->ProgressPopup()->State().RefreshCounter());
    EXPECT_FALSE(m_timers.IsArmed(CPopupController::kStatusTimer));
    EXPECT_FALSE(m_timers.IsArmed(CPopupController::kProgressTimer));
    EXPECT_TRUE(m_cursor.empty());

    m_popups->ShowSplash("loading");
    EXPECT_TRUE(m_popups->Splash()->isVisible());
    EXPECT_EQ("loading", m_popups->Splash()->StatusText());
    EXPECT_TRUE(m_popups->IsWaitCursorOn());
}

TEST_F(PopupControllerTest, UntimedMessageStaysUntilHidePopups) {
    m_popups->SetReady(true);
    m_popups->ShowStatusMessage("가져오는 중", 0);
    CStatusPopupDlg* status = m_popups->StatusPopup();
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ("가져오는 중", status->Text());
    EXPECT_EQ(CentredOverFrame(status), status->pos());
    EXPECT_EQ(DialogUnitsToPixels(395, 54), status->size());
    EXPECT_FALSE(m_timers.IsArmed(CPopupController::kStatusTimer));
    EXPECT_TRUE(m_popups->IsWaitCursorOn());
    m_timers.Advance(60000);
    EXPECT_TRUE(status->isVisible());

    m_popups->HidePopups();
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(m_popups->IsStatusShown());
    EXPECT_FALSE(m_popups->IsWaitCursorOn());
    EXPECT_EQ(1000, m_timers.Remaining(CPopupController::kStatusTimer));
    EXPECT_EQ(1000, m_timers.Remaining(CPopupController::kProgressTimer));
    EXPECT_EQ((std::vector<bool>{true, false}), m_cursor);
}

TEST_F(PopupControllerTest, SecondTimedMessageReplacesTheTextInPlaceAndTheLastTimerHidesIt) {
    m_popups->SetReady(true);
    m_popups->ShowStatusMessageById(2001, 2000);
    CStatusPopupDlg* status = m_popups->StatusPopup();
    const QPoint where = status->pos();
    EXPECT_EQ(LoadString(2001), status->Text());

    m_timers.Advance(1000);
    m_frame.move(300, 200); // the pop-up does not follow while it is up
    m_popups->ShowStatusMessage("second", 2000);
    EXPECT_EQ("second", status->Text());
    EXPECT_EQ(where, status->pos());
    m_timers.Advance(1500);
    EXPECT_TRUE(status->isVisible());
    EXPECT_TRUE(m_popups->IsWaitCursorOn());
    m_timers.Advance(500);
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(m_popups->IsStatusShown());
    EXPECT_FALSE(m_popups->IsWaitCursorOn());

    // Hidden, the next message is centred over the frame where it is now.
    m_popups->ShowStatusMessage("third", 0);
    EXPECT_EQ(CentredOverFrame(status), status->pos());
}

TEST_F(PopupControllerTest, UnchangedPercentageRepaintsOnceThenAgainAtTheTwentyFirstCall) {
    m_popups->SetReady(true);
    CProgressPopupDlg* progress = m_popups->ProgressPopup();
    for (int call = 1; call <= 10; ++call) {
        m_popups->ShowProgress("전송 중", 40);
    }
    EXPECT_EQ(1, progress->RepaintCount());
    EXPECT_EQ(40, progress->ProgressBar()->value());
    EXPECT_EQ(CentredOverFrame(progress), progress->pos());
    for (int call = 11; call <= 20; ++call) {
        m_popups->ShowProgress("전송 중", 40);
    }
    EXPECT_EQ(1, progress->RepaintCount());
    m_popups->ShowProgress("전송 중", 40);
    EXPECT_EQ(2, progress->RepaintCount());

    // A change repaints at once; 0 % and 100 % always do.
    m_popups->ShowProgress("전송 중", 41);
    EXPECT_EQ(3, progress->RepaintCount());
    m_popups->ShowProgress("전송 중", 100);
    m_popups->ShowProgress("전송 중", 100);
    EXPECT_EQ(5, progress->RepaintCount());
}

TEST_F(PopupControllerTest, EmptyTextKeepsTheTextAndMovesTheBar) {
    m_popups->SetReady(true);
    m_popups->ShowProgress("사용자 전송", 10);
    m_popups->ShowProgress(QString(), 50);
    EXPECT_EQ("사용자 전송", m_popups->ProgressPopup()->TextControl()->text());
    EXPECT_EQ(50, m_popups->ProgressPopup()->ProgressBar()->value());
}

TEST_F(PopupControllerTest, FullProgressHidesTwoSecondsLaterWithTheBarBackAtZero) {
    m_popups->SetReady(true);
    CProgressPopupDlg* progress = m_popups->ProgressPopup();
    m_popups->ShowProgress("a", 100);
    EXPECT_EQ(2000, m_timers.Remaining(CPopupController::kProgressTimer));
    m_timers.Advance(500);
    // A later call below 100 leaves the timer armed.
    m_popups->ShowProgress("b", 30);
    EXPECT_EQ(1500, m_timers.Remaining(CPopupController::kProgressTimer));
    m_popups->ShowProgress("c", 100);
    m_timers.Advance(1999);
    EXPECT_TRUE(progress->isVisible());
    m_timers.Advance(1);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(m_popups->IsProgressShown());
    EXPECT_FALSE(m_popups->IsWaitCursorOn());
    EXPECT_EQ(0, progress->ProgressBar()->value());

    // Shown again, it starts from 0 % (a repeat of the old percentage is no reason to skip).
    m_popups->ShowProgress("d", 0);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(0, progress->ProgressBar()->value());
    EXPECT_EQ("d", progress->TextControl()->text());
}

// One job ends (HidePopups) and the next shows its progress within the second: the hides the first
// left armed do not take the second's pop-up or its wait cursor away.
TEST_F(PopupControllerTest, ProgressShownJustAfterHidePopupsStaysWithItsWaitCursor) {
    m_popups->SetReady(true);
    CProgressPopupDlg* progress = m_popups->ProgressPopup();
    m_popups->ShowProgress("first", 50);
    m_popups->HidePopups();
    m_timers.Advance(300);
    m_popups->ShowProgress("second", 10);
    m_timers.Advance(5000);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(m_popups->IsProgressShown());
    EXPECT_TRUE(m_popups->IsWaitCursorOn());
    EXPECT_EQ("second", progress->TextControl()->text());
    m_popups->HidePopups();
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(m_popups->IsWaitCursorOn());
}

// A pop-up shown while the hide of an earlier one is still due (the start-up's delayed splash hide, or
// the hides an earlier job's end left armed): the due hide takes neither the new pop-up nor its wait
// cursor away.
TEST_F(PopupControllerTest, APopupShownWhileAnEarlierHideIsDueStaysWithItsWaitCursor) {
    struct Case {
        const char* name;
        std::function<void(CPopupController&)> earlier;
        bool progressNext; // else a status that stays until hidden
    };
    const auto splashGoing = [](CPopupController& p) {
        p.ShowSplash("loading");
        p.HideSplash(500);
    };
    const auto jobEnded = [](CPopupController& p) {
        p.ShowProgress("first", 50);
        p.HidePopups();
    };
    for (const Case& c :
         {Case{"splash, status", splashGoing, false}, Case{"splash, progress", splashGoing, true},
          Case{"job, status", jobEnded, false}}) {
        SCOPED_TRACE(c.name);
        m_popups->SetReady(true);
        c.earlier(*m_popups);
        m_timers.Advance(300);
        QWidget* next = c.progressNext ? static_cast<QWidget*>(m_popups->ProgressPopup())
                                       : static_cast<QWidget*>(m_popups->StatusPopup());
        if (c.progressNext) {
            m_popups->ShowProgress("reading", 10);
        } else {
            m_popups->ShowStatusMessage("reading", 0);
        }
        m_timers.Advance(5000);
        EXPECT_FALSE(m_popups->Splash()->isVisible());
        EXPECT_TRUE(next->isVisible());
        EXPECT_TRUE(m_popups->IsWaitCursorOn());
        m_popups->HidePopups();
        EXPECT_FALSE(next->isVisible());
        EXPECT_FALSE(m_popups->IsWaitCursorOn());
        m_timers.Advance(2000); // the hides that HidePopups arms, before the next case
    }
}

TEST_F(PopupControllerTest, ProgressByIdWithoutAStringDoesNothing) {
    m_popups->SetReady(true);
    m_popups->ShowProgressById(63999, 10);
    EXPECT_FALSE(m_popups->ProgressPopup()->isVisible());
    m_popups->ShowProgressById(2003, 10);
    EXPECT_EQ(LoadString(2003), m_popups->ProgressPopup()->TextControl()->text());
}

TEST_F(PopupControllerTest, SplashStagesThenDelayedHideLeaveNoWaitCursor) {
    for (int id : {2000, 2001, 2002, 2003}) {
        m_popups->ShowSplashById(id);
    }
    EXPECT_EQ(LoadString(2003), m_popups->Splash()->StatusText());
    m_popups->SetReady(true);
    m_popups->HideSplash(500);
    EXPECT_TRUE(m_popups->Splash()->isVisible());
    m_timers.Advance(500);
    EXPECT_FALSE(m_popups->Splash()->isVisible());
    EXPECT_FALSE(m_popups->IsWaitCursorOn());
    EXPECT_EQ((std::vector<bool>{true, false}), m_cursor);

    m_popups->ShowSplash("again");
    m_popups->HideSplash(0);
    EXPECT_FALSE(m_popups->Splash()->isVisible());
    EXPECT_FALSE(m_popups->IsWaitCursorOn());
    EXPECT_FALSE(m_popups->OnTimer(1));
}

// Under a modal dialog the pop-ups belong to it: they stand over its window, centred on it, and take
// clicks delivered through the window system (the cancel of the job). Once it has closed, the next
// pop-up belongs to the frame again.
TEST_F(PopupControllerTest, PopupsRaisedUnderAModalDialogBelongToIt) {
    m_popups->SetReady(true);
    CStatusPopupDlg* status = m_popups->StatusPopup();
    CProgressPopupDlg* progress = m_popups->ProgressPopup();
    QDialog dialog(&m_frame);
    dialog.setGeometry(520, 420, 420, 300);
    bool walkCancelled = false;
    QTimer::singleShot(0, &dialog, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
        m_popups->ShowStatusMessage(QStringLiteral("사이트키가 올바르지 않습니다"), 2000);
        ASSERT_NE(status->windowHandle(), nullptr);
        EXPECT_EQ(status->windowHandle()->transientParent(), dialog.windowHandle());
        EXPECT_EQ(status->pos(), CentredOver(&dialog, status));
        m_popups->HidePopups();

        const CCancellableWalk walk;
        m_popups->ShowProgress(QStringLiteral("카드를 대십시오"), 0);
        ASSERT_TRUE(progress->isVisible());
        EXPECT_EQ(progress->windowHandle()->transientParent(), dialog.windowHandle());
        EXPECT_EQ(progress->pos(), CentredOver(&dialog, progress));
        ClickThroughWindow(progress->CancelButton());
        walkCancelled = walk.Cancelled();
        m_popups->HidePopups();
        dialog.reject();
    });
    dialog.exec();
    EXPECT_TRUE(walkCancelled) << "the cancel took no click under the dialog";

    m_popups->OnTimer(CPopupController::kStatusTimer);
    m_popups->ShowStatusMessage(QStringLiteral("쓰기 성공"), 2000);
    EXPECT_EQ(status->windowHandle()->transientParent(), m_frame.windowHandle());
    EXPECT_EQ(status->pos(), CentredOver(&m_frame, status));
}

// A status pop-up still up when a dialog opens over the frame and says something of its own moves to
// the dialog.
TEST_F(PopupControllerTest, AStatusStillUpMovesToTheDialogThatSpeaks) {
    m_popups->SetReady(true);
    CStatusPopupDlg* status = m_popups->StatusPopup();
    m_popups->ShowStatusMessage(QStringLiteral("쓰기 성공"), 2000);
    ASSERT_EQ(status->windowHandle()->transientParent(), m_frame.windowHandle());
    QDialog dialog(&m_frame);
    dialog.setGeometry(520, 420, 420, 300);
    QTimer::singleShot(0, &dialog, [&] {
        m_popups->ShowStatusMessage(QStringLiteral("사이트키가 올바르지 않습니다"), 2000);
        EXPECT_TRUE(status->isVisible());
        EXPECT_EQ(status->windowHandle()->transientParent(), dialog.windowHandle());
        EXPECT_EQ(status->pos(), CentredOver(&dialog, status));
        dialog.reject();
    });
    dialog.exec();
}

// The program's message box belongs to the modal dialog that is up (its parent, so it stands over
// it and takes the clicks); with none up, to the active window, never to a job's pop-up.
TEST_F(PopupControllerTest, AMessageBoxBelongsToTheModalDialogUpAndNeverToAPopup) {
    m_popups->SetReady(true);
    CQtPrompter prompter;
    QWidget* parentSeen = nullptr;
    int answer = 0;
    const auto answerTheBox = [&] {
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            parentSeen = box->parentWidget();
            ClickThroughWindow(box->button(QMessageBox::Ok));
        });
    };
    QDialog dialog(&m_frame);
    QTimer::singleShot(0, &dialog, [&] {
        answerTheBox();
        answer = prompter.Message(QStringLiteral("사이트키가 올바르지 않습니다"), QStringLiteral("Portavia"),
                                  MB_OK);
        dialog.reject();
    });
    dialog.exec();
    EXPECT_EQ(parentSeen, &dialog);
    EXPECT_EQ(answer, IDOK) << "the box took no click";

    // The progress pop-up of a job is the active window (it takes Escape): the box goes to the frame.
    const CCancellableWalk walk;
    m_popups->ShowProgress(QStringLiteral("로그 가져오는 중"), 10);
    QApplication::setActiveWindow(m_popups->ProgressPopup());
    parentSeen = nullptr;
    answerTheBox();
    answer = prompter.Message(QStringLiteral("완료"), QStringLiteral("Portavia"), MB_OK);
    EXPECT_EQ(parentSeen, &m_frame);
    EXPECT_EQ(answer, IDOK);
    m_popups->HidePopups();
}

TEST_F(PopupControllerTest, StatusPopupSwallowsEnter) {
    m_popups->SetReady(true);
    m_popups->ShowStatusMessage("x", 0);
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(m_popups->StatusPopup(), &press);
    }
    EXPECT_TRUE(m_popups->StatusPopup()->isVisible());
}

TEST(PopupFonts, KoreanFontAtTheGivenSizes) {
    CStatusPopupDlg status;
    const QFont font = status.TextControl()->font();
    EXPECT_EQ(16, font.pixelSize());
    EXPECT_TRUE(font.bold());
    EXPECT_EQ("Noto Sans CJK KR", font.family());
    EXPECT_EQ(QSize(281, 163), CSplashDlg().size());
}

} // namespace

namespace {

TEST(QtTimerSource, FiresOnceThroughTheEventLoopAndCanBeKilled) {
    CQtTimerSource timers;
    std::vector<int> fired;
    timers.SetCallback([&](int id) {
        EXPECT_FALSE(timers.IsArmed(id));
        fired.push_back(id);
    });
    timers.SetTimer(250, 0);
    timers.SetTimer(351, 0);
    timers.KillTimer(351);
    EXPECT_TRUE(timers.IsArmed(250));
    EXPECT_FALSE(timers.IsArmed(351));
    for (int pass = 0; pass < 100 && fired.empty(); ++pass) {
        QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(std::vector<int>{250}, fired);
}

} // namespace
