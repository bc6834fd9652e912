#pragma once

#include "ZNRSystemSocketAccess.h"

#include <QByteArray>

// The byte-device operations of a device over a Qt socket, written once for QLocalSocket and
// QTcpSocket: each passes straight to the socket and returns what the socket returns, without
// a look at the socket's state, a check of its arguments or a log line.
//
// Derived keeps the socket in its member mSocket and declares this class its friend; Base is
// ZNRIODevice or a class derived from it. The template adds no virtual function to Base and no
// meta-object of its own: Derived's meta-object follows straight on Base's, and the operations
// keep their places in the order Base gives them. It names the socket to the system through the
// separate ZNRSystemSocketAccess. A derived class that adds a rule to an operation (a write
// refused while disconnected) overrides that operation itself.
template <typename Derived, typename Base>
class ZNRSocketIODevice : public Base, public ZNRSystemSocketAccess
{
public:
    qint64 mpWrite(const char *apData, qint64 aMaxSize) override
    {
        return mpSocket()->write(apData, aMaxSize);
    }
    qint64 mpWrite(const QByteArray &acData) override { return mpSocket()->write(acData); }
    qint64 mpBytesAvailable() override { return mpSocket()->bytesAvailable(); }
    // 0, whatever is still waiting to be sent: nothing of the framework asks.
    qint64 mpBytesToWrite() override { return 0; }
    QByteArray mpRead(qint64 aMaxSize) override { return mpSocket()->read(aMaxSize); }
    qint64 mpRead(char *apData, qint64 aMaxSize) override
    {
        return mpSocket()->read(apData, aMaxSize);
    }
    qint64 mpPeek(char *apData, qint64 aMaxSize) override
    {
        return mpSocket()->peek(apData, aMaxSize);
    }
    QByteArray mpReadAll() override { return mpSocket()->readAll(); }
    // QLocalSocket's flush or QAbstractSocket's: QIODevice has none, hence the template.
    bool mpFlush() override { return mpSocket()->flush(); }

    qintptr mpGetSocketDescriptor() const override { return mpSocket()->socketDescriptor(); }

protected:
    using Base::Base;

private:
    auto *mpSocket() const { return static_cast<const Derived *>(this)->mSocket; }
};
