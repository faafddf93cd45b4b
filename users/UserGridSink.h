// What the user list's operations ask of the user grid: its rows, its top row, the status-bar text
// and the wait cursor. The user grid implements it; tests record the calls.
#pragma once

#include <QString>

class CUserData;

class IUserGridSink {
  public:
    virtual ~IUserGridSink() = default;
    // Removes every grid row (the records themselves are deleted by the caller).
    virtual void ClearUsers() = 0;
    virtual void AddUserRow(CUserData* user) = 0;
    virtual void RefreshUserRow(CUserData* user) = 0;
    virtual void RefreshAllRows() = 0;
    virtual void RemoveUserRow(CUserData* user) = 0;
    // Re-populates the grid from its rows.
    virtual void Repopulate() = 0;
    virtual void UpdateCustomColumns() = 0;
    virtual int GetTopRow() = 0;
    virtual void SetTopRow(int row) = 0;
    // Whether the main window shows the user view (view index 1).
    virtual bool IsUserViewShown() = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetWaitCursor(bool on) = 0;
};
