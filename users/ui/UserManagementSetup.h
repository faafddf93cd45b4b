// Connects the user management to the rest of the program: the main window's start-up loads and
// menu commands, the template-encryption services with their key dialog, the code list dialog, the
// photo folder and the store's photo and custom-field steps. The program calls it once before the
// main window is created.
#pragma once

void InstallUserManagement();
