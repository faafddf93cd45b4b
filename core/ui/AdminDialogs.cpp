#include "core/ui/CoreDialogs.h"

// Placeholder until the dialog is written.
void InstallAdminDialogs() {}
