#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The framework's abstract byte device. The message stream and the block connection read and
// write only through it, so they work alike over a local socket and over a TCP connection.
//
// Every implementation guarantees: mpBytesAvailable() is never negative; both mpRead forms
// deliver exactly the requested count whenever at least that many bytes are available; bytes
// of consecutive mpWrite calls leave in the order of the calls.
class ZNRIODevice : public QObject
{
    Q_OBJECT

public:
    ~ZNRIODevice() override;

    virtual qint64 mpWrite(const char *aData, qint64 aMaxSize) = 0;
    virtual qint64 mpWrite(const QByteArray &aData) = 0;
    virtual qint64 mpBytesAvailable() = 0;
    // Always 0 in the implementations of this framework.
    virtual qint64 mpBytesToWrite() = 0;
    virtual QByteArray mpRead(qint64 aMaxSize) = 0;
    virtual qint64 mpRead(char *aData, qint64 aMaxSize) = 0;
    virtual qint64 mpPeek(char *aData, qint64 aMaxSize) = 0;
    virtual QByteArray mpReadAll() = 0;
    virtual bool mpFlush() = 0;

    // Bytes that have reached the device's socket and still wait in the system, not yet taken
    // into the Qt socket's buffer (read at the next turn of the event loop): a sign of life that
    // a silence check must not overlook. 0 for a device over no socket of the system.
    qint64 mpBytesWaitingInSystem() const;

signals:
    // Bytes have arrived and can be read.
    void sgReadyRead();

protected:
    explicit ZNRIODevice(QObject *apParent = nullptr);

    QString mText; // kept for subclasses; unused by the framework
};
