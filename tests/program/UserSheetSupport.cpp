/*
 * Opens a user's sheet by emitting the grid's double-click signal and works on it from a modal
 * step queued beforehand. That step selects page "175", brings box "1252" to the wanted state,
 * checks the card buttons and then runs the caller's callback.
 */
#include "UserSheetSupport.h"

#include "frame/FrameIds.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/GroupGrid.h"
#include "frame/ui/MainFrame.h"

#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace e2e {

namespace {

void ShowFingerPage(QWidget* sheet, bool throughDevice,
                    const std::function<void(QWidget*, QWidget*)>& onPage) {
    auto* tabs = sheet->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    QWidget* page = sheet->findChild<QWidget*>(QStringLiteral("175"));
    ASSERT_NE(page, nullptr);
    tabs->setCurrentWidget(page);
    ProgramDriver::Pump(50);
    auto* enrolThroughDevice = ProgramDriver::Find<QCheckBox>(page, QStringLiteral("1252"));
    ASSERT_NE(enrolThroughDevice, nullptr);
    // A click toggles the box, so it is clicked only when its state differs; a disabled box would
    // ignore the click.
    if (enrolThroughDevice->isChecked() != throughDevice) {
        ASSERT_TRUE(enrolThroughDevice->isEnabled());
        enrolThroughDevice->click();
        ProgramDriver::Pump(50);
    }
    ASSERT_EQ(enrolThroughDevice->isChecked(), throughDevice);
    for (int id : {kCardReadButton, kCardWriteButton, kCardFormatButton}) {
        QPushButton* button = CardButton(page, id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
    }
    onPage(sheet, page);
}

} // namespace

void OnUserSheetFingerPage(ProgramDriver& driver, bool throughDevice,
                           const std::function<void(QWidget* sheet, QWidget* page)>& onPage, int timeoutMs) {
    driver.OnNextModal([&](QWidget* sheet) {
        ShowFingerPage(sheet, throughDevice, onPage);
        // A failed assertion in ShowFingerPage only returns here, so the sheet is still rejected
        // then; one that onPage already closed is left alone.
        if (sheet->isVisible()) {
            qobject_cast<QDialog*>(sheet)->reject();
        }
    });
    auto* grid = driver.Frame().View(kUserListView)->findChild<CGroupGrid*>();
    ASSERT_NE(grid, nullptr);
    emit grid->rowDoubleClicked(0, 0);
    ASSERT_TRUE(driver.WaitForModalSteps(timeoutMs));
}

// The ID is looked up as decimal text, so 1040 becomes "1040".
QPushButton* CardButton(QWidget* page, int id) {
    return ProgramDriver::Find<QPushButton>(page, QString::number(id));
}

} // namespace e2e
