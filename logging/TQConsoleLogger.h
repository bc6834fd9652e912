#pragma once

#include "TQLoggerObserver.h"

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
};
