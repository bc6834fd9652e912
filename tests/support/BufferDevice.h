/*
 * Stands in for a socket in tests. Reads and peeks take bytes from the front of mIncoming. Writes
 * append to mWritten and always report every byte as accepted, so nothing is ever pending and
 * flushing always succeeds.
 */
#pragma once

#include "ZNRIODevice.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

// An in-memory byte device: the test hands it mIncoming bytes with mpFeed (which raises
// sgReadyRead, as a socket would), and it keeps what is mWritten in `mWritten`.
class BufferDevice : public ZNRIODevice
{
    Q_OBJECT

public:
    QByteArray mIncoming;
    QByteArray mWritten;

    void mpFeed(const QByteArray &acBytes)
    {
        // The bytes are appended before the signal, so a slot reacting to sgReadyRead can already
        // read them.
        mIncoming += acBytes;
        emit sgReadyRead();
    }

    qint64 mpWrite(const char *aData, qint64 aMaxSize) override
    {
        mWritten.append(aData, int(aMaxSize));
        return aMaxSize;
    }
    qint64 mpWrite(const QByteArray &aData) override { return mpWrite(aData.constData(), aData.size()); }
    qint64 mpBytesAvailable() override { return mIncoming.size(); }
    qint64 mpBytesToWrite() override { return 0; }
    QByteArray mpRead(qint64 aMaxSize) override
    {
        // Takes at most aMaxSize bytes from the front: with 5 bytes held, reading 3 returns the
        // first 3 and leaves 2.
        const QByteArray bytes = mIncoming.left(int(aMaxSize));
        mIncoming.remove(0, bytes.size());
        return bytes;
    }
    qint64 mpRead(char *aData, qint64 aMaxSize) override
    {
        // Peeking copies without consuming; removing the copied count afterwards turns it into a
        // consuming read.
        const qint64 count = mpPeek(aData, aMaxSize);
        mIncoming.remove(0, int(count));
        return count;
    }
    qint64 mpPeek(char *aData, qint64 aMaxSize) override
    {
        const qint64 count = std::min<qint64>(aMaxSize, mIncoming.size());
        std::memcpy(aData, mIncoming.constData(), size_t(count));
        return count;
    }
    QByteArray mpReadAll() override
    {
        QByteArray bytes;
        bytes.swap(mIncoming);
        return bytes;
    }
    bool mpFlush() override { return true; }
};
