// The time-code and time-zone dialogs rendered offscreen: exactly the set cells are blue, and the
// view-only mode shows "닫기" alone.
#include "tests/access_ui/AccessUiTestSupport.h"

#include "access/TimeCodes.h"
#include "access/ui/AccessView.h"
#include "access/ui/TimeCodeDlg.h"
#include "access/ui/TimeZoneDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QPushButton>

namespace {

// Paints the dialogs into images and reads single pixels, then drives the time-code dialog by
// mouse events and button clicks. Code builds time-code records for the global map; where the
// pixels are checked, a dialog gets its m_Record first and OnInitDialog second, because the fields
// and bars are set up from that record. IsBlue accepts pure blue alone, so a blended edge pixel
// counts as not set. Pictures are written to disk just when a folder for them is named.
bool IsBlue(QRgb pixel) {
    return qRed(pixel) == 0 && qGreen(pixel) == 0 && qBlue(pixel) == 255;
}

class AccessDialogsTest : public AccessUiTest {
  protected:
    // Each entry is start hour, start minute, end hour, end minute. Periods past the end of the
    // list keep the record's defaults, and the list must not be longer than the record's period
    // arrays.
    static CTimeCodeData Code(int index, const QString& name, std::vector<std::array<int, 4>> periods) {
        CTimeCodeData code;
        code.nIndex = index;
        code.strName = name;
        for (size_t p = 0; p < periods.size(); ++p) {
            code.nStartHour[p] = periods[p][0];
            code.nStartMinute[p] = periods[p][1];
            code.nEndHour[p] = periods[p][2];
            code.nEndMinute[p] = periods[p][3];
        }
        return code;
    }
    void Save(QWidget& widget, const QString& name) {
        if (!ScreenshotDir().isEmpty()) {
            widget.show();
            QApplication::processEvents();
            EXPECT_TRUE(widget.grab().save(ScreenshotDir() + "/" + name));
        }
    }
};

TEST_F(AccessDialogsTest, TimeCodeDialogPaintsExactlyTheSetCellsBlue) {
    g_TimeCodeMap.AddCopy(Code(0, QStringLiteral("주간"), {{8, 0, 9, 0}, {23, 50, 24, 0}}));
    CTimeCodeDlg dialog;
    dialog.m_Record = *g_TimeCodeMap.Lookup(0);
    dialog.OnInitDialog();
    const QImage image = dialog.grab().toImage();
    const QRect bar = dialog.BarRect();
    for (int i = 0; i < TimeBar::kCells; ++i) {
        // A cell stands for 10 minutes and the end is exclusive: 08:00 is 480 / 10 = cell 48, a
        // period up to 09:00 stops at cell 53, and 23:50 to 24:00 is cell 143, the last one.
        const bool set = (i >= 48 && i <= 53) || i == 143;
        // Cells are 4 pixels apart: offset 0 is the frame line, checked below, and offsets 1 to 3
        // are the fill.
        for (int x = 1; x <= 3; ++x) {
            const QRgb pixel = image.pixel(bar.left() + 4 * i + x, bar.top() + bar.height() / 2);
            EXPECT_EQ(IsBlue(pixel), set) << "cell " << i << " x " << x;
        }
        // The frames between the cells are grey.
        EXPECT_EQ(QColor(image.pixel(bar.left() + 4 * i, bar.top() + 5)), QColor(128, 128, 128)) << i;
    }
    // The edits lie in four blocks of five: start hours from 0, start minutes from 5, end hours
    // from 10, end minutes from 15.
    EXPECT_EQ(dialog.PeriodEdit(0)->text(), "08");
    EXPECT_EQ(dialog.PeriodEdit(11)->text(), "24"); // end hour of period 2
    EXPECT_EQ(dialog.NameBox()->currentText(), QStringLiteral("주간"));
}

TEST_F(AccessDialogsTest, TimeZoneDialogsPaintTheirBarsAndShowCloseAloneWhenViewOnly) {
    g_TimeCodeMap.AddCopy(Code(3, QStringLiteral("근무"), {{9, 0, 18, 0}}));
    CTimeZoneData zone;
    zone.nIndex = 0;
    zone.strName = QStringLiteral("사무실");
    zone.tCodeMon = 3;
    g_TimeZoneMap.AddCopy(zone);
    CTimeZoneDlg dialog;
    dialog.m_Record = zone;
    dialog.m_bViewOnly = 1;
    dialog.OnInitDialog();
    const QImage image = dialog.grab().toImage();
    for (int day = 0; day < 7; ++day) {
        const QRect panel = dialog.PanelRect(day);
        for (int i = 0; i < 72; ++i) {
            const QRect cell = ZoneBarCellRect(panel, i);
            // These bars have 72 cells of 20 minutes, and day 1 is Monday: 09:00 is 540 / 20 =
            // cell 27, and a period up to 18:00 stops at cell 53.
            const bool set = day == 1 && i >= 27 && i <= 53;
            EXPECT_EQ(IsBlue(image.pixel(cell.center())), set) << "day " << day << " cell " << i;
        }
    }
    auto* ok = dialog.findChild<QPushButton*>("1");
    auto* cancel = dialog.findChild<QPushButton*>("2");
    auto* close = dialog.findChild<QPushButton*>("1014");
    // isHidden asks about the button itself; isVisible would be false for each of them while the
    // dialog is not shown.
    EXPECT_TRUE(ok->isHidden());
    EXPECT_TRUE(cancel->isHidden());
    EXPECT_FALSE(close->isHidden());
    EXPECT_EQ(close->text(), QStringLiteral("닫기"));
    EXPECT_FALSE(dialog.Box(1)->isEnabled());
    Save(dialog, "timezone_viewonly.png");

    CTimeZoneDataEx extended;
    extended.nIndex = 1;
    extended.tCodeFri = 3;
    CTimeZoneDlgEx dialogEx;
    dialogEx.m_Record = extended;
    dialogEx.OnInitDialog();
    const QImage imageEx = dialogEx.grab().toImage();
    const QRect friday = dialogEx.PanelRect(5);
    EXPECT_TRUE(IsBlue(imageEx.pixel(ZoneBarCellRect(friday, 30).center())));
    EXPECT_FALSE(IsBlue(imageEx.pixel(ZoneBarCellRect(friday, 60).center())));
    // Grey frames around the cells of the extended bar.
    EXPECT_EQ(QColor(imageEx.pixel(friday.left() + 4 * 30, friday.top() + 4)), QColor(128, 128, 128));
    EXPECT_FALSE(dialogEx.Box(7)->isEnabled()) << "no holiday group: its time code is disabled";
    EXPECT_TRUE(dialogEx.findChild<QPushButton*>("1014")->isHidden());
    Save(dialogEx, "timezone_ex.png");
}

TEST_F(AccessDialogsTest, DialogsScreenshot) {
    if (ScreenshotDir().isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    g_TimeCodeMap.AddCopy(Code(0, QStringLiteral("주간 근무"), {{8, 30, 12, 0}, {13, 0, 18, 0}}));
    g_TimeCodeMap.AddCopy(Code(1, QStringLiteral("야간"), {{22, 0, 24, 0}}));
    CTimeCodeDlg codeDialog;
    codeDialog.m_Record = *g_TimeCodeMap.Lookup(0);
    Save(codeDialog, "timecode.png");

    CTimeZoneData zone;
    zone.nIndex = 0;
    zone.strName = QStringLiteral("사무실");
    zone.tCodeMon = zone.tCodeTue = zone.tCodeWed = zone.tCodeThu = zone.tCodeFri = 0;
    zone.tCodeSat = 1;
    g_TimeZoneMap.AddCopy(zone);
    CTimeZoneDlg zoneDialog;
    zoneDialog.m_Record = zone;
    Save(zoneDialog, "timezone.png");
}

} // namespace

namespace {

// The views' installation puts the real dialogs in as the lists' edit dialogs.
void InstallAccessViewsForTest() {
    InstallAccessViews();
}

// The last argument is the button state after the event, so a release passes NoButton while the
// button that caused it is still the left one. sendEvent delivers before it returns, so results
// can be checked straight away.
void SendMouse(QWidget& widget, QEvent::Type type, const QPoint& at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

TEST_F(AccessDialogsTest, ADragOnTheDialogPaintsAPeriod) {
    CTimeCodeDlg dialog;
    dialog.OnInitDialog();
    const QRect bar = dialog.BarRect();
    auto cellPoint = [&](int cell) { return QPoint(bar.left() + 4 * cell + 2, bar.top() + 10); };
    SendMouse(dialog, QEvent::MouseButtonPress, cellPoint(48), Qt::LeftButton);
    SendMouse(dialog, QEvent::MouseMove, cellPoint(53), Qt::LeftButton);
    SendMouse(dialog, QEvent::MouseButtonRelease, cellPoint(53), Qt::NoButton);
    QStringList texts;
    for (int i : {0, 5, 10, 15}) {
        texts << dialog.PeriodEdit(i)->text();
    }
    // The cell under the release belongs to the period: cell 53 begins at 08:50, so the end is
    // 09:00.
    EXPECT_EQ(texts, (QStringList{"08", "00", "09", "00"}));
}

TEST_F(AccessDialogsTest, ANewTimeCodeConfirmedInTheRealDialogIsStored) {
    InstallAccessViewsForTest();
    CTimeCodeListView list;
    list.Reload(1);
    // AddNew blocks in the modal dialog, so the timer has to be set before it; the dialog's own
    // event loop then runs the lambda.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CTimeCodeDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->NameBox()->currentText(), LoadString(229));
        dialog->Logic().bar.periods = {8, 0, 0, 0, 0, 30, 0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        dialog->findChild<QPushButton*>("1")->click();
    });
    list.AddNew();
    // Times are stored as hour * 100 + minute, so 08:30 becomes 830.
    EXPECT_EQ(Raw().Value("SELECT strName || ',' || nStart1 || ',' || nEnd1 FROM tb_timecode WHERE nIndex=0"),
              LoadString(229).toStdString() + ",830,1700");
    // The hook is global and would otherwise stay set for the tests that follow.
    AccessEditDialog<CTimeCodeData>() = nullptr;
}

} // namespace
