#include "ZNRAcceptWatch.h"

#include "SocketInput.h"
#include "TQLoggerModel.h"
#include "ZNRNetworkConnection.h"

#include <QTcpServer>
#include <QTimer>

ZNRAcceptWatch::ZNRAcceptWatch(QTcpServer *apServer)
    : QObject(apServer), mServer(apServer), mRetryTimer(new QTimer(this))
{
    mRetryTimer->setSingleShot(true);
    connect(mRetryTimer, &QTimer::timeout, this, &ZNRAcceptWatch::mpCheck);
    connect(mServer, &QTcpServer::newConnection, this, &ZNRAcceptWatch::mpOnNewConnection);
    connect(mServer, &QTcpServer::acceptError, this, &ZNRAcceptWatch::mpOnAcceptError);
}

void ZNRAcceptWatch::mpOnNewConnection()
{
    ++mAccepted;
    mpQueueCheck();
}

// Qt has paused accepting.
void ZNRAcceptWatch::mpOnAcceptError(QAbstractSocket::SocketError aSocketError)
{
    ++mErrors;
    mPaused = true;
    if (!gpConnectionsWaiting(mServer->socketDescriptor())) {
        mpQueueCheck(); // the kept error of a turn that took every connection in
        return;
    }
    mpOnAcceptFailure(QStringLiteral("%1 (%2)").arg(gpSocketErrorName(int(aSocketError)),
                                                    mServer->errorString()));
}

// After a turn that took connections in, the first pause again: descriptors ran out anew, but
// were free after the last pause.
void ZNRAcceptWatch::mpOnAcceptFailure(const QString &acReason)
{
    const bool newRun = !mSinceFailure.mpIsValid() || mSinceFailure.mpElapsed() > kRunGapMs;
    const bool tookIn = mAccepted != mAcceptedAtFailure;
    mSinceFailure.mpStart();
    mAcceptedAtFailure = mAccepted;
    mRetryMs = newRun || tookIn ? kFirstRetryMs : qMin(2 * mRetryMs, kLongestRetryMs);
    mRetryTimer->start(mRetryMs);
    if (!newRun)
        return;
    gpLog(TQLogLevelError,
          QStringLiteral("[ZNRAcceptWatch::mpOnAcceptFailure] Could not accept a connection: %1. "
                         "Accepting again in %2 ms, and while it keeps failing with nothing taken "
                         "in at pauses growing to %3 ms (%2 ms again after connections were taken "
                         "in), without a log line for each failure.")
              .arg(acReason)
              .arg(mRetryMs)
              .arg(kLongestRetryMs));
}

void ZNRAcceptWatch::mpQueueCheck()
{
    if (mCheckQueued)
        return;
    mCheckQueued = true;
    QMetaObject::invokeMethod(this, [this] { mpCheck(); }, Qt::QueuedConnection);
}

// Takes in what waits now (with nothing waiting, Qt forgets the error it kept), and resumes
// accepting after a pause.
void ZNRAcceptWatch::mpCheck()
{
    mCheckQueued = false;
    if (!mServer->isListening() || mRetryTimer->isActive())
        return;
    if (mPaused) {
        mPaused = false;
        mServer->resumeAccepting();
    }
    const quint64 accepted = mAccepted;
    const quint64 errors = mErrors;
    bool timedOut = false;
    mServer->waitForNewConnection(0, &timedOut);
    if (timedOut || mAccepted != accepted || mErrors != errors)
        return; // nothing waits, or what came of it is taken care of
    // Connections wait, none was taken in, and Qt took the failure for a temporary one.
    mServer->pauseAccepting();
    mPaused = true;
    mpOnAcceptFailure(QStringLiteral("connections wait, but none can be taken in"));
}
