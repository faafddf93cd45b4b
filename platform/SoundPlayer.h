// Plays a wave file on this PC through the first command-line player found on PATH (pw-play,
// paplay, aplay). The call waits until the sound ends, at most a minute.
#pragma once

#include <QString>
#include <QStringList>

// The players tried, in order.
const QStringList& WavePlayers();
// The full path of the first player on PATH (empty when none is installed).
QString FindWavePlayer();
// Plays the file and waits for the end: false when the file is missing, no player is installed,
// the player fails or the sound runs past 60 s (the player is then stopped).
bool PlayWaveFile(const QString& path);
