#include "platform/SoundPlayer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// PATH set to a folder of the test's own for the lifetime of a scope.
class ScopedPath {
  public:
    explicit ScopedPath(const QString& folder) : m_old(qgetenv("PATH")) { qputenv("PATH", QFile::encodeName(folder)); }
    ~ScopedPath() { qputenv("PATH", m_old); }

  private:
    QByteArray m_old;
};

// A stand-in player: a script that writes its arguments, one per line, into <name>.args and exits
// with the given code.
void WritePlayer(const QDir& folder, const QString& name, int exitCode) {
    QFile script(folder.filePath(name));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"%1.args\"\nexit %2\n")
                     .arg(folder.filePath(name))
                     .arg(exitCode)
                     .toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString Written(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(SoundPlayerTest, MissingPlayerOrFileGivesFalse) {
    QTemporaryDir bin, data;
    ASSERT_TRUE(bin.isValid() && data.isValid());
    const QString wave = QDir(data.path()).filePath(QStringLiteral("ok.wav"));
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();

    ScopedPath path(bin.path());
    EXPECT_TRUE(FindWavePlayer().isEmpty());
    EXPECT_FALSE(PlayWaveFile(wave)); // no player installed

    WritePlayer(QDir(bin.path()), QStringLiteral("aplay"), 0);
    EXPECT_FALSE(PlayWaveFile(QDir(data.path()).filePath(QStringLiteral("missing.wav"))));
    EXPECT_FALSE(PlayWaveFile(QString()));
    EXPECT_FALSE(PlayWaveFile(data.path())); // a folder is no sound
    EXPECT_FALSE(QFile::exists(QDir(bin.path()).filePath(QStringLiteral("aplay.args"))));
}

TEST(SoundPlayerTest, FirstPlayerOnPathGetsTheFileAsOneArgument) {
    QTemporaryDir bin, data;
    ASSERT_TRUE(bin.isValid() && data.isValid());
    // A name a shell would split and expand: it must reach the player as it stands.
    const QString wave = QDir(data.path()).filePath(QStringLiteral("a b;$(echo x) 소리.wav"));
    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.close();

    const QDir dir(bin.path());
    WritePlayer(dir, QStringLiteral("aplay"), 0);
    WritePlayer(dir, QStringLiteral("paplay"), 0);
    ScopedPath path(bin.path());
    EXPECT_EQ(FindWavePlayer(), dir.filePath(QStringLiteral("paplay")));
    EXPECT_TRUE(PlayWaveFile(wave));
    EXPECT_EQ(Written(dir.filePath(QStringLiteral("paplay.args"))), wave + '\n');
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("aplay.args"))));

    // A player that fails gives false.
    WritePlayer(dir, QStringLiteral("pw-play"), 3);
    EXPECT_FALSE(PlayWaveFile(wave));
    EXPECT_EQ(Written(dir.filePath(QStringLiteral("pw-play.args"))), wave + '\n');
}
