// Start-up of the smart-card services: the desktop reader's backend and its published keys from the
// profile, section [DeskReader]:
//   Backend       none (the default: the desktop reader is never ready), simulated, or library
//   Library       absolute path of a reader library an installer supplies (none by default)
//   SimFolder     the simulated reader's card folder (default: $PORTAVIA_DESKCARD_SIM)
//   MadKeyA       the MIFARE application-directory key A, 12 hexadecimal digits (A0A1A2A3A4A5)
//   TransportKey  the factory transport key of blank cards (FFFFFFFFFFFF)
#pragma once

#include <QString>

class QSettings;

struct DeskReaderSettings {
    QString backend;
    QString library;
    QString simFolder;
    QString madKeyA;
    QString transportKey;
};

DeskReaderSettings ReadDeskReaderSettings(QSettings& settings);
// Installs the keys and the backend; false (and why) when the chosen backend is not available, in
// which case the desktop reader has none.
bool InstallDeskReader(const DeskReaderSettings& settings, QString* why = nullptr);
// Reads the profile and installs the desktop reader (a refusal is reported on stderr).
void InstallCardServices();
