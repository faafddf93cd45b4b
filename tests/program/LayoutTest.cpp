// Nothing the user must read is cut, in the program's default window (896x740) and at 1280x900: a
// terminal and a Quillet Plus reader an earlier run stored, each page of their views shown in turn,
// the found-devices dialog and Qt's file dialog as the program opens it. Each row of the table names
// a control that was once squeezed or cut and what must hold of it.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "frame/DeviceTree.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FoundDevicesDlg.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "platform/ui/QtPrompter.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;

enum class Check {
    Height,      // not squeezed below the height its style needs
    ComboText,   // the entry shown fits the combo's text field
    LabelText,   // the label's text fits the label
    ButtonText,  // the text fits the button with half a line of room at each side
    HeaderText,  // the header's text fits its section
    ColumnTexts, // every text of the column fits it
};

struct Row {
    const char* page; // object name of the page (or dialog) that holds the control
    const char* name; // the control's object name, or the string id of a label's or button's text
    int column;       // a header's or column's index
    Check check;
};

// The controls once cut at 896x740.
const Row kRows[] = {
    // The terminal's 1:1 schedule combos, squeezed to 14 px.
    {"CTalonisParameterView", "ctl1620", 0, Check::Height},
    {"CTalonisParameterView", "ctl1032", 0, Check::Height},
    {"CTalonisParameterView", "ctl1033", 0, Check::Height},
    {"CTalonisParameterView", "ctl1034", 0, Check::Height},
    // "배경화면 종류" and the ".wav 파일" header of the media page.
    {"CTalonisResourceView", "47861", 0, Check::LabelText},
    {"CTalonisResourceView", "ctl1474", 1, Check::HeaderText},
    // The door-button and door-sensor combos of both doors ("사용 ?").
    {"CDoorSetupView", "ctl1027", 0, Check::ComboText},
    {"CDoorSetupView", "ctl1029", 0, Check::ComboText},
    {"CDoorSetupView", "ctl1034", 0, Check::ComboText},
    {"CDoorSetupView", "ctl1036", 0, Check::ComboText},
    {"CQL2DoorSetupView", "ctl1027", 0, Check::ComboText},
    {"CQL2DoorSetupView", "ctl1034", 0, Check::ComboText},
    // The alarm events of the input/output pages: buttons and fields squeezed to a few pixels.
    {"CTalonisIOView", "ctl1594", 0, Check::Height},
    {"CTalonisIOView", "ctl1019", 0, Check::Height},
    {"CTalonisIOView", "ctl1593", 0, Check::Height},
    {"CTalonisIOView", "ctl1569", 0, Check::Height},
    {"CTalonisIOView", "ctl1024", 0, Check::Height},
    {"CQL2IOView", "ctl1594", 0, Check::Height},
    {"CQL2IOView", "ctl1569", 0, Check::Height},
    // The found-devices dialog's "네트워크 설정 수정".
    {"CFoundDevicesDlg", "67533", 0, Check::ButtonText},
    // Qt's file dialog: the size and date columns.
    {"QFileDialog", "treeView", 1, Check::ColumnTexts},
    {"QFileDialog", "treeView", 3, Check::ColumnTexts},
};

QString Describe(const Row& row, QSize size) {
    return QStringLiteral("%1 %2 [%3] at %4x%5")
        .arg(QString::fromLatin1(row.page), QString::fromLatin1(row.name))
        .arg(row.column)
        .arg(size.width())
        .arg(size.height());
}

// What must hold of the row's control inside `page`; an empty text when it holds.
QString Fault(QWidget* page, const Row& row) {
    const QString name = QString::fromLatin1(row.name);
    QWidget* control = nullptr;
    if (row.check == Check::LabelText || row.check == Check::ButtonText) {
        for (auto* widget : page->findChildren<QWidget*>()) {
            auto* label = qobject_cast<QLabel*>(widget);
            auto* button = qobject_cast<QPushButton*>(widget);
            const QString text = label != nullptr    ? label->text()
                                 : button != nullptr ? button->text()
                                                     : QString();
            if (text == LoadString(name.toInt()) && widget->isVisible()) {
                control = widget;
            }
        }
    } else {
        for (auto* widget : page->findChildren<QWidget*>(name)) {
            if (widget->isVisible()) {
                control = widget;
            }
        }
    }
    if (control == nullptr) {
        return QStringLiteral("not shown");
    }
    const QFontMetrics metrics = control->fontMetrics();
    switch (row.check) {
    case Check::Height: {
        const int needed = control->minimumSizeHint().height();
        return control->height() >= needed
                   ? QString()
                   : QStringLiteral("%1 px high, needs %2").arg(control->height()).arg(needed);
    }
    case Check::ComboText: {
        auto* combo = qobject_cast<QComboBox*>(control);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect field =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
        const int text = metrics.horizontalAdvance(combo->currentText());
        return field.width() >= text ? QString()
                                     : QStringLiteral("\"%1\" needs %2 px, the field has %3")
                                           .arg(combo->currentText())
                                           .arg(text)
                                           .arg(field.width());
    }
    case Check::LabelText: {
        auto* label = qobject_cast<QLabel*>(control);
        const int text = metrics.horizontalAdvance(label->text());
        return label->contentsRect().width() >= text
                   ? QString()
                   : QStringLiteral("needs %1 px, has %2").arg(text).arg(label->contentsRect().width());
    }
    case Check::ButtonText: {
        auto* button = qobject_cast<QPushButton*>(control);
        const int text = metrics.horizontalAdvance(button->text()) + metrics.height();
        return button->width() >= text ? QString()
                                       : QStringLiteral("\"%1\" needs %2 px with its room, the button has %3")
                                             .arg(button->text())
                                             .arg(text)
                                             .arg(button->width());
    }
    case Check::HeaderText: {
        auto* table = qobject_cast<QTableView*>(control);
        QHeaderView* header = table->horizontalHeader();
        const QString text = table->model()->headerData(row.column, Qt::Horizontal).toString();
        const int needed = metrics.horizontalAdvance(text) +
                           2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The text is drawn in the middle of the whole section: all of it must be in view.
        const QRect section(header->sectionViewportPosition(row.column), 0, header->sectionSize(row.column),
                            header->height());
        const int shown = section.intersected(header->viewport()->rect()).width();
        return shown == section.width() && shown >= needed
                   ? QString()
                   : QStringLiteral("\"%1\" needs %2 px in a section of %3 that shows %4")
                         .arg(text)
                         .arg(needed)
                         .arg(section.width())
                         .arg(shown);
    }
    case Check::ColumnTexts: {
        auto* view = qobject_cast<QTreeView*>(control);
        const QModelIndex root = view->rootIndex();
        if (view->model()->rowCount(root) == 0) {
            return QStringLiteral("no rows");
        }
        for (int r = 0; r < view->model()->rowCount(root); ++r) {
            const QModelIndex index = view->model()->index(r, row.column, root);
            const int needed = view->sizeHintForIndex(index).width();
            if (view->columnWidth(row.column) < needed) {
                return QStringLiteral("\"%1\" needs %2 px, the column has %3")
                    .arg(index.data().toString())
                    .arg(needed)
                    .arg(view->columnWidth(row.column));
            }
        }
        return QString();
    }
    }
    return QString();
}

// Runs the rows of `pageName` against `page`.
void CheckPage(QWidget* page, const QString& pageName, QSize size, int* checked) {
    for (const Row& row : kRows) {
        if (pageName == QLatin1String(row.page)) {
            ++*checked;
            const QString fault = Fault(page, row);
            EXPECT_TRUE(fault.isEmpty()) << Describe(row, size).toStdString() << ": " << fault.toStdString();
        }
    }
}

TEST(ProgramLayout, NothingIsCutAtTheDefaultWindowSizeNorAt1280x900) {
    portavia::sim::TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    sim.addTerminal(12, 8);
    sim.addTerminal(21, 17);
    const uint16_t port = sim.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(12, kFamilyTalonis, 8, port, kImageTerminalOffline,
                                             QStringLiteral("T12")));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(21, kFamilyQL2Reader, 17, port, kImagePlusConnected,
                                             QStringLiteral("R21")));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.StartupLoadDone(); }, 30000));
    ASSERT_EQ(frame.size(), QSize(896, 740)) << "the default window";

    // A folder with files of every size for the file dialog.
    const QDir files(driver.DataFolder().filePath(QStringLiteral("layout-files")));
    ASSERT_TRUE(QDir().mkpath(files.path()));
    for (int i = 0; i < 5; ++i) {
        QFile file(files.filePath(QStringLiteral("report-%1.csv").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(i * i * i * 1000, 'x'));
    }

    // Qt keeps what its file dialog last looked like (the column widths) in the user's settings: this
    // run starts from none and leaves the user's alone.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       driver.DataFolder().filePath(QStringLiteral("qt-settings")));

    int checked = 0;
    for (const QSize size : {QSize(896, 740), QSize(1280, 900)}) {
        frame.resize(size);
        ProgramDriver::Pump(100);
        for (const QString& device : {QStringLiteral("T12"), QStringLiteral("R21")}) {
            ASSERT_TRUE(driver.ClickDeviceNode(device));
            auto* tabs = frame.View(frame.CurrentView())->findChild<QTabWidget*>();
            ASSERT_NE(tabs, nullptr);
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                ProgramDriver::Pump(100);
                QWidget* page = tabs->widget(i);
                driver.Screenshot(&frame, QStringLiteral("%1-%2x%3-%4")
                                              .arg(device)
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(page->objectName()));
                CheckPage(page, page->objectName(), size, &checked);
            }
        }
        CFoundDevicesDlg found(&frame);
        found.show();
        ProgramDriver::Pump(50);
        driver.Screenshot(&found, QStringLiteral("CFoundDevicesDlg-%1").arg(size.width()));
        CheckPage(&found, QStringLiteral("CFoundDevicesDlg"), size, &checked);
        found.close();

        // Qt's file dialog as the program's prompter opens it.
        driver.OnNextModal([&](QWidget* dialog) {
            auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(view, nullptr);
            ASSERT_TRUE(
                ProgramDriver::WaitUntil([&] { return view->model()->rowCount(view->rootIndex()) == 5; }));
            ProgramDriver::Pump(100);
            driver.Screenshot(dialog, QStringLiteral("QFileDialog-%1").arg(size.width()));
            CheckPage(dialog, QStringLiteral("QFileDialog"), size, &checked);
            // The modified column speaks the program's Korean, whatever the machine's locale.
            const QString modified = view->model()->index(0, 3, view->rootIndex()).data().toString();
            EXPECT_TRUE(modified.contains(QStringLiteral("오전")) ||
                        modified.contains(QStringLiteral("오후")))
                << modified.toStdString();
            dialog->close();
        });
        CQtPrompter real;
        QString chosen;
        EXPECT_FALSE(
            real.ChooseOpenFile(QStringLiteral("열기"), files.path(), QStringLiteral("CSV (*.csv)"), chosen));
        ASSERT_TRUE(driver.WaitForModalSteps());
    }
    EXPECT_EQ(checked, 2 * static_cast<int>(std::size(kRows))) << "every row met its page at both sizes";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
