#pragma once

#include "ZNRElapsedTimer.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QTimer;
class ZNRMessageStream;

// Keeps a message-stream peer alive and notices when it falls silent: while active, it sends
// "<Alive/>" at regular times, counts every message from the peer as a sign of life, and reports
// silence longer than its limit at every check until a message arrives. A peer whose message
// waits unread (the event loop behind with its work) is not silent. It closes nothing.
class ZNRConnectionChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr quint32 kDefaultLimitMs = 5000;
    static constexpr int kDefaultSendIntervalMs = 1000;
    static constexpr int kDefaultCheckIntervalMs = 1000;

    // Inactive until mpActivate. The stream must live in this thread.
    explicit ZNRConnectionChecker(ZNRMessageStream *apStream, quint32 aLimitMs = kDefaultLimitMs,
                                  int aSendIntervalMs = kDefaultSendIntervalMs,
                                  int aCheckIntervalMs = kDefaultCheckIntervalMs,
                                  QObject *apParent = nullptr);
    ~ZNRConnectionChecker() override;

    // Starts the silence timer and both timers.
    void mpActivate();
    // Stops both timers; the slots do nothing until the next mpActivate.
    void mpDeactivate();
    bool mpIsActive() const { return mActive; }
    quint32 mpGetLimitMs() const { return mLimitMs; }

signals:
    void sgConnectionLost(uint aMsSinceLastAliveMessage);

private slots:
    void mpOnMessageReceived(QString aMessage);
    void mpCheckIfConnectionIsAlive();
    void mpSendAliveMessage();

private:
    bool mpPeerBytesWaiting() const;

    // Guarded: the stream is a child of its device and may go first.
    QPointer<ZNRMessageStream> mStream;
    ZNRElapsedTimer mSilenceTimer;
    bool mActive = false;
    quint32 mLimitMs;
    QTimer *mSendTimer;
    QTimer *mCheckTimer;
};
