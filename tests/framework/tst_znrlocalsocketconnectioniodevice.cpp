/*
 * Tests ZNRLocalSocketConnectionIODevice and ZNRMessageStream over a real QLocalServer and
 * QLocalSocket pair. init builds a fresh server in a temporary directory before every test,
 * connects a client to it and keeps the accepted end, so each test gets two connected sockets.
 * Tests wrap one end in a device and check its writes, reads, peeks, ready signal, meta-object
 * layout and count of bytes still waiting in the system. They also check that deleting a device
 * leaves its socket working and that frames pass both ways through two streams. cleanup destroys
 * the sockets before the server and detaches the log recorder, whose captured items several tests
 * require to be empty.
 */
#include "LogRecorder.h"
#include "MetaObjectDescription.h"
#include "SocketInputTestSupport.h"
#include "ZNRLocalSocketConnectionIODevice.h"
#include "ZNRMessageStream.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QtTest>

// The local-socket device and the message stream over a real local socket pair.
class TestZNRLocalSocketDevice : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        mRecorder = LogRecorder::mpAttach();
        mServer.reset(new QLocalServer);
        // mCount lives in the test object, which survives between tests, so each test listens on a
        // new name ("s1", "s2", ...) and never meets a name left from an earlier test.
        QVERIFY(mServer->listen(mDir.filePath(QString("s%1").arg(++mCount))));
        mClient.reset(new QLocalSocket);
        mClient->connectToServer(mServer->fullServerName());
        QVERIFY(mClient->waitForConnected(5000));
        // The server sees the connection only once the event loop has run, so this polls instead
        // of checking once.
        QTRY_VERIFY(mServer->hasPendingConnections());
        mAccepted.reset(mServer->nextPendingConnection());
        // The accepted socket is created as a child of the server; clearing its parent lets
        // mAccepted alone own it, so resetting mServer cannot delete it a second time.
        mAccepted->setParent(nullptr);
    }
    void cleanup()
    {
        // The sockets go before the server that accepted them.
        mAccepted.reset();
        mClient.reset();
        mServer.reset();
        mRecorder->mpDetach();
    }

    // The byte device declares one signal; the local-socket device adds nothing of its own.
    void metaObjects_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("description");
        QTest::newRow("ZNRIODevice")
            << &ZNRIODevice::staticMetaObject
            << QStringList{"class ZNRIODevice : QObject", "0 public signal sgReadyRead() []"};
        QTest::newRow("ZNRLocalSocketConnectionIODevice")
            << &ZNRLocalSocketConnectionIODevice::staticMetaObject
            << QStringList{"class ZNRLocalSocketConnectionIODevice : ZNRIODevice"};
    }
    void metaObjects()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, description);
        // gpDescribeClass gives one string per line of the description, so any extra signal or
        // slot in either class makes the lists differ.
        QCOMPARE(gpDescribeClass(*meta), description);
    }

    // Method 0 of a local-socket device is the byte device's sgReadyRead; casts answer for both
    // classes.
    void metaCallsReachTheByteDevice()
    {
        ZNRLocalSocketConnectionIODevice device(mClient.data());
        QSignalSpy ready(&device, &ZNRIODevice::sgReadyRead);
        // methodOffset is the index of the byte device's first own method; because the derived
        // class declares none, that index is sgReadyRead in the derived meta-object too.
        const int first = ZNRIODevice::staticMetaObject.methodOffset();
        QVERIFY(device.metaObject()->method(first).invoke(&device));
        QCOMPARE(ready.size(), 1);
        QCOMPARE(device.metaObject()->superClass(), &ZNRIODevice::staticMetaObject);
        QObject *object = &device;
        QCOMPARE(device.qt_metacast("ZNRLocalSocketConnectionIODevice"), static_cast<void *>(&device));
        QCOMPARE(qobject_cast<ZNRIODevice *>(object), static_cast<ZNRIODevice *>(&device));
        QCOMPARE(qobject_cast<ZNRLocalSocketConnectionIODevice *>(object), &device);
        // The cast answers only for the device's own class chain, so an unrelated class name gives
        // null.
        QVERIFY(!device.qt_metacast("ZNRAbstractConnection"));
    }

    // A header written from a pointer and a payload written as bytes arrive as one sequence;
    // bytesToWrite answers 0 although the bytes have not left yet.
    void writesInOrderAndBytesToWriteIsZero()
    {
        ZNRLocalSocketConnectionIODevice device(mClient.data());
        // Two header bytes (length 4) and then the four bytes of "exit" make the six bytes checked
        // at the other end.
        QCOMPARE(device.mpWrite("\x00\x04", 2), qint64(2));
        QCOMPARE(device.mpWrite(QByteArray("exit")), qint64(4));
        // The Qt socket still holds the bytes at this point, yet the device reports none pending.
        QVERIFY(mClient->bytesToWrite() > 0);
        QCOMPARE(device.mpBytesToWrite(), qint64(0));
        QVERIFY(device.mpFlush());
        // The six bytes reach the accepted socket only after the event loop runs, hence the
        // polling compare.
        QTRY_COMPARE(mAccepted->bytesAvailable(), qint64(6));
        QCOMPARE(mAccepted->readAll(), QByteArray::fromHex("000465786974"));
    }

    void readsPeeksAndSignals()
    {
        ZNRLocalSocketConnectionIODevice device(mAccepted.data());
        QSignalSpy ready(&device, &ZNRIODevice::sgReadyRead);
        mClient->write("abcdefgh");
        QTRY_COMPARE(device.mpBytesAvailable(), qint64(8));
        // The eight bytes may come in more than one arrival, so at least one signal is required,
        // not exactly one.
        QVERIFY(ready.size() >= 1);
        char buffer[8];
        // A peek leaves the bytes in place, so the read that follows returns the same "ab".
        QCOMPARE(device.mpPeek(buffer, 2), qint64(2));
        QCOMPARE(QByteArray(buffer, 2), QByteArray("ab"));
        QCOMPARE(device.mpRead(buffer, 2), qint64(2));
        QCOMPARE(QByteArray(buffer, 2), QByteArray("ab"));
        QCOMPARE(device.mpRead(3), QByteArray("cde"));
        QCOMPARE(device.mpReadAll(), QByteArray("fgh"));
        QCOMPARE(device.mpBytesAvailable(), qint64(0));
        QVERIFY(mRecorder->mItems.isEmpty());
    }

    void writeOnUnconnectedSocketPassesThrough()
    {
        QLocalSocket unconnected;
        ZNRLocalSocketConnectionIODevice device(&unconnected);
        // The device's result is compared with a direct write on an equally unconnected socket,
        // not with a fixed number.
        QCOMPARE(device.mpWrite(QByteArray("x")), unconnected.write("x"));
        QVERIFY(mRecorder->mItems.isEmpty());
    }

    // Bytes that reached the socket wait in the system until the event loop takes them into the
    // Qt socket; the device counts them, and a socket that has none of the system counts none.
    void bytesWaitingInSystem_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("takenIn"); // read into the Qt socket's buffer
        QTest::addColumn<qint64>("inSystem");
        QTest::addColumn<qint64>("available");
        QTest::newRow("nothing sent") << true << QByteArray() << false << qint64(0) << qint64(0);
        QTest::newRow("bytes wait in the system")
            << true << QByteArray("waiting") << false << qint64(7) << qint64(0);
        QTest::newRow("bytes taken in by the socket")
            << true << QByteArray("waiting") << true << qint64(0) << qint64(7);
        QTest::newRow("socket not connected") << false << QByteArray() << false << qint64(0) << qint64(0);
    }
    void bytesWaitingInSystem()
    {
        QFETCH(bool, connected);
        QFETCH(QByteArray, sent);
        QFETCH(bool, takenIn);
        QFETCH(qint64, inSystem);
        QFETCH(qint64, available);
        QLocalSocket unconnected;
        ZNRLocalSocketConnectionIODevice device(connected ? mAccepted.data() : &unconnected);
        // Only a connected socket has a non-negative descriptor; the unconnected row gets a
        // negative one.
        QCOMPARE(device.mpGetSocketDescriptor() >= 0, connected);
        if (!sent.isEmpty()) {
            mClient->write(sent);
            QVERIFY(mClient->flush());
            // Polls the descriptor until the system holds the sent bytes, here 7 for "waiting",
            // before any read into the Qt socket.
            QCOMPARE(gpAwaitBytesInSystem(device.mpGetSocketDescriptor()), sent.size());
        }
        if (takenIn)
            QVERIFY(mAccepted->waitForReadyRead(5000));
        QCOMPARE(device.mpBytesWaitingInSystem(), inSystem);
        QCOMPARE(device.mpBytesAvailable(), available);
        QVERIFY(mRecorder->mItems.isEmpty());
    }

    void deletingTheDeviceLeavesTheSocketUsable()
    {
        auto *device = new ZNRLocalSocketConnectionIODevice(mClient.data());
        // The stream is never deleted here; the test only requires that deleting the device with a
        // stream attached leaves the client connected and writable.
        new ZNRMessageStream(device);
        delete device;
        QCOMPARE(mClient->state(), QLocalSocket::ConnectedState);
        mClient->write("still");
        QVERIFY(mClient->flush());
        QTRY_COMPARE(mAccepted->bytesAvailable(), qint64(5));
        QCOMPARE(mAccepted->readAll(), QByteArray("still"));
    }

    // Frames in both directions through two streams, several sent back to back.
    void messagesBothWays()
    {
        auto *clientDevice = new ZNRLocalSocketConnectionIODevice(mClient.data());
        auto *serverDevice = new ZNRLocalSocketConnectionIODevice(mAccepted.data());
        // The scoped pointers delete both devices at the end of the test; the streams get no owner
        // of their own here.
        QScopedPointer<ZNRIODevice> clientOwner(clientDevice), serverOwner(serverDevice);
        auto *clientStream = new ZNRMessageStream(clientDevice);
        auto *serverStream = new ZNRMessageStream(serverDevice);
        QSignalSpy atServer(serverStream, &ZNRMessageStream::sgMessageReceived);
        QSignalSpy atClient(clientStream, &ZNRMessageStream::sgMessageReceived);
        // false keeps the stream listening after each message, unlike true, which stops after one.
        clientStream->mpStartListening(false);
        serverStream->mpStartListening(false);
        // The 65535-character ASCII text is the largest payload a frame holds, and the accented
        // text checks multibyte UTF-8.
        const QStringList sent{"exit", QString::fromUtf8("grüße"), QString(65535, 'q'), "last"};
        for (const QString &text : sent)
            QVERIFY(clientStream->mpSendMessage(text));
        QVERIFY(serverStream->mpSendMessage("back"));
        // The longer timeout leaves room for the 65535-byte frame to cross the socket.
        QTRY_COMPARE_WITH_TIMEOUT(atServer.size(), sent.size(), 10000);
        for (int i = 0; i < sent.size(); ++i)
            QCOMPARE(atServer.at(i).first().toString(), sent.at(i));
        QTRY_COMPARE(atClient.size(), 1);
        QCOMPARE(atClient.first().first().toString(), QString("back"));
    }

private:
    // Holds the socket names; the directory is removed with the test object.
    QTemporaryDir mDir;
    // Counts tests so far, giving each one its own server name.
    int mCount = 0;
    LogRecorder *mRecorder = nullptr;
    QScopedPointer<QLocalServer> mServer;
    QScopedPointer<QLocalSocket> mClient;
    QScopedPointer<QLocalSocket> mAccepted;
};

QTEST_GUILESS_MAIN(TestZNRLocalSocketDevice)
#include "tst_znrlocalsocketconnectioniodevice.moc"
