#pragma once

#include "ZNRAbstractConnection.h"
#include "ZNRSocketIODevice.h"

#include <QAbstractSocket>
#include <QString>
#include <QTcpSocket>

class QTimer;
class ZNRMessageStream;

// The name under which a socket error is reported with sgError ("UnknownSocketError" for any
// value without a name of its own).
QString gpSocketErrorName(int aSocketError);
// A peer's descriptor made fit for a log line: control and format characters escaped, at most
// kMaxLoggedDescriptorChars characters of it shown.
QString gpDescriptorForLog(const QString &acDescriptor);
// Whether a text can travel as a descriptor: 1 to 65535 bytes of UTF-8.
bool gpIsValidDescriptor(const QString &acDescriptor);

// A connection over TCP with a descriptor hand-shake: the side that connects out announces its
// descriptor as the first message-stream frame; the side that accepted the socket waits
// kDescriptorTimeoutMs for it and reports it with sgDescriptorReceived.
class ZNRNetworkConnection
    : public ZNRSocketIODevice<ZNRNetworkConnection, ZNRAbstractConnection>
{
    Q_OBJECT

public:
    static constexpr int kDescriptorTimeoutMs = 2000;
    static constexpr int kMaxDescriptorBytes = 65535;
    static constexpr int kMaxLoggedDescriptorChars = 256;

    // The accepting side, over a socket a server accepted; takes the socket over.
    explicit ZNRNetworkConnection(QTcpSocket *apSocket);
    // The connecting side: mpConnectToHost connects to the host and port and announces the
    // descriptor on every connect.
    ZNRNetworkConnection(const QString &acHostName, quint16 aPort, const QString &acDescriptor,
                         QObject *apParent = nullptr);
    ~ZNRNetworkConnection() override;

    // Both writes are refused while the connection does not count as connected; the other
    // byte-device operations pass straight to the socket.
    qint64 mpWrite(const char *apData, qint64 aMaxSize) override;
    qint64 mpWrite(const QByteArray &acData) override;

    bool mpIsConnected() override;
    void mpConnectToHost() override;
    void mpClose() override;
    QString mpGetPeerAddress() override;

    void mpStartWaitingForDescriptor();
    void mpConnectSocketSignals();
    void mpDisconnectSocketSignals();

signals:
    void sgDescriptorReceived(QString aDescriptor);

private slots:
    void mpOnSocketConnectionEstablished();
    void mpOnSocketConnectionLost();
    void mpOnSocketConnectionDataAvailable();
    void mpOnSocketConnectionError(QAbstractSocket::SocketError aSocketError);
    void mpOnMessageReceived(QString aMessage);
    void mpOnDescriptorTimeout();
    void mpOnMessageStreamError(QString aError);

private:
    // Where the accepting side stands in the hand-shake. A time-out or a second start that is
    // delivered late acts only while the connection is still waiting.
    enum class Handshake { NotStarted, Waiting, TimedOut, Received };

    friend class ZNRSocketIODevice<ZNRNetworkConnection, ZNRAbstractConnection>;

    void mpNotifyBytesLeftBehindDescriptor();

    bool mConnected = false;
    QTcpSocket *mSocket = nullptr;
    QString mDescriptor;
    QTimer *mDescriptorTimer = nullptr;
    bool mClient = false;
    QString mHostName;
    quint16 mPort = 0;
    ZNRMessageStream *mMessageStream = nullptr;
    Handshake mHandshake = Handshake::NotStarted;
};
