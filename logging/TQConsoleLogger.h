#pragma once

#include "TQLocalTime.h"
#include "TQLoggerObserver.h"

#include <QByteArray>

// The log sink that writes one line per item to standard output: a level prefix, the local
// time of the item and its message, as ISO 8859-1 bytes.
class TQConsoleLogger : public TQLoggerObserver
{
public:
    TQConsoleLogger();

protected:
    void mpSlotInitialize() override;
    void mpSlotLogEvent(const TQLoggerItem &logitem) override;
    void mpSlotFinalize() override;

private:
    void mpAppendTimestamp(qint64 aMs);

    // Formatting: the line buffer, which keeps its room, and the local time of the last second.
    QByteArray mLine;
    TQLocalSecond mSecond;
    QByteArray mSecondText;
};
