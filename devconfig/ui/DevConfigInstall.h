// Puts the terminal configuration views into the main window: view 8 and its pages, and the dialogs
// the form layer runs.
#pragma once

void InstallDevConfigViews();
