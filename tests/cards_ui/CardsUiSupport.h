// Shared set-up of the smart-card widget tests: a private data folder with the main database and a
// profile file, a scripted prompter, and pictures of windows for a person to look at.
#pragma once

#include "tests/core/PromptedDbTest.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

class CardsUiTest : public PromptedDbTest {
  protected:
    void SetUp() override {
        SetUpPrompted(QStringLiteral("cards_ui.ini"));
        ASSERT_TRUE(OpenMain());
    }
    // Saves a picture of the window when PORTAVIA_SCREENSHOT_DIR names a folder; false otherwise.
    static bool CardsUiShot(QWidget& window, const QString& name) {
        const QString dir = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            return false;
        }
        QDir().mkpath(dir);
        window.show();
        QApplication::processEvents();
        return window.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
    }
};
