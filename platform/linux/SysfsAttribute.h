#pragma once

#include "LinuxBackend.h"

#include <QString>

// One sysfs attribute as text: the file's bytes without one trailing newline. False for what
// gpReadBoundedFile refuses, for files over 4096 bytes and for anything but printable ASCII.
// Only the tests call it: the device platform (LinuxSysfs.cpp) reads attributes by the same
// rules relative to an open sysfs folder, where an empty file counts as unreadable too.
bool gpReadSysfsAttribute(const QString &acPath, QString &aText);
