#include "ZNRLocalCommunicationConnection.h"

#include "ZNRLocalSocketConnectionIODevice.h"
#include "ZNRMessageStream.h"

#include <QDeadlineTimer>
#include <QLocalSocket>

ZNRLocalCommunicationConnection::ZNRLocalCommunicationConnection(QLocalSocket *apSocket,
                                                                 QObject *apParent)
    : QObject(apParent), mSocket(apSocket)
{
    // The connection is the socket's only owner, so the socket is deleted exactly once.
    mSocket->setParent(this);
    connect(mSocket, &QLocalSocket::disconnected, this, &ZNRLocalCommunicationConnection::mpOnPeerGone);
    connect(mSocket, &QLocalSocket::errorOccurred, this, &ZNRLocalCommunicationConnection::mpOnPeerGone);
    mDevice = new ZNRLocalSocketConnectionIODevice(mSocket);
    mStream = new ZNRMessageStream(mDevice);
    connect(mStream, SIGNAL(sgMessageReceived(QString)), this, SIGNAL(sgMessageReceived(QString)));
    // After the message has been passed on: the peer's last frame may just have gone out.
    connect(mStream, &ZNRMessageStream::sgMessageReceived, this,
            &ZNRLocalCommunicationConnection::mpOnStreamProgress);
    connect(mStream, &ZNRMessageStream::sgErrorEncountered, this,
            &ZNRLocalCommunicationConnection::mpOnStreamProgress);
    mStream->mpStartListening(false);
}

ZNRLocalCommunicationConnection::~ZNRLocalCommunicationConnection()
{
    // Neither the wait for the last bytes nor closing the socket may call back into the owner
    // while we are going.
    mStream->mpStopListening();
    disconnect(mSocket, nullptr, this, nullptr);
    mpWriteOutQueuedBytes();
    delete mStream;
    delete mDevice;
    delete mSocket;
}

// The socket keeps what it had read; the stream goes on taking whole frames from it on later
// turns, and the disconnection is passed on once none is left.
void ZNRLocalCommunicationConnection::mpOnPeerGone()
{
    mPeerGone = true;
    if (!mStream->mpHasWholeFrameWaiting())
        emit sgDisconnected();
}

void ZNRLocalCommunicationConnection::mpOnStreamProgress()
{
    if (mPeerGone && !mStream->mpHasWholeFrameWaiting())
        emit sgDisconnected();
}

// A message sent right before deletion would otherwise die in the socket's write buffer.
void ZNRLocalCommunicationConnection::mpWriteOutQueuedBytes()
{
    if (mSocket->state() != QLocalSocket::ConnectedState)
        return;
    QDeadlineTimer deadline(kFlushWaitMs);
    mSocket->flush();
    while (mSocket->bytesToWrite() > 0 && !deadline.hasExpired()) {
        if (!mSocket->waitForBytesWritten(int(deadline.remainingTime())))
            break;
    }
}
