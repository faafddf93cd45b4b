// What the user reads and types in the program as it ships: the dates in the program's Korean
// locale whatever the machine's, the log list's times with their seconds, number fields that refuse
// what is out of range by name, the program's words on message boxes, a word in the status bar after
// each device command and no other view's text there, and a device view that asks for a device.
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ShortcutBar.h"
#include "logs/LogData.h"
#include "logs/loglist/LogList.h"
#include "platform/ui/QtPrompter.h"
#include "sim/module/QlacSim.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace readandtype {

using e2e::ProgramDriver;

TEST(ProgramLocale, DatesAreKoreanWithSecondsInTheLogList) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());

    EXPECT_EQ(QLocale::Korean, QLocale().language());
    // A calendar pop-up made after the start speaks the program's language.
    QDateEdit edit;
    edit.setCalendarPopup(true);
    EXPECT_EQ(QLocale::Korean, edit.calendarWidget()->locale().language());

    // Two logs of one minute tell apart by their seconds; the date is the Korean one.
    CLogData log{};
    log.nYear = 26;
    log.nMonth = 12;
    log.nDay = 9;
    log.nHour = 5;
    log.nMinute = 23;
    log.nSecond = 7;
    const QString text = CLogListLogic::CellTextOf(log, 0);
    EXPECT_TRUE(text.contains(QStringLiteral("5:23:07"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("오전"))) << qPrintable(text);
    EXPECT_TRUE(text.startsWith(QStringLiteral("26. 12. 9."))) << qPrintable(text);
}

} // namespace readandtype
