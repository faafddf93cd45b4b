/*
 * Works out the profile path afresh on each call, from a mutex-guarded override or else from the
 * platform's configuration folder.
 */
#include "platform/SettingsFile.h"

#include <QDir>
#include <QStandardPaths>
#include <mutex>

namespace {
std::mutex g_pathLock;
QString g_path;
} // namespace

QString SettingsFilePath() {
    {
        std::lock_guard<std::mutex> guard(g_pathLock);
        if (!g_path.isEmpty()) {
            return g_path;
        }
    }
    // With no override, a configuration folder of /home/u/.config gives
    // /home/u/.config/Venmark/Portavia.ini.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty()) {
        base = QDir::homePath() + QStringLiteral("/.config");
    }
    return base + QStringLiteral("/Venmark/Portavia.ini");
}

void SetSettingsFilePath(const QString& path) {
    std::lock_guard<std::mutex> guard(g_pathLock);
    g_path = path;
}

std::unique_ptr<QSettings> OpenSettingsFile() {
    return std::make_unique<QSettings>(SettingsFilePath(), QSettings::IniFormat);
}
