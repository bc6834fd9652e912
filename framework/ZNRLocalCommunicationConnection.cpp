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
    connect(mSocket, SIGNAL(disconnected()), this, SIGNAL(sgDisconnected()));
    connect(mSocket, SIGNAL(error(QLocalSocket::LocalSocketError)), this, SIGNAL(sgDisconnected()));
    mDevice = new ZNRLocalSocketConnectionIODevice(mSocket);
    mStream = new ZNRMessageStream(mDevice);
    connect(mStream, SIGNAL(sgMessageReceived(QString)), this, SIGNAL(sgMessageReceived(QString)));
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
