/*
 * Writes one line to standard error in the locale's 8-bit encoding, then flushes it.
 */
#include "TQStandardError.h"

#include <cstdio>

void gpSayOnStandardError(const QString &acLine)
{
    std::fprintf(stderr, "%s\n", acLine.toLocal8Bit().constData());
    std::fflush(stderr);
}
