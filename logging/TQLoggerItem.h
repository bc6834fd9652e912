#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

#include <limits>

// Log levels. Levels travel as plain ints; these are the named ones.
enum TQLogLevel : int {
    TQLogLevelStatus = -1,
    TQLogLevelDebug = 0,
    TQLogLevelDiag = 1,
    TQLogLevelInfo = 2,
    TQLogLevelWarn = 3,
    TQLogLevelError = 4,
    TQLogLevelFatal = 5
};

// The names of the levels, all in one place: the lower-case names that the command lines use,
// and the words that the log file and the console write for them.
// Level name ("debug", "Debug", "DEBUG", ...) to number; any other word gives 4 (error).
int gpLogLevelFromString(const QString &acName);
// Level number to its lower-case name; any other number gives "error".
QString gpLogLevelToString(int aLevel);
// The word that opens a log-file line: "Status", "Debug", ... "Fatal", else "Unknown".
const char *gpLogLevelFileName(int aLevel);
// The prefix of a console line, tab included: "Debug\t", "Info\t", "Warning\t", "Error\t",
// "Critical\t", else (Status and Diag too) "Unknown\t".
const char *gpLogLevelConsolePrefix(int aLevel);
// The threshold rule shared by the model and every sink: Status always passes.
inline bool gpLogLevelPasses(int aLevel, int aThreshold)
{
    return aLevel == TQLogLevelStatus || aLevel >= aThreshold;
}

class TQLoggerItemData : public QSharedData
{
public:
    qint64 threadId = 0;
    qint64 classId = 0;
    int level = TQLogLevelStatus;
    QString message;
    // The instant of acceptance in milliseconds since the epoch; kNoTimestamp for none. Local
    // time is worked out only where it is shown.
    qint64 timestamp = kNoTimestamp;
    QString threadName;

    static constexpr qint64 kNoTimestamp = std::numeric_limits<qint64>::min();
};

// One log record: an immutable, implicitly shared value.
class TQLoggerItem
{
public:
    TQLoggerItem();
    TQLoggerItem(const QString &message, const QDateTime &timestamp, int level, qint64 threadId,
                 const QString &threadName, qint64 classId);
    // The same with the timestamp in milliseconds since the epoch, as the model takes it.
    TQLoggerItem(const QString &message, qint64 timestampMs, int level, qint64 threadId,
                 const QString &threadName, qint64 classId);

    QString mpGetMessage() const { return d->message; }
    // The local date and time of acceptance; invalid for a default item.
    QDateTime mpGetTimestamp() const;
    // The same instant in milliseconds since the epoch; TQLoggerItemData::kNoTimestamp for none.
    qint64 mpGetTimestampMs() const { return d->timestamp; }
    int mpGetLevel() const { return d->level; }
    qint64 mpGetThreadId() const { return d->threadId; }
    QString mpGetThreadName() const { return d->threadName; }
    qint64 mpGetClassId() const { return d->classId; }

private:
    QSharedDataPointer<TQLoggerItemData> d;
};

Q_DECLARE_METATYPE(TQLoggerItem)
