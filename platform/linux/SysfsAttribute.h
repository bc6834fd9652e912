#pragma once

#include "LinuxBackend.h"

#include <QByteArray>
#include <QString>

// One sysfs attribute as text: the file acPath, relative to the open folder aFolderFd, in one
// read, without its trailing newline. False when it is missing, not a regular file (a folder,
// a FIFO, a device: see gpOpenRegularFile, it is then never read), unreadable, empty (a sysfs
// attribute holds at least its newline), longer than 4096 bytes, or not printable ASCII; aText
// is then left as it was. apIsFile, when given, tells whether there is a regular file by that
// name at all, whatever it holds.
bool gpReadSysfsAttribute(int aFolderFd, const QByteArray &acPath, QString &aText,
                          bool *apIsFile = nullptr);
