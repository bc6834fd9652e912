#pragma once

#include "ZNRAbstractConnection.h"

#include <QByteArray>
#include <QList>

// A connection device in memory: bytes fed by the test are read as from a socket, writes are
// kept. Like the TCP connection, it refuses writes (returns 0) while not connected.
class FakeConnectionDevice : public ZNRAbstractConnection
{
public:
    // Appends bytes and announces them with sgReadyRead.
    void mpFeed(const QByteArray &acBytes)
    {
        mIncoming.append(acBytes);
        emit sgReadyRead();
    }
    // Appends bytes without announcing them: they wait unread, as in a socket whose
    // notification the event loop has not delivered yet.
    void mpLoad(const QByteArray &acBytes) { mIncoming.append(acBytes); }
    QByteArray mpWritten() const { return mWrites.join(); }

    qint64 mpWrite(const char *apData, qint64 aMaxSize) override
    {
        return mpWrite(QByteArray(apData, int(aMaxSize)));
    }
    qint64 mpWrite(const QByteArray &acData) override
    {
        if (!mConnected)
            return 0;
        mWrites.append(acData);
        return acData.size();
    }
    qint64 mpBytesAvailable() override { return mIncoming.size() - mPosition; }
    qint64 mpBytesToWrite() override { return 0; }
    QByteArray mpRead(qint64 aMaxSize) override
    {
        const QByteArray bytes = mIncoming.mid(mPosition, int(qMin(aMaxSize, mpBytesAvailable())));
        mPosition += bytes.size();
        return bytes;
    }
    qint64 mpRead(char *apData, qint64 aMaxSize) override
    {
        const QByteArray bytes = mpRead(aMaxSize);
        memcpy(apData, bytes.constData(), size_t(bytes.size()));
        return bytes.size();
    }
    qint64 mpPeek(char *apData, qint64 aMaxSize) override
    {
        const qint64 count = qMin(aMaxSize, mpBytesAvailable());
        memcpy(apData, mIncoming.constData() + mPosition, size_t(count));
        return count;
    }
    QByteArray mpReadAll() override { return mpRead(mpBytesAvailable()); }
    bool mpFlush() override { return true; }

    bool mpIsConnected() override { return mConnected; }
    void mpConnectToHost() override {}
    void mpClose() override { mConnected = false; }
    QString mpGetPeerAddress() override { return QStringLiteral("127.0.0.1"); }

    bool mConnected = true;
    QList<QByteArray> mWrites;

private:
    QByteArray mIncoming;
    int mPosition = 0;
};
