// The program's wiring: the views, hooks and services of the desktop program, installed in one
// place that the program and its end-to-end tests both call.
#pragma once

// Loads Qt's Korean translation (the standard buttons) and installs every subsystem's views, menus,
// hooks and services into the main window's registries.
// Called once, after the prompter is set and before the application object's start-up.
void InstallProgram();
