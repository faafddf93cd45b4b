// Installs the real dialogs of the application core into AppDialogs() (core/app/AppDialogs.h).
#pragma once

void InstallCoreDialogs();

// One installer per dialog family; CoreDialogs.cpp calls them all.
void InstallAdminDialogs();  // login, registration, accounts (AdminDialogs.cpp)
void InstallOptionsDialog(); // options (OptionsDlg.cpp)
void InstallAboutDialog();   // about box (AboutDlg.cpp)
// The windows that a device step refuses input to, and which a box opened meanwhile is not
// (StepWindows() of core/app/DeviceStep.h; StepWindows.cpp).
void InstallStepWindows();
