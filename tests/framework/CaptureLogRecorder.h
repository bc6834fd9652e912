#pragma once

#include "TQLoggerModel.h"
#include "TQLoggerObserver.h"

#include <QStringList>

// Records the messages of every item the default logging model hands it, synchronously when
// the logging thread is the test's thread.
class CaptureLogRecorder : public TQLoggerObserver
{
    Q_OBJECT

public:
    CaptureLogRecorder() : TQLoggerObserver(TQLogLevelDebug, QStringLiteral("capture-recorder")) {}

    QStringList mMessages;
    QList<int> mLevels;

protected slots:
    void mpSlotInitialize() override {}
    void mpSlotLogEvent(const TQLoggerItem &logitem) override
    {
        mMessages << logitem.mpGetMessage();
        mLevels << logitem.mpGetLevel();
    }
    void mpSlotFinalize() override {}
};

// Attaches a recorder to the default model for the lifetime of the scope.
class ScopedCaptureLog
{
public:
    ScopedCaptureLog() : mRecorder(new CaptureLogRecorder)
    {
        TQLoggerModel::mpGetInstance(QString())->mpAddObserver(mRecorder, false);
    }
    ~ScopedCaptureLog() { TQLoggerModel::mpGetInstance(QString())->mpRemoveObserver(mRecorder); }
    ScopedCaptureLog(const ScopedCaptureLog &) = delete;
    ScopedCaptureLog &operator=(const ScopedCaptureLog &) = delete;

    QStringList mpMessages() const { return mRecorder->mMessages; }
    QList<int> mpLevels() const { return mRecorder->mLevels; }

private:
    CaptureLogRecorder *mRecorder;
};
