#pragma once

#include <QString>

// Says one line on standard error, in the locale's encoding, at once (flushed): where a failure
// is told when no log output can carry it.
void gpSayOnStandardError(const QString &acLine);
