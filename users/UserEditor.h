// The user property sheet as the user list's operations see it: it is given a record, the two
// pending card words of its fingerprint page are cleared, it runs modally. Tests script it.
#pragma once

class CUserData;

class IUserEditor {
  public:
    virtual ~IUserEditor() = default;
    // Hands the record to the sheet (the sheet edits it in place).
    virtual void SetUser(CUserData* user) = 0;
    // Clears the fingerprint page's pending card words.
    virtual void ClearPendingCardWords() = 0;
    // Hands the custom-field settings to the sheet (an opaque pointer to the caller's copy).
    virtual void SetCustomFieldSettings(const void* settings) = 0;
    // Runs the sheet; true on OK.
    virtual bool Run() = 0;
    // The time-and-attendance page's "applied to all users" flag after the run.
    virtual bool AppliedToAll() const = 0;
};
