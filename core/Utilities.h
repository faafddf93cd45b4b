// Small shared helpers of the application core.
#pragma once

#include <QString>

// The program's data folder joined with a file name: $PORTAVIA_HOME, else
// ~/.local/share/Portavia/. An empty name gives the folder with its trailing separator.
// The folder is created when it does not exist yet.
QString GetProgramFilePath(const QString& name = QString());
