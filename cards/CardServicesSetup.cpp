/*
 * Reads the desktop reader settings from the profile and turns them into the process-wide default
 * keys and the active backend. InstallCardServices runs both steps at start-up, and a refusal
 * there only prints a line to stderr. Keys are set before the backend is chosen, so a backend that
 * fails to load still leaves the new keys in place.
 */
#include "CardServicesSetup.h"

#include "DeskReaderKeys.h"
#include "DualComm.h"
#include "DualCommBackends.h"
#include "platform/SettingsFile.h"

#include <QSettings>

#include <cstdio>

DeskReaderSettings ReadDeskReaderSettings(QSettings& settings) {
    DeskReaderSettings s;
    settings.beginGroup(QStringLiteral("DeskReader"));
    // Trimming and lower-casing here lets " Simulated" match the exact comparisons in
    // InstallDeskReader.
    s.backend = settings.value(QStringLiteral("Backend"), QStringLiteral("none")).toString().trimmed().toLower();
    s.library = settings.value(QStringLiteral("Library")).toString();
    s.simFolder = settings.value(QStringLiteral("SimFolder")).toString();
    s.madKeyA = settings.value(QStringLiteral("MadKeyA"), QString::fromStdString(SiteKeyToHex(kPublishedMadKeyA))).toString();
    s.transportKey =
        settings.value(QStringLiteral("TransportKey"), QString::fromStdString(SiteKeyToHex(kPublishedTransportKey))).toString();
    settings.endGroup();
    // The environment variable counts only when the profile gives no folder or an empty one.
    if (s.simFolder.isEmpty()) {
        s.simFolder = qEnvironmentVariable("PORTAVIA_DESKCARD_SIM");
    }
    return s;
}

bool InstallDeskReader(const DeskReaderSettings& s, QString* why) {
    const auto fail = [why](const QString& reason) {
        if (why != nullptr) {
            *why = reason;
        }
        // Drops a backend installed by an earlier call too, so a refusal never leaves the previous
        // reader active.
        SetDualCommBackend(nullptr);
        return false;
    };
    DeskReaderDefaultKeys keys;
    const auto mad = SiteKeyFromHex(s.madKeyA.toStdString());
    const auto transport = SiteKeyFromHex(s.transportKey.toStdString());
    // Both keys are parsed before either is installed: one bad key leaves the current pair
    // untouched, even when the backend is "none".
    if (!mad || !transport) {
        return fail(QStringLiteral("a desktop reader key setting is not 12 hexadecimal digits"));
    }
    keys.madKeyA = *mad;
    keys.transportKey = *transport;
    SetDeskReaderDefaultKeys(keys);
    if (s.backend.isEmpty() || s.backend == QLatin1String("none")) {
        SetDualCommBackend(nullptr);
        return true;
    }
    if (s.backend == QLatin1String("simulated")) {
        if (s.simFolder.isEmpty()) {
            return fail(QStringLiteral("no card folder for the simulated desktop reader"));
        }
        SetDualCommBackend(MakeFolderDualComm(s.simFolder.toStdString()));
        return true;
    }
    if (s.backend == QLatin1String("library")) {
        std::string reason;
        auto backend = LoadDualCommLibrary(s.library.toStdString(), &reason);
        // The loader's own reason goes into the text the caller receives.
        if (!backend) {
            return fail(QStringLiteral("reader library not loaded: %1").arg(QString::fromStdString(reason)));
        }
        SetDualCommBackend(std::move(backend));
        return true;
    }
    return fail(QStringLiteral("unknown desktop reader backend \"%1\"").arg(s.backend));
}

void InstallCardServices() {
    const auto settings = OpenSettingsFile();
    QString why;
    if (!InstallDeskReader(ReadDeskReaderSettings(*settings), &why)) {
        std::fprintf(stderr, "desktop card reader: %s\n", why.toUtf8().constData());
    }
}
