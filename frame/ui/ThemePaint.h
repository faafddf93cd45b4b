// The theme colour of the main window as the themed dialogs ask for it.
#pragma once

#include "core/ui/ThemedDialog.h"

// The paint object of the frame's current theme (lives as long as the program).
const IThemePaintManager* FrameThemePaintManager();
