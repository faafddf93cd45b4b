/*
 * Checks the file, picks the first installed player and runs it as a child process, blocking the
 * calling thread until it ends.
 */
#include "platform/SoundPlayer.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

constexpr int kPlayLimitMs = 60000;

} // namespace

const QStringList& WavePlayers() {
    static const QStringList players{QStringLiteral("pw-play"), QStringLiteral("paplay"), QStringLiteral("aplay")};
    return players;
}

QString FindWavePlayer() {
    for (const QString& name : WavePlayers()) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty()) {
            return found;
        }
    }
    return {};
}

bool PlayWaveFile(const QString& path) {
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile() || !file.isReadable()) {
        return false;
    }
    const QString player = FindWavePlayer();
    if (player.isEmpty()) {
        return false;
    }
    // The file goes as one argument of the player itself: no shell ever sees the name.
    QProcess process;
    // Discarding both streams keeps the player's messages from piling up in QProcess buffers that
    // nobody reads.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(player, {file.absoluteFilePath()});
    if (!process.waitForStarted()) {
        return false;
    }
    if (!process.waitForFinished(kPlayLimitMs)) {
        process.kill();
        // Gives the killed player up to a second to end before the QProcess is destroyed.
        process.waitForFinished(1000);
        return false;
    }
    // A crash can leave a meaningless exit code, so the exit status is tested first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}
