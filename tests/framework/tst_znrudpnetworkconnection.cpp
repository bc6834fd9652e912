/*
 * Checks the signal surface of the UDP connection classes and how their signals are delivered. The
 * abstract base must declare exactly four signals in a fixed order, and the derived class must add
 * one private slot. The connection pointer must be one registered meta type, and each call of the
 * slot must emit sgDatagramAvailable carrying the connection. The last test connects a real
 * loopback socket's readyRead to that slot and uses atomics in DatagramReceiver to check that the
 * signal arrives, queued, in a worker thread.
 */
#include "ZNRUDPNetworkConnection.h"

#include <QThread>
#include <QUdpSocket>
#include <QtTest>

// Lives in a worker thread and notes what reaches it.
class DatagramReceiver : public QObject
{
    Q_OBJECT

public:
    QAtomicPointer<ZNRAbstractUDPConnection> mConnection;
    QAtomicPointer<QThread> mThread;
    QAtomicInt mCount;
    QAtomicInt mErrors;

public slots:
    // Runs in the worker thread. The stores are released before the count goes up, so once the
    // test reads a count of 1 with an acquire load, it also sees the pointer and thread stored
    // here.
    void mpOnDatagramAvailable(ZNRAbstractUDPConnection *apConnection)
    {
        mConnection.storeRelease(apConnection);
        mThread.storeRelease(QThread::currentThread());
        mCount.fetchAndAddOrdered(1);
    }
    void mpOnError(const QString &acError)
    {
        if (acError == "boom")
            mErrors.fetchAndAddOrdered(1);
    }
};

class TestUdpSignals : public QObject
{
    Q_OBJECT

private slots:
    void signalsInOrder()
    {
        const QMetaObject &meta = ZNRAbstractUDPConnection::staticMetaObject;
        const QList<QByteArray> expected{"sgSocketOpen()", "sgSocketClosed()", "sgError(QString)",
                                          "sgDatagramAvailable(ZNRAbstractUDPConnection*)"};
        // Subtracting methodOffset counts only the methods this class declares itself, so adding
        // or removing a signal changes the count.
        QCOMPARE(meta.methodCount() - meta.methodOffset(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QMetaMethod method = meta.method(meta.methodOffset() + i);
            QCOMPARE(method.methodSignature(), expected.at(i));
            QCOMPARE(method.methodType(), QMetaMethod::Signal);
        }
        const QMetaObject &derived = ZNRUDPNetworkConnection::staticMetaObject;
        // The derived class adds exactly one method: the private slot that readyRead is connected
        // to by name below.
        QCOMPARE(derived.methodCount() - derived.methodOffset(), 1);
        const QMetaMethod slot = derived.method(derived.methodOffset());
        QCOMPARE(slot.methodSignature(), QByteArray("onDatagramAvailable()"));
        QCOMPARE(slot.access(), QMetaMethod::Private);
    }

    void pointerIsAMetaTypeOnce()
    {
        const QMetaObject &meta = ZNRAbstractUDPConnection::staticMetaObject;
        const QMetaMethod signal = meta.method(meta.indexOfSignal(
            "sgDatagramAvailable(ZNRAbstractUDPConnection*)"));
        // The id must be the same whether it comes from the signal's parameter, from qMetaTypeId
        // or from the type name, so there is only one registration.
        const int id = signal.parameterType(0);
        QVERIFY(id != QMetaType::UnknownType);
        QCOMPARE(signal.parameterType(0), id);
        QCOMPARE(qMetaTypeId<ZNRAbstractUDPConnection *>(), id);
        QCOMPARE(QMetaType::type("ZNRAbstractUDPConnection*"), id);
        QCOMPARE(QByteArray(QMetaType::typeName(id)), QByteArray("ZNRAbstractUDPConnection*"));
        QCOMPARE(QMetaType::metaObjectForType(id), &meta);
        const QMetaType::TypeFlags flags = QMetaType::typeFlags(id);
        QVERIFY(flags.testFlag(QMetaType::PointerToQObject));
        QVERIFY(flags.testFlag(QMetaType::MovableType));
        QVERIFY(flags.testFlag(QMetaType::WasDeclaredAsMetaType));
    }

    void twoNotificationsTwoSignals()
    {
        ZNRUDPNetworkConnection connection;
        QSignalSpy spy(&connection, &ZNRAbstractUDPConnection::sgDatagramAvailable);
        // invokeMethod reaches the private slot by name. Both objects are in this thread, so the
        // slot runs directly and the spy has counted before the call returns.
        QVERIFY(QMetaObject::invokeMethod(&connection, "onDatagramAvailable"));
        QVERIFY(QMetaObject::invokeMethod(&connection, "onDatagramAvailable"));
        QCOMPARE(spy.count(), 2);
        for (const QList<QVariant> &arguments : qAsConst(spy)) {
            QCOMPARE(arguments.at(0).value<ZNRAbstractUDPConnection *>(),
                     static_cast<ZNRAbstractUDPConnection *>(&connection));
        }
    }

    // A datagram on a real loopback socket reaches a receiver in another thread, queued.
    void queuedDeliveryAcrossThreads()
    {
        // The receiver is moved to the worker so that its slots run there. When the worker
        // finishes, the receiver is deleted through deleteLater.
        QThread worker;
        worker.start();
        auto *receiver = new DatagramReceiver;
        receiver->moveToThread(&worker);
        connect(&worker, &QThread::finished, receiver, &QObject::deleteLater);

        ZNRUDPNetworkConnection connection;
        QVERIFY(connect(&connection, &ZNRAbstractUDPConnection::sgDatagramAvailable, receiver,
                        &DatagramReceiver::mpOnDatagramAvailable, Qt::QueuedConnection));
        QVERIFY(connect(&connection, &ZNRAbstractUDPConnection::sgError, receiver,
                        &DatagramReceiver::mpOnError, Qt::QueuedConnection));
        QUdpSocket socket;
        QVERIFY(socket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        // String-based SIGNAL/SLOT is used because the private slot cannot be named as a member
        // pointer from here.
        QVERIFY(connect(&socket, SIGNAL(readyRead()), &connection, SLOT(onDatagramAvailable())));

        QUdpSocket sender;
        QCOMPARE(sender.writeDatagram("ping", QHostAddress::LocalHost, socket.localPort()),
                 qint64(4));
        // QTRY_COMPARE spins this thread's event loop, so readyRead can fire here while the queued
        // call reaches the worker.
        QTRY_COMPARE(receiver->mCount.loadAcquire(), 1);
        QCOMPARE(receiver->mConnection.loadAcquire(),
                 static_cast<ZNRAbstractUDPConnection *>(&connection));
        // The slot ran in the worker and not in this thread, so the delivery was queued.
        QCOMPARE(receiver->mThread.loadAcquire(), &worker);
        // The connection reads nothing: the datagram waits for its reader.
        QVERIFY(socket.hasPendingDatagrams());

        emit connection.sgError("boom");
        QTRY_COMPARE(receiver->mErrors.loadAcquire(), 1);
        // Waiting for the worker keeps it from being destroyed while it still runs.
        worker.quit();
        QVERIFY(worker.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestUdpSignals)
#include "tst_znrudpnetworkconnection.moc"
