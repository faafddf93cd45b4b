// The terminal's and the Quillet Plus reader's parameter tabs: their clock shows the PC's time when
// the tab shows, however long after the program started, and ticks from there.
#include "tests/devconfig/DevConfigTestSupport.h"

#include "devconfig/ui/ParamView.h"
#include "devconfig/ui/QL2ParamView.h"
#include "platform/Clock.h"

#include <QApplication>
#include <QDateEdit>
#include <QTimeEdit>
#include <QTimer>

using namespace devconfigtest;

namespace {

using ParamClockTest = DevConfigFixture;

TEST_F(ParamClockTest, TheClockShowsThePcTimeWhenTheTabShows) {
    QDateTime now(QDate(2026, 12, 9), QTime(5, 11, 29)); // the program's start
    SetClock([&now] { return now; });
    CTalonisParameterView terminal;
    CQL2ParameterView reader;
    now = QDateTime(QDate(2026, 12, 10), QTime(5, 15, 50)); // the tab shown later
    auto check = [&](QWidget& view, QDateEdit* date, QTimeEdit* time, QTimer* timer) {
        view.show();
        QApplication::processEvents();
        EXPECT_EQ(time->time(), QTime(5, 15, 50));
        EXPECT_EQ(date->date(), QDate(2026, 12, 10));
        EXPECT_TRUE(timer->isActive()) << "the clock ticks without a refresh";
        view.hide();
    };
    {
        SCOPED_TRACE("terminal");
        check(terminal, terminal.DateEdit(), terminal.TimeEdit(), terminal.ClockTimer());
    }
    {
        SCOPED_TRACE("Quillet Plus");
        check(reader, reader.DateEdit(), reader.TimeEdit(), reader.ClockTimer());
    }
    SetClock(nullptr);
}

} // namespace
