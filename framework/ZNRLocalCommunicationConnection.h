#pragma once

#include <QObject>
#include <QString>

class QLocalSocket;
class ZNRLocalSocketConnectionIODevice;
class ZNRMessageStream;

// One peer of a local communication: its socket, a byte device over it and a message stream
// that listens continuously. The connection owns all three.
class ZNRLocalCommunicationConnection : public QObject
{
    Q_OBJECT

public:
    // How long deletion waits for bytes still queued on the socket to be written.
    static constexpr int kFlushWaitMs = 1000;

    // Takes the socket over (an accepted socket leaves its server's children).
    explicit ZNRLocalCommunicationConnection(QLocalSocket *apSocket, QObject *apParent = nullptr);
    // Writes out what is still queued, then deletes the stream, the device and the socket.
    ~ZNRLocalCommunicationConnection() override;

    ZNRMessageStream *mpGetStream() const { return mStream; }

signals:
    void sgMessageReceived(QString aMessage);
    void sgDisconnected();

private:
    void mpWriteOutQueuedBytes();

    QLocalSocket *mSocket;
    ZNRLocalSocketConnectionIODevice *mDevice;
    ZNRMessageStream *mStream;
};
