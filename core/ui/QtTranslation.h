// Qt's own Korean translation: the standard buttons of message boxes and dialogs (OK, Cancel, Yes,
// No, Retry, Ignore, Abort) and the texts of Qt's own dialogs read in Korean like the rest of the
// program.
#pragma once

#include <QString>

// Installs qtbase_ko from Qt's translations folder (or the folder given) into the application;
// once per run, later calls do nothing. False when the file is not there or does not load (the
// buttons then stay in English).
bool InstallQtKoreanTranslation(const QString& folder = QString());
