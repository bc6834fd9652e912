#pragma once

#include <QByteArray>
#include <QString>

// The folder below which the Linux platform reads the system (sysfs, proc): "/" unless the
// environment variable DRAVENLOOP_LAUNCHER_SYSTEM_ROOT names another (tests, trying the
// launcher without hardware). Never empty; read afresh on every call.
QString gpSystemRoot();

// A bounded, non-blocking read of a regular file: false when the file is missing, is not a
// regular file (a FIFO or device would block), cannot be read, or holds more than aLimit bytes.
bool gpReadBoundedFile(const QString &acPath, qint64 aLimit, QByteArray &aContent);

// One sysfs attribute as text: the file's bytes without one trailing newline. False, besides
// the cases above, for files over 4096 bytes and for anything but printable ASCII.
bool gpReadSysfsAttribute(const QString &acPath, QString &aText);
