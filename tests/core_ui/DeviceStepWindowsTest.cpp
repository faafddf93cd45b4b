// A device step run from the window's thread, with the windows as the program's wiring describes
// them to the steps (InstallStepWindows): the windows that were up when the step began refuse what
// the user does to them, of every kind (mouse, keys, input-method text, a drag entering, touch,
// tablet, a close request; a drag refused entry never moves or drops there); a box or dialog that
// opens while the step runs takes it; a close request refused during the step is acted on once no
// command is in progress any more.
#include "core/app/DeviceStep.h"
#include "core/ui/CoreDialogs.h"
#include "platform/Prompter.h"
#include "platform/ui/QtPrompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QTabletEvent>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <thread>

namespace {

// Counts what reaches it; a close request is noted and refused, so that the window stays up.
class CountingWindow : public QWidget {
  public:
    CountingWindow() {
        setAttribute(Qt::WA_AcceptTouchEvents);
        setAcceptDrops(true);
        resize(200, 100);
    }
    std::map<QEvent::Type, int> seen;
    int closeRequests = 0;

  protected:
    bool event(QEvent* e) override {
        ++seen[e->type()];
        return QWidget::event(e);
    }
    void closeEvent(QCloseEvent* e) override {
        ++closeRequests;
        e->ignore();
    }
};

// The devices belong to the application object, which unregisters and deletes them before Qt's own
// registry of input devices goes (a static device outlived it and crashed the process at its exit).
const QPointingDevice& TouchScreen() {
    static const QPointingDevice* device =
        new QPointingDevice(QStringLiteral("touch"), 1001, QInputDevice::DeviceType::TouchScreen,
                            QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0,
                            QString(), QPointingDeviceUniqueId(), qApp);
    return *device;
}

const QPointingDevice& Stylus() {
    static const QPointingDevice* device = new QPointingDevice(
        QStringLiteral("stylus"), 1002, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3, QString(),
        QPointingDeviceUniqueId(), qApp);
    return *device;
}

const QMimeData& DraggedText() {
    static QMimeData* data = [] {
        auto* made = new QMimeData;
        made->setText(QStringLiteral("홍길동"));
        return made;
    }();
    return *data;
}

struct InputKind {
    const char* name;
    QEvent::Type type;
    std::function<std::unique_ptr<QEvent>()> make;
};

void PrintTo(const InputKind& kind, std::ostream* out) {
    *out << kind.name;
}

const QPointF kAt(10, 10);

const InputKind kInputKinds[] = {
    {"MouseButtonPress", QEvent::MouseButtonPress,
     [] {
         return std::make_unique<QMouseEvent>(QEvent::MouseButtonPress, kAt, kAt, Qt::LeftButton,
                                              Qt::LeftButton, Qt::NoModifier);
     }},
    {"KeyPress", QEvent::KeyPress,
     [] {
         return std::make_unique<QKeyEvent>(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
     }},
    {"InputMethodText", QEvent::InputMethod,
     [] {
         auto event = std::make_unique<QInputMethodEvent>();
         event->setCommitString(QStringLiteral("한"));
         return event;
     }},
    {"DragEnter", QEvent::DragEnter,
     [] {
         return std::make_unique<QDragEnterEvent>(kAt.toPoint(), Qt::CopyAction, &DraggedText(),
                                                  Qt::LeftButton, Qt::NoModifier);
     }},
    {"TouchBegin", QEvent::TouchBegin,
     [] {
         const QList<QEventPoint> points{QEventPoint(1, QEventPoint::Pressed, kAt, kAt)};
         return std::make_unique<QTouchEvent>(QEvent::TouchBegin, &TouchScreen(), Qt::NoModifier, points);
     }},
    {"TabletPress", QEvent::TabletPress,
     [] {
         return std::make_unique<QTabletEvent>(QEvent::TabletPress, &Stylus(), kAt, kAt, 0.5, 0.0f, 0.0f,
                                               0.0f, 0.0, 0.0f, Qt::NoModifier, Qt::LeftButton,
                                               Qt::LeftButton);
     }},
};

class StepInputSetUp : public ::testing::Test {
  protected:
    void SetUp() override { InstallStepWindows(); }
    void TearDown() override { ::StepWindows() = {}; }

    // Runs a step of `ms` milliseconds; `during` runs on the window's thread while it does.
    static void StepWith(const std::function<void()>& during, int ms = 400) {
        bool ran = false;
        QTimer::singleShot(50, [&] {
            ran = DeviceStepRunning();
            during();
        });
        RunDeviceStep([ms] { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); });
        EXPECT_TRUE(ran) << "the events came while the step ran";
    }

    static int Send(QWidget* to, const InputKind& kind) {
        CountingWindow* counting = static_cast<CountingWindow*>(to);
        const int before = counting->seen[kind.type];
        std::unique_ptr<QEvent> event = kind.make();
        QApplication::sendEvent(to, event.get());
        return counting->seen[kind.type] - before;
    }
};

class StepInputGate : public StepInputSetUp, public ::testing::WithParamInterface<InputKind> {};
class StepWindowsOpened : public StepInputSetUp {};

// The window that was up refuses the input; a window that opened during the step (as a dialog that an
// event the step serves shows) takes it; after the step the first window takes it again.
TEST_P(StepInputGate, TheWindowBehindRefusesInputAndAWindowOpenedMeanwhileTakesIt) {
    const InputKind& kind = GetParam();
    CountingWindow behind;
    behind.show();
    ASSERT_TRUE(behind.windowHandle() != nullptr);
    CountingWindow opened;
    int reachedBehind = -1;
    int reachedOpened = -1;
    StepWith([&] {
        opened.show();
        reachedBehind = Send(&behind, kind);
        reachedOpened = Send(&opened, kind);
    });
    EXPECT_EQ(reachedBehind, 0) << kind.name << " reached the window behind the step";
    EXPECT_EQ(reachedOpened, 1) << kind.name << " did not reach the window opened during the step";
    EXPECT_EQ(Send(&behind, kind), 1) << kind.name << " is refused after the step";
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfInput, StepInputGate, ::testing::ValuesIn(kInputKinds),
                         [](const ::testing::TestParamInfo<InputKind>& info) { return info.param.name; });

bool WaitFor(const std::function<bool()>& condition, int ms) {
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

// The user closes the window while a step runs: the request is refused then, and acted on once the
// command that the step belongs to has ended (not while it still runs).
TEST_F(StepWindowsOpened, ACloseRequestRefusedDuringAStepIsActedOnWhenTheCommandEnds) {
    CountingWindow behind;
    behind.show();
    {
        const CCommandInProgress command;
        StepWith([&] { behind.windowHandle()->close(); }); // the window system's close request
        EXPECT_EQ(behind.closeRequests, 0);
        EXPECT_FALSE(WaitFor([&] { return behind.closeRequests > 0; }, 300)) << "acted on inside the command";
    }
    EXPECT_TRUE(WaitFor([&] { return behind.closeRequests > 0; }, 2000)) << "the close request was lost";
    EXPECT_EQ(behind.closeRequests, 1);
}

// A message posted from another thread (as the scanner manager's) opens a box while a step runs; the
// user's click on its button closes it, and the step's command goes on.
TEST_F(StepWindowsOpened, ABoxOpenedDuringAStepTakesTheUsersClick) {
    CQtPrompter boxes;
    const CScopedPrompter prompter(&boxes);
    CountingWindow behind;
    behind.show();
    int answer = 0;
    bool clicked = false;
    bool endedByTest = false; // the click did not close the box
    StepWith(
        [&] {
            QMetaObject::invokeMethod(
                QApplication::instance(), [&] { answer = AfxMessageBox(QStringLiteral("스캐너"), MB_OK); },
                Qt::QueuedConnection);
            QTimer::singleShot(100, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                QAbstractButton* ok = box->button(QMessageBox::Ok);
                ASSERT_NE(ok, nullptr);
                const QPointF at = QRectF(ok->rect()).center();
                QMouseEvent press(QEvent::MouseButtonPress, at, ok->mapToGlobal(at), Qt::LeftButton,
                                  Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(ok, &press);
                QMouseEvent release(QEvent::MouseButtonRelease, at, ok->mapToGlobal(at), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                QApplication::sendEvent(ok, &release);
                clicked = true;
            });
            // What ends the box if the click did not: the test must not hang.
            QTimer::singleShot(2000, [&] {
                if (auto* still = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                    endedByTest = true;
                    still->hide(); // ends its loop without a close request, which the refusal would drop
                }
            });
        },
        300);
    ASSERT_TRUE(WaitFor([&] { return answer != 0; }, 5000));
    EXPECT_TRUE(clicked);
    EXPECT_FALSE(endedByTest) << "the click on the box was refused";
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
