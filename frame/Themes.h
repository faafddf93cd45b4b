// The four colour themes of the main window (index 0 to 3; the frame starts with 2). Colours are
// 0xRRGGBB.
#pragma once

#include <cstdint>

struct ThemePalette {
    uint32_t window;       // frame, bars and menu background
    uint32_t text;         // text on the window colour
    uint32_t captionBack;  // caption bar background
    uint32_t captionText;  // caption bar text
    uint32_t paneBack;     // task panels and themed dialogs
    uint32_t itemBack;     // shortcut-bar item buttons
    uint32_t itemSelected; // the selected shortcut-bar item
    uint32_t border;       // lines between bar parts
};

constexpr int kThemeCount = 4;
constexpr int kStartTheme = 2;

// The palette of a theme index (limited to 0 to 3).
const ThemePalette& ThemeColours(int index);
// The shortcut bar's theme for a frame theme: the same, but 0 for theme 3.
int ShortcutBarTheme(int frameTheme);

// The theme the frame shows now, and the background colour themed dialogs paint with it.
int CurrentTheme();
void SetCurrentTheme(int index);
uint32_t ThemeDialogBackground();
