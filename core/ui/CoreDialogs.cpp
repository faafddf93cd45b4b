/*
 * Runs the installers of all dialog families one after another.
 */
#include "core/ui/CoreDialogs.h"

void InstallCoreDialogs() {
    InstallAdminDialogs();
    InstallOptionsDialog();
    InstallAboutDialog();
    InstallStepWindows();
}
