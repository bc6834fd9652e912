/*
 * Two timers drive the checker: the send timer writes "<Alive/>" to the stream, and the check
 * timer compares the time since the last received message with the limit. A received message
 * restarts the silence timer only while the checker is active. Every slot returns at once when
 * inactive, so nothing happens before mpActivate. The stream is held through a QPointer and
 * checked at each use.
 */
#include "ZNRConnectionChecker.h"

#include "TQLoggerModel.h"
#include "ZNRIODevice.h"
#include "ZNRMessageStream.h"

#include <QTimer>

#include <limits>

ZNRConnectionChecker::ZNRConnectionChecker(ZNRMessageStream *apStream, quint32 aLimitMs,
                                           int aSendIntervalMs, int aCheckIntervalMs,
                                           QObject *apParent)
    : QObject(apParent),
      mStream(apStream),
      mLimitMs(aLimitMs),
      mSendTimer(new QTimer(this)),
      mCheckTimer(new QTimer(this))
{
    mSendTimer->setInterval(aSendIntervalMs);
    mCheckTimer->setInterval(aCheckIntervalMs);
    connect(mSendTimer, &QTimer::timeout, this, &ZNRConnectionChecker::mpSendAliveMessage);
    connect(mCheckTimer, &QTimer::timeout, this, &ZNRConnectionChecker::mpCheckIfConnectionIsAlive);
    if (mStream) {
        connect(mStream, &ZNRMessageStream::sgMessageReceived, this,
                &ZNRConnectionChecker::mpOnMessageReceived);
    }
}

ZNRConnectionChecker::~ZNRConnectionChecker() = default;

void ZNRConnectionChecker::mpActivate()
{
    mActive = true;
    // Starting afresh here means time spent inactive never counts as silence.
    mSilenceTimer.mpStart();
    mSendTimer->start();
    mCheckTimer->start();
}

void ZNRConnectionChecker::mpDeactivate()
{
    mActive = false;
    mSendTimer->stop();
    mCheckTimer->stop();
}

void ZNRConnectionChecker::mpOnMessageReceived(QString aMessage)
{
    Q_UNUSED(aMessage)
    if (mActive)
        mSilenceTimer.mpRestart();
}

void ZNRConnectionChecker::mpCheckIfConnectionIsAlive()
{
    if (!mActive)
        return;
    // Saturates rather than wrapping round to a small value after 49 days.
    const quint32 elapsed = quint32(qBound<qint64>(0, mSilenceTimer.mpElapsed(),
                                                    std::numeric_limits<quint32>::max()));
    // Reaching the limit exactly still counts as alive. With a limit of 5000, 5000 ms elapsed
    // returns here, while 5001 ms with no waiting bytes reports the loss.
    if (elapsed <= mLimitMs || mpPeerBytesWaiting())
        return;
    if (mStream)
        mStream->mpLogStatus();
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelDebug,
        QString("Connection broken due to lack of alive messages. Last message was received %1 "
                "msecs ago.")
            .arg(elapsed),
        0);
    // Nothing is reset after the report, so the signal repeats at every check until a message
    // arrives or mpDeactivate is called.
    emit sgConnectionLost(elapsed);
}

// A whole message in the stream's device (the stream reads one a turn), or bytes the system
// holds for its socket: they are read at the next turn.
bool ZNRConnectionChecker::mpPeerBytesWaiting() const
{
    if (!mStream)
        return false;
    const ZNRIODevice *device = mStream->mpGetDevice();
    // A whole frame already in the device, or bytes the system still holds for the socket, both
    // count as life.
    return mStream->mpHasWholeFrameWaiting() || (device && device->mpBytesWaitingInSystem() > 0);
}

void ZNRConnectionChecker::mpSendAliveMessage()
{
    // Without a stream, or while inactive, no keep-alive goes out.
    if (mActive && mStream)
        mStream->mpSendMessage(QStringLiteral("<Alive/>"));
}
