// The seam through which code anywhere in the program reaches the main window's status, progress and
// splash pop-ups. The main window registers itself; tests register a recorder.
#pragma once

#include <QString>

class IMainFrameSink {
  public:
    virtual ~IMainFrameSink() = default;
    virtual void ShowStatusMessageById(int stringId, int milliseconds) = 0;
    virtual void ShowStatusMessage(const QString& text, int milliseconds) = 0;
    virtual void ShowProgressById(int stringId, int percentage) = 0;
    virtual void ShowProgress(const QString& text, int percentage) = 0;
    virtual void HidePopups() = 0;
    virtual void HideSplash(int milliseconds) = 0;
};

// Registers the main window (null when it goes away). The caller keeps ownership.
void SetMainFrameSink(IMainFrameSink* sink);
// The registered main window, null before it exists.
IMainFrameSink* GetMainFrameSink();
