#pragma once

#include "TQLoggerItem.h"

#include <QObject>
#include <QPointer>
#include <QReadWriteLock>

class QThread;
class TQLoggerModel;

// The abstract log sink. The logging model owns an observer from the moment it is attached,
// runs it in a thread named after it and deletes it when it is removed.
class TQLoggerObserver : public QObject
{
    Q_OBJECT
    friend class TQLoggerModel;

public:
    TQLoggerObserver(int aLevel, const QString &acName);
    ~TQLoggerObserver() override;

    int mpGetLevel() const;
    void mpSetLevel(int aLevel);
    QString mpGetName() const { return mName; }

    void mpSetThread(QThread *apThread) { mThread = apThread; }
    void mpPrepareForFinalization();
    bool mpSetModel(TQLoggerModel *apModel);
    bool mpRemoveModel(TQLoggerModel *apModel);

protected slots:
    virtual void mpSlotInitialize() = 0;
    virtual void mpSlotLogEvent(const TQLoggerItem &logitem) = 0;
    virtual void mpSlotFinalize() = 0;

private slots:
    void mpSlotPrepareForFinalization();

protected:
    QThread *mThread = nullptr;
    mutable QReadWriteLock mLock;
    int mLevel;
    QString mName;
    QPointer<TQLoggerModel> mModel;
};
