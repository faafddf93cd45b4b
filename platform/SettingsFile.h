// Where the program's profile (its settings) lives: an INI file, by default in the user's
// configuration folder under organisation "Venmark", application "Portavia". Tests point it at a
// file of their own.
#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The path of the profile file.
QString SettingsFilePath();
// Sets the path of the profile file; an empty text restores the default.
void SetSettingsFilePath(const QString& path);
// Opens the profile file (INI format).
std::unique_ptr<QSettings> OpenSettingsFile();
