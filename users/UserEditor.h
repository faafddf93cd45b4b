// The user property sheet as the user list's operations see it: it is given a record, the two
// pending card words of its fingerprint page are cleared, it runs modally. Tests script it.
#pragma once

#include <functional>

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
    // The store that OK runs once the pages wrote the record: the sheet closes only when it succeeds,
    // and otherwise stays open with what was typed (the store tells why it failed). Without one, OK
    // closes the sheet and the caller stores. Cleared by the caller after the run.
    virtual void SetStore(std::function<bool()> store) { (void)store; }
    // Runs the sheet; true on OK.
    virtual bool Run() = 0;
    // The time-and-attendance page's "applied to all users" flag after the run.
    virtual bool AppliedToAll() const = 0;
};
