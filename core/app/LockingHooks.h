// Stand-ins the options dialog needs from later parts of the program:
// - the device locking (expected owner: the device locking work): the lock-password dialog (dialog 269);
// - the main window (expected owner: the main window, CMainFrame): the index of the view it shows.
// Empty functions mean "not there yet": the locking controls stay disabled.
#pragma once

#include <functional>

struct CLockingHooks {
    // Runs the lock-password dialog modally.
    std::function<int()> LockPasswordDialog;
    // The main window's current view index (5 = live monitoring); -1 without a main window.
    std::function<int()> CurrentViewIndex;

    bool Available() const { return static_cast<bool>(LockPasswordDialog); }
};

CLockingHooks& LockingHooks();
