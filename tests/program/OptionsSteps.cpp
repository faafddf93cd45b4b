/*
 * Works the options dialog from within its own event loop: a handler for the next modal queues the
 * click, and timers then accept the dialog and report its end.
 */
#include "OptionsSteps.h"

#include "ProgramDriver.h"

#include "core/ui/OptionsDlg.h"

#include <QAbstractButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace e2e {

void ClickOption(COptionsDlg* options, int control) {
    auto* button = qobject_cast<QAbstractButton*>(options->Control(control));
    ASSERT_NE(button, nullptr) << "no option " << control;
    ASSERT_TRUE(button->isEnabled()) << "option " << control << " is not offered";
    button->click();
}

void SwitchOptionOnNextDialog(ProgramDriver& driver, int control, bool& watching, bool& ended) {
    driver.OnNextModal([&driver, control, &watching, &ended](QWidget* dialog) {
        auto* options = qobject_cast<COptionsDlg*>(dialog);
        ASSERT_NE(options, nullptr);
        QTimer::singleShot(0, options, [&driver, control, &watching, &ended, options] {
            // Both answers are set up before the click, since click() runs its connected slots
            // before it returns.
            driver.prompter.AnswerMessage(IDYES); // the option's warning
            driver.prompter.AnswerMessage(IDYES); // apply it now
            ClickOption(options, control);
            // A failed ASSERT in ClickOption returns only from that function, so it is checked for
            // here.
            if (::testing::Test::HasFatalFailure()) {
                return; // the dialog stays open: the wait for it fails the test
            }
            watching = true;
            // The inner timer has no context object, so it fires even if the dialog is destroyed;
            // `ended` must outlive it.
            QTimer::singleShot(50, options, [&ended, options] {
                options->accept();
                QTimer::singleShot(100, [&ended] { ended = true; });
            });
        });
    });
}

} // namespace e2e
