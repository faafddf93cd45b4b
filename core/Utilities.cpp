#include "core/Utilities.h"

#include <QDir>

QString GetProgramFilePath(const QString& name) {
    QString folder = qEnvironmentVariable("PORTAVIA_HOME");
    if (folder.isEmpty()) {
        folder = QDir::homePath() + QStringLiteral("/.local/share/Portavia");
    }
    QDir().mkpath(folder);
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder + name;
}
