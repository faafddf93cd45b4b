// Shared set-up of the access-rule tests: a private data folder with the program's main database,
// a scripted prompter that fails the test on an unexpected question, a recorder of the status pop-up,
// full rights, and a grid stand-in that records what the lists tell it.
#pragma once

#include "access/AccessContainer.h"
#include "access/AccessList.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "platform/MainFrameSink.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "tests/common/AccessFolderTest.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class RecordingGridHost : public IAccessGridHost {
  public:
    void RowsChanged() override { ++rebuilds; }
    std::vector<int> SelectedRows() const override { return selected; }
    int TopRow() const override { return top; }
    void SetTopRow(int row) override { top = row; }
    void HideTip() override { ++tipsHidden; }

    std::vector<int> selected;
    int rebuilds = 0;
    int top = 0;
    int tipsHidden = 0;
};

// Records the status text the access views write.
struct StatusTextRecorder {
    QString text;
    int writes = 0;
};

class AccessDbTest : public AccessFolderTest {
  protected:
    void SetUp() override {
        AccessFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        CAccessFrameHooks& hooks = AccessFrameHooks();
        hooks.currentView = [this] { return m_currentView; };
        hooks.setStatusText = [this](const QString& text) {
            m_statusText.text = text;
            ++m_statusText.writes;
        };
    }

    StatusTextRecorder m_statusText;
    int m_currentView = 4;
};

// Installs an edit-dialog runner for a record kind for the lifetime of a scope.
template <class Record> class ScopedEditDialog {
  public:
    explicit ScopedEditDialog(std::function<bool(Record&)> runner) {
        AccessEditDialog<Record>() = std::move(runner);
    }
    ~ScopedEditDialog() { AccessEditDialog<Record>() = nullptr; }
};
