#include "TQConsoleLogger.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace {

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

// ISO 8859-1: every UTF-16 code unit above it becomes a question mark.
void gpAppendLatin1(QByteArray &aOut, const QString &acText)
{
    const int start = aOut.size();
    aOut.resize(start + acText.size());
    char *out = aOut.data() + start;
    for (const QChar c : acText)
        *out++ = c.unicode() < 0x100 ? char(c.unicode()) : '?';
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
    mLine.resize(0);
    mLine += gpLogLevelConsolePrefix(logitem.mpGetLevel());
    mpAppendTimestamp(logitem.mpGetTimestampMs());
    mLine += '\t';
    gpAppendLatin1(mLine, logitem.mpGetMessage());
    mLine += '\n';
    gpWriteToStandardOutput(mLine);
}

// "yyyy-MM-ddThh:mm:ss:zzz" in local time; nothing for an item without a timestamp.
void TQConsoleLogger::mpAppendTimestamp(qint64 aMs)
{
    if (aMs == TQLoggerItemData::kNoTimestamp)
        return;
    if (mSecond.mpIsNewSecond(aMs)) {
        mSecondText.resize(0);
        gpAppendLocalDateTime(mSecondText, mSecond.mpAt(aMs), TQDateLayout::YearFirst);
        mSecondText += ':';
    }
    mLine += mSecondText;
    gpAppendDigits(mLine, TQLocalSecond::mpMilliseconds(aMs), 3);
}

void TQConsoleLogger::mpSlotFinalize() {}
