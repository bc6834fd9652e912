#pragma once

#include "LinuxBackend.h"

#include <QByteArray>
#include <QString>

// A bounded, non-blocking read of a regular file: false when the file is missing, is not a
// regular file (a FIFO or device would block), cannot be read, or holds more than aLimit bytes.
bool gpReadBoundedFile(const QString &acPath, qint64 aLimit, QByteArray &aContent);
