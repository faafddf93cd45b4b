// Records what the program shows in the main window's status pop-up, for tests.
#pragma once

#include "platform/MainFrameSink.h"

#include <utility>
#include <vector>

class StatusRecorder : public IMainFrameSink {
  public:
    void ShowStatusMessageById(int stringId, int milliseconds) override {
        shown.emplace_back(stringId, milliseconds);
        ids.push_back(stringId);
        lastMilliseconds = milliseconds;
    }
    void ShowStatusMessage(const QString& text, int) override { texts.push_back(text); }
    void ShowProgressById(int, int) override {}
    void ShowProgress(const QString&, int) override {}
    void HidePopups() override {}
    void HideSplash(int) override {}

    std::vector<std::pair<int, int>> shown; // string id, milliseconds
    std::vector<int> ids;                   // string ids alone
    std::vector<QString> texts;             // status texts given as text
    int lastMilliseconds = 0;
};
