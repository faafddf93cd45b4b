/*
 * Finds mounted removable drives by joining two kernel sources: the mount table says which device
 * sits at which folder, and sysfs says whether its disk is removable. ListRemovableMounts runs the
 * installed lister if there is one, else passes /proc/self/mountinfo through RemovableMountsOf
 * with RemovableDiskOf as the disk test. Both routes give cleaned paths in path order, and
 * FindRemovableMount compares against those. The lister is the only shared state, guarded by a
 * mutex; nothing is cached between calls.
 */
#include "core/app/RemovableMounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <map>
#include <mutex>

namespace {

// Undoes the octal escapes (\040 and the like) of a mountinfo field.
QString UnescapeMountField(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A first digit of at most 3 keeps the value within a byte; \040 gives 0*64 + 4*8 + 0 =
        // 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3' &&
            field[i + 2] >= '0' && field[i + 2] <= '7' && field[i + 3] >= '0' && field[i + 3] <= '7') {
            out.append(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                         (field[i + 3] - '0')));
            i += 3;
        } else {
            out.append(field[i]);
        }
    }
    return QString::fromUtf8(out);
}

QString ReadSysText(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return QString();
    }
    // Trimming drops the newline sysfs appends, so a flag compares equal to plain "1".
    return QString::fromLatin1(f.read(64)).trimmed();
}

std::mutex g_listerLock;
std::function<std::vector<CRemovableMount>()> g_lister;

} // namespace

std::vector<std::pair<QString, QString>> ParseMountInfo(const QByteArray& mountinfo) {
    std::vector<std::pair<QString, QString>> mounts;
    for (const QByteArray& line : mountinfo.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        const qsizetype dash = parts.indexOf(QByteArray("-"));
        // Optional fields vary in number, so the source is found from the dash: in "36 35 8:17 /
        // /media/a rw - vfat /dev/sdb1 rw" the dash is 6 and the source 8.
        if (parts.size() < 5 || dash < 6 || dash + 2 >= parts.size()) {
            continue;
        }
        mounts.emplace_back(QDir::cleanPath(UnescapeMountField(parts[4])),
                            UnescapeMountField(parts[dash + 2]));
    }
    return mounts;
}

QString RemovableDiskOf(const QString& partition) {
    if (!partition.startsWith(QStringLiteral("/dev/"))) {
        return QString();
    }
    // Resolves symbolic links to the kernel's device name; a missing node gives an empty name and
    // so no disk.
    const QString device = QFileInfo(partition).canonicalFilePath();
    const QString name = QFileInfo(device).fileName();
    if (name.isEmpty()) {
        return QString();
    }
    QString sysPath = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sysPath.isEmpty()) {
        return QString();
    }
    // Only a partition's sysfs folder has this file; its parent is the disk, as in block/sdb/sdb1.
    if (QFileInfo::exists(sysPath + QStringLiteral("/partition"))) {
        sysPath = QFileInfo(sysPath).path();
    }
    // The path test catches USB hard disks, whose removable flag is usually 0.
    const bool removable = ReadSysText(sysPath + QStringLiteral("/removable")) == QStringLiteral("1") ||
                           sysPath.contains(QStringLiteral("/usb"));
    return removable ? QStringLiteral("/dev/") + QFileInfo(sysPath).fileName() : QString();
}

std::vector<CRemovableMount>
RemovableMountsOf(const QByteArray& mountinfo,
                  const std::function<QString(const QString& partition)>& removableDiskOf) {
    std::map<QString, QString> sourceByMount; // a later mount at the same folder hides the earlier one
    for (const auto& [mountPoint, source] : ParseMountInfo(mountinfo)) {
        sourceByMount[mountPoint] = source;
    }
    std::vector<CRemovableMount> removable;
    for (const auto& [mountPoint, source] : sourceByMount) {
        // Filtered only after the map is built, so a tmpfs mounted over a drive still hides it.
        if (!source.startsWith(QStringLiteral("/dev/"))) {
            continue;
        }
        const QString disk = removableDiskOf(source);
        if (!disk.isEmpty()) {
            const QString device = QFileInfo(source).canonicalFilePath();
            removable.push_back(CRemovableMount{mountPoint, device.isEmpty() ? source : device, disk});
        }
    }
    return removable; // the map kept them in path order
}

std::vector<CRemovableMount> ListRemovableMounts() {
    std::function<std::vector<CRemovableMount>()> lister;
    {
        // The lister is copied and then called unlocked, so it may itself call
        // SetRemovableMountLister without deadlock.
        std::lock_guard<std::mutex> guard(g_listerLock);
        lister = g_lister;
    }
    if (lister) {
        std::vector<CRemovableMount> mounts = lister();
        for (CRemovableMount& mount : mounts) {
            mount.strMountPoint = QDir::cleanPath(mount.strMountPoint);
        }
        std::sort(mounts.begin(), mounts.end(), [](const CRemovableMount& a, const CRemovableMount& b) {
            return a.strMountPoint < b.strMountPoint;
        });
        return mounts;
    }
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return RemovableMountsOf(file.readAll(), RemovableDiskOf);
}

void SetRemovableMountLister(std::function<std::vector<CRemovableMount>()> lister) {
    std::lock_guard<std::mutex> guard(g_listerLock);
    g_lister = std::move(lister);
}

bool FindRemovableMount(const QString& mountPoint, CRemovableMount* found) {
    if (mountPoint.isEmpty() || !QDir::isAbsolutePath(mountPoint)) {
        return false;
    }
    // Makes "/media/a/" match the listed "/media/a".
    const QString wanted = QDir::cleanPath(mountPoint);
    for (const CRemovableMount& mount : ListRemovableMounts()) {
        if (mount.strMountPoint == wanted) {
            if (found != nullptr) {
                *found = mount;
            }
            return true;
        }
    }
    return false;
}
