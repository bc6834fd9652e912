#pragma once

#include "TQLoggerModel.h"
#include "TQLoggerObserver.h"

#include <QStringList>

// Records every item of the default logging model, synchronously in the logging thread when
// that is the recorder's thread. Attach with LogRecorder::mpAttach(); detach (and delete)
// with mpDetach().
class LogRecorder : public TQLoggerObserver
{
    Q_OBJECT

public:
    LogRecorder() : TQLoggerObserver(TQLogLevelStatus, QStringLiteral("recorder")) {}

    static LogRecorder *mpAttach()
    {
        auto *recorder = new LogRecorder;
        TQLoggerModel::mpGetInstance(QString())->mpAddObserver(recorder, false);
        return recorder;
    }
    void mpDetach() { TQLoggerModel::mpGetInstance(QString())->mpRemoveObserver(this); }

    QList<TQLoggerItem> items;

    QStringList mpMessages(int aLevel) const
    {
        QStringList result;
        for (const TQLoggerItem &item : items)
            if (item.mpGetLevel() == aLevel)
                result << item.mpGetMessage();
        return result;
    }
    QStringList mpMessages() const
    {
        QStringList result;
        for (const TQLoggerItem &item : items)
            result << item.mpGetMessage();
        return result;
    }

protected slots:
    void mpSlotInitialize() override {}
    void mpSlotLogEvent(const TQLoggerItem &logitem) override { items << logitem; }
    void mpSlotFinalize() override {}
};
