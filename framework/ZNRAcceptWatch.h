#pragma once

#include "ZNRElapsedTimer.h"

#include <QAbstractSocket>
#include <QObject>

class QTcpServer;
class QTimer;

// Keeps a QTcpServer accepting through failed accepts (the process out of file descriptors,
// say). A failure is logged once at Error for a run of failures; accepting is paused and tried
// again after 100 ms, a pause doubled by every further failure of the run with nothing taken in
// since the one before, up to 1000 ms (the first connection that can be taken in after a flood
// waits no longer than that). A failure after a turn that took connections in is paused for
// 100 ms again: a queue of connections whose peers have gone, each closed within a moment of
// being taken in, runs the process out of descriptors batch after batch, with descriptors free
// again after every pause. A failure more than 10 s after the one before begins a new run.
//
// Qt's listening socket keeps the first error it meets and reports it for every failure after
// it: after the first ordinary "no connection waiting" it takes a failed accept for a temporary
// one (neither paused nor reported: the event loop spins on it), and after a first real failure
// it reports every later "no connection waiting" as that failure. So after each turn that took
// connections in, the watch looks once more: with no connection waiting, Qt forgets the error
// it kept; connections that wait but cannot be taken in count as a failure; a reported failure
// while none wait is the kept error, and accepting just goes on.
class ZNRAcceptWatch : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFirstRetryMs = 100;
    static constexpr int kLongestRetryMs = 1000;
    static constexpr qint64 kRunGapMs = 10000;

    // Becomes a child of the server.
    explicit ZNRAcceptWatch(QTcpServer *apServer);

private:
    void mpOnNewConnection();
    void mpOnAcceptError(QAbstractSocket::SocketError aSocketError);
    void mpOnAcceptFailure(const QString &acReason);
    void mpQueueCheck();
    void mpCheck();

    QTcpServer *mServer;
    QTimer *mRetryTimer;
    int mRetryMs = 0;
    ZNRElapsedTimer mSinceFailure; // invalid until the first failure
    quint64 mAccepted = 0;
    quint64 mAcceptedAtFailure = 0; // mAccepted at the last failure
    quint64 mErrors = 0;
    bool mCheckQueued = false;
    bool mPaused = false; // accepting paused after a failure, by Qt or by the watch
};
