/*
 * Loads Qt's Korean catalogue and installs it in the application object, which has to exist by
 * then.
 */
#include "core/ui/QtTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallQtKoreanTranslation(const QString& folder) {
    static QTranslator* installed = nullptr;
    if (installed != nullptr) {
        return true;
    }
    const QString path = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    auto translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ko"), path) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    // Remembered only on success, so after a failure a later call tries again.
    installed = translator;
    return true;
}
