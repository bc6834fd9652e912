#include "TQConsoleLogger.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace {

const char *gpConsolePrefix(int aLevel)
{
    switch (aLevel) {
    case TQLogLevelDebug: return "Debug\t";
    case TQLogLevelInfo: return "Info\t";
    case TQLogLevelWarn: return "Warning\t";
    case TQLogLevelError: return "Error\t";
    case TQLogLevelFatal: return "Critical\t";
    default: return "Unknown\t";
    }
}

// Hands the whole line to standard output with one write (more only if the system takes part
// of it). Unbuffered: a thread blocked here on a full pipe leaves nothing behind for the
// process exit to flush.
void gpWriteToStandardOutput(const QByteArray &acBytes)
{
    const char *data = acBytes.constData();
    qint64 left = acBytes.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace

TQConsoleLogger::TQConsoleLogger() : TQLoggerObserver(TQLogLevelError, QStringLiteral("Observer Thread"))
{
}

void TQConsoleLogger::mpSlotInitialize() {}

void TQConsoleLogger::mpSlotLogEvent(const TQLoggerItem &logitem)
{
    if (!gpLogLevelPasses(logitem.mpGetLevel(), mpGetLevel()))
        return;
    const QString line = QLatin1String(gpConsolePrefix(logitem.mpGetLevel()))
                         + logitem.mpGetTimestamp().toString("yyyy-MM-ddThh:mm:ss:zzz") + '\t'
                         + logitem.mpGetMessage();
    gpWriteToStandardOutput(line.toLatin1() + '\n');
}

void TQConsoleLogger::mpSlotFinalize() {}
