#include "ZNRNetworkConnection.h"

#include "TQLogEscape.h"
#include "TQLoggerModel.h"
#include "ZNRMessageStream.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {
const char *const kSocketErrorNames[] = {
    "ConnectionRefusedError",         "RemoteHostClosedError",
    "HostNotFoundError",              "SocketAccessError",
    "SocketResourceError",            "SocketTimeoutError",
    "DatagramTooLargeError",          "NetworkError",
    "AddressInUseError",              "SocketAddressNotAvailableError",
    "UnsupportedSocketOperationError", "UnfinishedSocketOperationError",
    "ProxyAuthenticationRequiredError",
};
constexpr int kSocketErrorNameCount = int(sizeof kSocketErrorNames / sizeof kSocketErrorNames[0]);

// Switches Nagle's algorithm off, so that small writes such as a frame header leave at once.
void gpSetNoDelay(QTcpSocket *apSocket)
{
    const int one = 1;
    ::setsockopt(int(apSocket->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}
} // namespace

QString gpSocketErrorName(int aSocketError)
{
    if (aSocketError < 0 || aSocketError >= kSocketErrorNameCount)
        return QStringLiteral("UnknownSocketError");
    return QString::fromLatin1(kSocketErrorNames[aSocketError]);
}

QString gpDescriptorForLog(const QString &acDescriptor)
{
    int shown = qMin(acDescriptor.size(), int(ZNRNetworkConnection::kMaxLoggedDescriptorChars));
    if (shown < acDescriptor.size() && shown > 0 && acDescriptor.at(shown - 1).isHighSurrogate())
        --shown; // never cut a character in two
    QString result = gpEscapeForLog(acDescriptor.left(shown));
    if (shown < acDescriptor.size())
        result += QStringLiteral("...[%1 characters]").arg(acDescriptor.size());
    return result;
}

bool gpIsValidDescriptor(const QString &acDescriptor)
{
    if (acDescriptor.isEmpty())
        return false;
    // A UTF-8 form has at most three bytes per UTF-16 unit: only long texts need converting.
    if (acDescriptor.size() <= ZNRNetworkConnection::kMaxDescriptorBytes / 3)
        return true;
    return acDescriptor.toUtf8().size() <= ZNRNetworkConnection::kMaxDescriptorBytes;
}

ZNRNetworkConnection::ZNRNetworkConnection(QTcpSocket *apSocket)
    : ZNRSocketIODevice(nullptr), mConnected(true), mSocket(apSocket)
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    mSocket->setParent(this);
    mpConnectSocketSignals();
}

ZNRNetworkConnection::ZNRNetworkConnection(const QString &acHostName, quint16 aPort,
                                           const QString &acDescriptor, QObject *apParent)
    : ZNRSocketIODevice(apParent), mSocket(new QTcpSocket(this)), mDescriptor(acDescriptor),
      mClient(true), mHostName(acHostName), mPort(aPort)
{
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    mpConnectSocketSignals();
    mMessageStream = new ZNRMessageStream(this);
}

ZNRNetworkConnection::~ZNRNetworkConnection()
{
    gpLog(TQLogLevelDebug, QStringLiteral("[ZNRNetworkConnection::~ZNRNetworkConnection]"));
    mpDisconnectSocketSignals();
    mSocket->close();
    if (mDescriptorTimer) {
        mDescriptorTimer->stop();
        delete mDescriptorTimer;
        mDescriptorTimer = nullptr;
    }
    delete mMessageStream;
    mMessageStream = nullptr;
    mSocket->abort();
    delete mSocket;
    mSocket = nullptr;
}

// Writing is refused while the connection does not count as connected, so that a frame's
// header never leaves without its text.
qint64 ZNRNetworkConnection::mpWrite(const char *apData, qint64 aMaxSize)
{
    return mConnected ? mSocket->write(apData, aMaxSize) : 0;
}

qint64 ZNRNetworkConnection::mpWrite(const QByteArray &acData)
{
    return mConnected ? mSocket->write(acData) : 0;
}

bool ZNRNetworkConnection::mpIsConnected()
{
    return mSocket->state() == QAbstractSocket::ConnectedState;
}

void ZNRNetworkConnection::mpConnectToHost()
{
    if (!mClient)
        return;
    if (!gpIsValidDescriptor(mDescriptor)) {
        // An empty descriptor would reach the peer as a zero block, a longer one than a frame
        // holds as a corrupt frame: such a connection never connects.
        gpLog(TQLogLevelError,
              QStringLiteral("[ZNRNetworkConnection::mpConnectToHost] Descriptor of %1 bytes "
                             "cannot be announced; not connecting.")
                  .arg(mDescriptor.toUtf8().size()));
        QMetaObject::invokeMethod(
            this, [this] { emit sgError(QStringLiteral("InvalidDescriptorError")); },
            Qt::QueuedConnection);
        return;
    }
    mSocket->connectToHost(mHostName, mPort, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
}

void ZNRNetworkConnection::mpClose()
{
    mSocket->close();
}

QString ZNRNetworkConnection::mpGetPeerAddress()
{
    return mSocket->peerAddress().toString();
}

void ZNRNetworkConnection::mpConnectSocketSignals()
{
    if (!mSocket)
        return;
    connect(mSocket, &QTcpSocket::connected, this,
            &ZNRNetworkConnection::mpOnSocketConnectionEstablished);
    connect(mSocket, &QTcpSocket::disconnected, this,
            &ZNRNetworkConnection::mpOnSocketConnectionLost);
    connect(mSocket, &QTcpSocket::readyRead, this,
            &ZNRNetworkConnection::mpOnSocketConnectionDataAvailable);
    connect(mSocket, &QTcpSocket::errorOccurred, this,
            &ZNRNetworkConnection::mpOnSocketConnectionError);
}

void ZNRNetworkConnection::mpDisconnectSocketSignals()
{
    if (!mSocket)
        return;
    disconnect(mSocket, &QTcpSocket::connected, this,
               &ZNRNetworkConnection::mpOnSocketConnectionEstablished);
    disconnect(mSocket, &QTcpSocket::disconnected, this,
               &ZNRNetworkConnection::mpOnSocketConnectionLost);
    disconnect(mSocket, &QTcpSocket::readyRead, this,
               &ZNRNetworkConnection::mpOnSocketConnectionDataAvailable);
    disconnect(mSocket, &QTcpSocket::errorOccurred, this,
               &ZNRNetworkConnection::mpOnSocketConnectionError);
}

void ZNRNetworkConnection::mpStartWaitingForDescriptor()
{
    if (mHandshake != Handshake::NotStarted)
        return;
    mHandshake = Handshake::Waiting;
    mDescriptorTimer = new QTimer(this);
    mDescriptorTimer->setSingleShot(true);
    mDescriptorTimer->setInterval(kDescriptorTimeoutMs);
    connect(mDescriptorTimer, &QTimer::timeout, this, &ZNRNetworkConnection::mpOnDescriptorTimeout,
            Qt::QueuedConnection);
    mDescriptorTimer->start();
    if (!mMessageStream) {
        mMessageStream = new ZNRMessageStream(this);
        connect(mMessageStream, &ZNRMessageStream::sgMessageReceived, this,
                &ZNRNetworkConnection::mpOnMessageReceived, Qt::QueuedConnection);
        connect(mMessageStream, &ZNRMessageStream::sgErrorEncountered, this,
                &ZNRNetworkConnection::mpOnMessageStreamError, Qt::QueuedConnection);
        connect(mMessageStream, &ZNRMessageStream::sgMessageReceived, this, [this] {
            if (mHandshake == Handshake::Waiting)
                mHandshake = Handshake::Arrived;
        });
    }
    mMessageStream->mpStartListening(true);
}

void ZNRNetworkConnection::mpOnSocketConnectionEstablished()
{
    mConnected = true;
    gpSetNoDelay(mSocket);
    if (!mClient)
        return;
    // The stream stays: a reconnect announces the descriptor again.
    if (mMessageStream)
        mMessageStream->mpSendMessage(mDescriptor);
    emit sgConnected();
}

void ZNRNetworkConnection::mpOnSocketConnectionLost()
{
    gpLog(TQLogLevelDebug, QStringLiteral("[ZNRNetworkConnection::mpOnSocketConnectionLost]"));
    mConnected = false;
    emit sgDisconnected();
}

void ZNRNetworkConnection::mpOnSocketConnectionDataAvailable()
{
    emit sgReadyRead();
}

void ZNRNetworkConnection::mpOnSocketConnectionError(QAbstractSocket::SocketError aSocketError)
{
    mConnected = false;
    emit sgError(gpSocketErrorName(int(aSocketError)));
}

void ZNRNetworkConnection::mpOnMessageReceived(QString aMessage)
{
    gpLog(TQLogLevelDebug,
          QStringLiteral("[ZNRNetworkConnection::mpOnMessageReceived] Connection: %1, aMessage: %2")
              .arg(gpDescriptorForLog(mDescriptor), gpDescriptorForLog(aMessage)));
    delete mDescriptorTimer;
    mDescriptorTimer = nullptr;
    if (mMessageStream) {
        disconnect(mMessageStream, &ZNRMessageStream::sgMessageReceived, this,
                   &ZNRNetworkConnection::mpOnMessageReceived);
        mMessageStream->mpStopListening();
        delete mMessageStream;
        mMessageStream = nullptr;
    }
    mHandshake = Handshake::Received;
    mDescriptor = aMessage;
    emit sgDescriptorReceived(aMessage);
    mpNotifyBytesLeftBehindDescriptor();
}

// Bytes that came with the descriptor frame were announced while the stream read; whoever takes
// the connection over is told of them once it had its turn to connect to sgReadyRead.
void ZNRNetworkConnection::mpNotifyBytesLeftBehindDescriptor()
{
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (mSocket->bytesAvailable() > 0)
                emit sgReadyRead();
        },
        Qt::QueuedConnection);
}

void ZNRNetworkConnection::mpOnDescriptorTimeout()
{
    // A time-out queued in the same pass as the descriptor finds the hand-shake done.
    if (mHandshake != Handshake::Waiting || !mDescriptorTimer)
        return;
    // Under a backlog the time-out measures the event loop's delay rather than the peer's
    // silence: what the peer sent is read first, and a whole descriptor frame among it counts.
    if (mpTakeWaitingDescriptor())
        return;
    mDescriptorTimer->stop();
    delete mDescriptorTimer;
    mDescriptorTimer = nullptr;
    mHandshake = Handshake::TimedOut;
    mDescriptor = QStringLiteral("not_received");
    emit sgError(QStringLiteral("No descriptor received"));
}

// Takes in what waits in the system for the socket (the stream reads it as it is announced);
// true when a whole descriptor frame has arrived, and its delivery is under way.
bool ZNRNetworkConnection::mpTakeWaitingDescriptor()
{
    if (mpBytesWaitingInSystem() > 0)
        mSocket->waitForReadyRead(0); // bytes are there: returns at once, after readyRead
    if (mHandshake == Handshake::Arrived)
        return true;
    return mMessageStream && mMessageStream->mpHasWholeFrameWaiting();
}

void ZNRNetworkConnection::mpOnMessageStreamError(QString aError)
{
    gpLog(TQLogLevelError,
          QStringLiteral("[ZNRNetworkConnection::mpOnMessageStreamError] Connection: %1, Error: <<%2>>.")
              .arg(gpDescriptorForLog(mDescriptor), aError));
    emit sgError(aError);
}
