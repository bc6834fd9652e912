#pragma once

#include "LinuxBackend.h"

#include "FileDescriptor.h"

#include <QByteArray>
#include <QString>

// The regular file acPath (relative to the folder aFolderFd, or absolute) opened for reading.
// It is opened without blocking, so that a FIFO or a device never holds the caller up, and
// refused before anything is read when it is not a regular file: a FIFO with a writer would
// hand over whatever was written into it. None when the file is missing, cannot be opened or
// is not a regular file.
FileDescriptor gpOpenRegularFile(int aFolderFd, const QByteArray &acPath);

// A bounded, non-blocking read of a regular file: false when the file is missing, is not a
// regular file (a FIFO or device would block), cannot be read, or holds more than aLimit bytes.
bool gpReadBoundedFile(const QString &acPath, qint64 aLimit, QByteArray &aContent);
