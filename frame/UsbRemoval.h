// Closing the USB-memory terminals at shut-down and ejecting their drives.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Whether any device record is a USB-memory terminal with a known mount point.
bool HasUsbMemoryTerminals();

// Closes each USB-memory terminal (link type 5), deletes its local row, and then ejects every
// drive that held one, once per drive. The ejector defaults to EjectUsbDrive. Returns the mount
// points ejected.
QStringList SafelyRemoveUsbMemory(const std::function<int(const QString&)>& eject = {});
