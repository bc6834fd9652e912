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
        const QMetaObject &lMeta = ZNRAbstractUDPConnection::staticMetaObject;
        const QList<QByteArray> lExpected{"sgSocketOpen()", "sgSocketClosed()", "sgError(QString)",
                                          "sgDatagramAvailable(ZNRAbstractUDPConnection*)"};
        QCOMPARE(lMeta.methodCount() - lMeta.methodOffset(), lExpected.size());
        for (int i = 0; i < lExpected.size(); ++i) {
            const QMetaMethod lMethod = lMeta.method(lMeta.methodOffset() + i);
            QCOMPARE(lMethod.methodSignature(), lExpected.at(i));
            QCOMPARE(lMethod.methodType(), QMetaMethod::Signal);
        }
        const QMetaObject &lDerived = ZNRUDPNetworkConnection::staticMetaObject;
        QCOMPARE(lDerived.methodCount() - lDerived.methodOffset(), 1);
        const QMetaMethod lSlot = lDerived.method(lDerived.methodOffset());
        QCOMPARE(lSlot.methodSignature(), QByteArray("onDatagramAvailable()"));
        QCOMPARE(lSlot.access(), QMetaMethod::Private);
    }

    void pointerIsAMetaTypeOnce()
    {
        const QMetaObject &lMeta = ZNRAbstractUDPConnection::staticMetaObject;
        const QMetaMethod lSignal = lMeta.method(lMeta.indexOfSignal(
            "sgDatagramAvailable(ZNRAbstractUDPConnection*)"));
        const int lId = lSignal.parameterType(0);
        QVERIFY(lId != QMetaType::UnknownType);
        QCOMPARE(lSignal.parameterType(0), lId);
        QCOMPARE(qMetaTypeId<ZNRAbstractUDPConnection *>(), lId);
        QCOMPARE(QMetaType::type("ZNRAbstractUDPConnection*"), lId);
        QCOMPARE(QByteArray(QMetaType::typeName(lId)), QByteArray("ZNRAbstractUDPConnection*"));
        QCOMPARE(QMetaType::metaObjectForType(lId), &lMeta);
        const QMetaType::TypeFlags lFlags = QMetaType::typeFlags(lId);
        QVERIFY(lFlags.testFlag(QMetaType::PointerToQObject));
        QVERIFY(lFlags.testFlag(QMetaType::MovableType));
        QVERIFY(lFlags.testFlag(QMetaType::WasDeclaredAsMetaType));
    }

    void twoNotificationsTwoSignals()
    {
        ZNRUDPNetworkConnection lConnection;
        QSignalSpy lSpy(&lConnection, &ZNRAbstractUDPConnection::sgDatagramAvailable);
        QVERIFY(QMetaObject::invokeMethod(&lConnection, "onDatagramAvailable"));
        QVERIFY(QMetaObject::invokeMethod(&lConnection, "onDatagramAvailable"));
        QCOMPARE(lSpy.count(), 2);
        for (const QList<QVariant> &lArguments : qAsConst(lSpy)) {
            QCOMPARE(lArguments.at(0).value<ZNRAbstractUDPConnection *>(),
                     static_cast<ZNRAbstractUDPConnection *>(&lConnection));
        }
    }

    // A datagram on a real loopback socket reaches a receiver in another thread, queued.
    void queuedDeliveryAcrossThreads()
    {
        QThread lWorker;
        lWorker.start();
        auto *lReceiver = new DatagramReceiver;
        lReceiver->moveToThread(&lWorker);
        connect(&lWorker, &QThread::finished, lReceiver, &QObject::deleteLater);

        ZNRUDPNetworkConnection lConnection;
        QVERIFY(connect(&lConnection, &ZNRAbstractUDPConnection::sgDatagramAvailable, lReceiver,
                        &DatagramReceiver::mpOnDatagramAvailable, Qt::QueuedConnection));
        QVERIFY(connect(&lConnection, &ZNRAbstractUDPConnection::sgError, lReceiver,
                        &DatagramReceiver::mpOnError, Qt::QueuedConnection));
        QUdpSocket lSocket;
        QVERIFY(lSocket.bind(QHostAddress(QHostAddress::LocalHost), 0));
        QVERIFY(connect(&lSocket, SIGNAL(readyRead()), &lConnection, SLOT(onDatagramAvailable())));

        QUdpSocket lSender;
        QCOMPARE(lSender.writeDatagram("ping", QHostAddress::LocalHost, lSocket.localPort()),
                 qint64(4));
        QTRY_COMPARE(lReceiver->mCount.loadAcquire(), 1);
        QCOMPARE(lReceiver->mConnection.loadAcquire(),
                 static_cast<ZNRAbstractUDPConnection *>(&lConnection));
        QCOMPARE(lReceiver->mThread.loadAcquire(), &lWorker);
        // The connection reads nothing: the datagram waits for its reader.
        QVERIFY(lSocket.hasPendingDatagrams());

        emit lConnection.sgError("boom");
        QTRY_COMPARE(lReceiver->mErrors.loadAcquire(), 1);
        lWorker.quit();
        QVERIFY(lWorker.wait(5000));
    }
};

QTEST_GUILESS_MAIN(TestUdpSignals)
#include "tst_znrudpnetworkconnection.moc"
