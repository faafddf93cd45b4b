// Puts the access controller view (view 7) into the main window and lets the device pane and the
// found-devices dialog open the Quillet Plus network dialog.
#pragma once

void InstallQlacViews();
