// Shared set-up of the access widget tests: a private data folder with the main database and a
// profile file, a scripted prompter, full rights and empty registries.
#pragma once

#include "access/AccessContainer.h"
#include "access/AccessList.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/AdoWrapper.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/common/AccessFolderTest.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class AccessUiTest : public AccessFolderTest {
  protected:
    void SetUp() override {
        AccessFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // The main window's device pane loads the devices of "Client.mdb".
        ASSERT_TRUE(OpenLocalDatabase());
    }
    void TearDown() override {
        AccessFolderTest::TearDown();
        g_LocalDatabase.Release();
    }
    // Where screenshot tests write their pictures; empty when not asked for.
    static QString ScreenshotDir() { return qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR"); }
};
