#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QSharedData>
#include <QSharedDataPointer>
#include <QString>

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

// Level name ("debug", "Debug", "DEBUG", ...) to number; any other word gives 4 (error).
int gpLogLevelFromString(const QString &acName);
// Level number to its lower-case name; any other number gives "error".
QString gpLogLevelToString(int aLevel);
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
    QDateTime timestamp;
    QString threadName;
};

// One log record: an immutable, implicitly shared value.
class TQLoggerItem
{
public:
    TQLoggerItem();
    TQLoggerItem(const QString &message, const QDateTime &timestamp, int level, qint64 threadId,
                 const QString &threadName, qint64 classId);

    QString mpGetMessage() const { return d->message; }
    QDateTime mpGetTimestamp() const { return d->timestamp; }
    int mpGetLevel() const { return d->level; }
    qint64 mpGetThreadId() const { return d->threadId; }
    QString mpGetThreadName() const { return d->threadName; }
    qint64 mpGetClassId() const { return d->classId; }

private:
    QSharedDataPointer<TQLoggerItemData> d;
};

Q_DECLARE_METATYPE(TQLoggerItem)
