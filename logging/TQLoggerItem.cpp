/*
 * Converts log levels between their numbers and their names for command lines, log files and the
 * console, and builds the shared log items. A level is stored as its number, and the name table is
 * indexed by level plus one. An item keeps its time as milliseconds since the epoch, with
 * kNoTimestamp standing for no time.
 */
#include "TQLoggerItem.h"

#include <array>

namespace {
// Index i holds level i - 1, so Status (-1) sits at 0 and Fatal (5) at 6; the order must follow
// the enum.
const std::array<const char *, 7> kLevelNames = {"status", "debug", "diag", "info",
                                                 "warn",   "error", "fatal"};
}

int gpLogLevelFromString(const QString &acName)
{
    // Lowering the name first makes "WARN" match "warn", giving index 4 and so level 3.
    const QString lower = acName.toLower();
    for (int i = 0; i < int(kLevelNames.size()); ++i) {
        if (lower == QLatin1String(kLevelNames[i]))
            return i - 1;
    }
    return TQLogLevelError;
}

QString gpLogLevelToString(int aLevel)
{
    // Out-of-range numbers fall back to error, which keeps the index within 0..6; for example, 9
    // gives "error".
    if (aLevel < TQLogLevelStatus || aLevel > TQLogLevelFatal)
        aLevel = TQLogLevelError;
    return QString::fromLatin1(kLevelNames[aLevel + 1]);
}

const char *gpLogLevelFileName(int aLevel)
{
    switch (aLevel) {
    case TQLogLevelStatus: return "Status";
    case TQLogLevelDebug: return "Debug";
    case TQLogLevelDiag: return "Diag";
    case TQLogLevelInfo: return "Info";
    case TQLogLevelWarn: return "Warn";
    case TQLogLevelError: return "Error";
    case TQLogLevelFatal: return "Fatal";
    default: return "Unknown";
    }
}

const char *gpLogLevelConsolePrefix(int aLevel)
{
    // Status and Diag have no console word of their own, so they get "Unknown\t".
    switch (aLevel) {
    case TQLogLevelDebug: return "Debug\t";
    case TQLogLevelInfo: return "Info\t";
    case TQLogLevelWarn: return "Warning\t";
    case TQLogLevelError: return "Error\t";
    case TQLogLevelFatal: return "Critical\t";
    default: return "Unknown\t";
    }
}

TQLoggerItem::TQLoggerItem() : d(new TQLoggerItemData) {}

// An invalid QDateTime is stored as kNoTimestamp, which mpGetTimestamp turns back into an invalid
// QDateTime.
TQLoggerItem::TQLoggerItem(const QString &message, const QDateTime &timestamp, int level,
                           qint64 threadId, const QString &threadName, qint64 classId)
    : TQLoggerItem(message,
                   timestamp.isValid() ? timestamp.toMSecsSinceEpoch() : TQLoggerItemData::kNoTimestamp,
                   level, threadId, threadName, classId)
{
}

TQLoggerItem::TQLoggerItem(const QString &message, qint64 timestampMs, int level, qint64 threadId,
                           const QString &threadName, qint64 classId)
    : d(new TQLoggerItemData)
{
    d->threadId = threadId;
    d->classId = classId;
    d->level = level;
    d->message = message;
    d->timestamp = timestampMs;
    d->threadName = threadName;
}

QDateTime TQLoggerItem::mpGetTimestamp() const
{
    if (d->timestamp == TQLoggerItemData::kNoTimestamp)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(d->timestamp, Qt::LocalTime);
}
