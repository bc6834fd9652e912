#pragma once

#include <QObject>
#include <QString>

class QLocalSocket;
class ZNRLocalSocketConnectionIODevice;
class ZNRMessageStream;

// One peer of a local communication: its socket, a byte device over it and a message stream
// that listens continuously. The connection owns all three.
//
// When the peer goes (its socket reports the disconnection or an error), every whole frame it
// sent before is still delivered, one per turn of the event loop, and sgDisconnected comes
// after the last of them; a frame cut off by the close is dropped.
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
    // True once the socket has reported the disconnection or an error: nothing can be sent.
    bool mpIsPeerGone() const { return mPeerGone; }

signals:
    void sgMessageReceived(QString aMessage);
    void sgDisconnected();

private:
    void mpOnPeerGone();
    void mpOnStreamProgress();
    void mpWriteOutQueuedBytes();

    QLocalSocket *mSocket;
    ZNRLocalSocketConnectionIODevice *mDevice;
    ZNRMessageStream *mStream;
    bool mPeerGone = false;
};
