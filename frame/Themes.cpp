/*
 * Serves colours from a fixed table by theme index and remembers the current theme, from which the
 * dialog background is taken.
 */
#include "frame/Themes.h"

namespace {

// Classic grey, blue, silver-blue (the start theme) and olive.
const ThemePalette kPalettes[kThemeCount] = {
    {0xECE9D8, 0x000000, 0x808080, 0xFFFFFF, 0xF4F3EE, 0xE3E0D0, 0xFFD28C, 0xACA899},
    {0xC4DAFA, 0x000000, 0x3E6AAA, 0xFFFFFF, 0xD6E5F9, 0xB9D1F5, 0xFFD28C, 0x6A8CCB},
    {0xDCE6F4, 0x15428B, 0x5A7EB8, 0xFFFFFF, 0xEEF3FA, 0xD3DEEF, 0xFFE199, 0x8DA6CE},
    {0xE7EAD0, 0x2C3A10, 0x748A4E, 0xFFFFFF, 0xF2F4E5, 0xDCE1BF, 0xFFD28C, 0xA4AF7A},
};

int g_theme = kStartTheme;

} // namespace

const ThemePalette& ThemeColours(int index) {
    // An index out of range gets the start theme, not the nearest one: 7 yields palette 2.
    if (index < 0 || index >= kThemeCount) {
        index = kStartTheme;
    }
    return kPalettes[index];
}

int ShortcutBarTheme(int frameTheme) {
    return frameTheme == 3 ? 0 : frameTheme;
}

int CurrentTheme() {
    return g_theme;
}

void SetCurrentTheme(int index) {
    // A bad index is ignored, so g_theme keeps its last valid value.
    if (index >= 0 && index < kThemeCount) {
        g_theme = index;
    }
}

uint32_t ThemeDialogBackground() {
    return ThemeColours(g_theme).paneBack;
}
