// The removable drives of the PC: where each is mounted and which block devices it is. One listing
// serves every user (the USB-memory scan, the check that a virtual terminal's drive is still there,
// the drive ejection), so they always agree; tests install a listing of plain folders.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

struct CRemovableMount {
    QString strMountPoint; // cleaned absolute path
    QString strPartition;  // block device mounted there, e.g. /dev/sdb1 (empty in injected listings)
    QString strDisk;       // the whole disk, e.g. /dev/sdb
};

// Mount points and their sources from text in the format of /proc/self/mountinfo, in the file's
// order, with the octal escapes undone.
std::vector<std::pair<QString, QString>> ParseMountInfo(const QByteArray& mountinfo);

// The removable drives among the mounts, by mount point in path order. A mount hidden by a later one
// at the same folder does not count. Tests can inject the disk test; the default reads /sys/block.
std::vector<CRemovableMount>
RemovableMountsOf(const QByteArray& mountinfo,
                  const std::function<QString(const QString& partition)>& removableDiskOf);

// The whole disk of a partition when that disk is removable (its "removable" flag is set or it hangs
// on a USB bus), else an empty text.
QString RemovableDiskOf(const QString& partition);

// The listing in use: the installed one, else the system's (from /proc/self/mountinfo).
std::vector<CRemovableMount> ListRemovableMounts();
// Installs a listing; an empty function restores the system's.
void SetRemovableMountLister(std::function<std::vector<CRemovableMount>()> lister);

// Whether a listed drive is mounted at the folder; found gets its entry.
bool FindRemovableMount(const QString& mountPoint, CRemovableMount* found = nullptr);
