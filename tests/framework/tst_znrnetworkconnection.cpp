/*
 * Runs ZNRNetworkConnection over loopback TCP against a QTcpServer that init creates on a free
 * localhost port and cleanup deletes, with a LogRecorder capturing log lines so cases can compare
 * exact messages. A connection made from host, port and descriptor connects out and sends its
 * descriptor. A connection made from an accepted socket must be told to wait for the descriptor
 * frame that arrives first on it. Cases either let the event loop run through QTRY macros or
 * bypass it with waitForReadyRead and sendPostedEvents, to order arriving frames against the
 * descriptor time-out. Other cases pin error names, meta-object layout, descriptor size limits and
 * how descriptors are escaped for logging.
 */
#include "LogRecorder.h"
#include "MetaObjectDescription.h"
#include "TcpTestSupport.h"
#include "ZNRNetworkConnection.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>

#include <memory>

using ConnectionPtr = std::unique_ptr<ZNRNetworkConnection>;

// Each private slot is a Qt Test case, and each *_data slot feeds rows to the case of the same
// name. init and cleanup run around every case, so each case gets its own server and log recorder.
class TestZNRNetworkConnection : public QObject
{
    Q_OBJECT

private:
    // Recreated for every case by init. Listening on port 0 lets the system choose a free port,
    // which mpPort reads back.
    QTcpServer *mServer = nullptr;
    // Attached in init and detached in cleanup. Cases match its captured lines at a given level
    // against exact expected strings.
    LogRecorder *mLog = nullptr;

    quint16 mpPort() const { return mServer->serverPort(); }

    // The next socket the listening server accepted, wrapped as the accepting side.
    ConnectionPtr mpAccept()
    {
        // Waits up to 5000 ms only when nothing is queued yet. If no connection arrives,
        // nextPendingConnection returns null and the helper returns an empty pointer, which
        // callers check with QVERIFY.
        if (!mServer->hasPendingConnections())
            mServer->waitForNewConnection(5000);
        QTcpSocket *socket = mServer->nextPendingConnection();
        // The one-argument constructor builds the accepting side around the socket, as opposed to
        // the host/port/descriptor constructor that connects out.
        return ConnectionPtr(socket ? new ZNRNetworkConnection(socket) : nullptr);
    }

    // A raw peer (apPeer), and its connection accepted and waiting for the descriptor.
    ConnectionPtr mpAcceptWaiting(QTcpSocket *&apPeer)
    {
        // The raw peer connects first so that mpAccept finds a pending connection. Waiting starts
        // before the peer sends anything, so the case alone decides what arrives after that.
        apPeer = gpConnectRaw(mpPort(), this);
        ConnectionPtr accepted = mpAccept();
        if (accepted)
            accepted->mpStartWaitingForDescriptor();
        return accepted;
    }

    // Tests reach the socket as a child of the connection to check its state and options, or to
    // read from it without running the event loop.
    QTcpSocket *mpSocketOf(ZNRNetworkConnection *apConnection)
    {
        return apConnection->findChild<QTcpSocket *>();
    }

    // Builds the exact debug line logged when a frame is taken as the descriptor. acHeld is the
    // descriptor held at that moment: empty before any, or "not_received" after a time-out. Both
    // parts go through gpDescriptorForLog, so escaped and shortened text matches.
    QString mpReceivedLine(const QString &acHeld, const QString &acMessage)
    {
        return QStringLiteral("[ZNRNetworkConnection::mpOnMessageReceived] Connection: %1, aMessage: %2")
            .arg(gpDescriptorForLog(acHeld), gpDescriptorForLog(acMessage));
    }

private slots:
    void init()
    {
        mServer = new QTcpServer(this);
        // Failing to listen fails the case before any connection is tried.
        QVERIFY(mServer->listen(QHostAddress::LocalHost, 0));
        mLog = LogRecorder::mpAttach();
    }

    void cleanup()
    {
        mLog->mpDetach();
        // Deleting the server closes its listener, so the next case's init starts from a new port.
        delete mServer;
    }

    // The second 65535-byte row uses 32767 characters of two UTF-8 bytes plus one 'd': 32767*2+1 =
    // 65535, the largest descriptor accepted. The last row checks that placeholders, a newline, a
    // control character and a backslash survive both the frame and the log line.
    void handshake_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::newRow("ascii") << QStringLiteral("viewer");
        QTest::newRow("multibyte") << QString::fromUtf8("Bildschirm-\xc3\xbc-\xe6\x97\xa5\xe6\x9c\xac-\xf0\x9f\x98\x80");
        QTest::newRow("65535 bytes") << QString(65535, QLatin1Char('d'));
        QTest::newRow("65535 bytes, two a character")
            << QString(32767, QChar(0xe9)) + QLatin1Char('d');
        QTest::newRow("placeholders and controls") << QStringLiteral("%2 %1\n\x01\\");
    }
    void handshake()
    {
        QFETCH(QString, descriptor);
        // The client sends its descriptor once mpConnectToHost has connected it. The accepting
        // side receives it only after mpStartWaitingForDescriptor.
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), mpPort(), descriptor);
        QSignalSpy clientConnected(&client, &ZNRNetworkConnection::sgConnected);
        QSignalSpy clientErrors(&client, &ZNRNetworkConnection::sgError);
        client.mpConnectToHost();
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        QSignalSpy received(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        QSignalSpy acceptedConnected(accepted.get(), &ZNRNetworkConnection::sgConnected);
        QSignalSpy acceptedErrors(accepted.get(), &ZNRNetworkConnection::sgError);
        // Waiting starts after all spies are attached, so the single sgDescriptorReceived emission
        // is caught.
        accepted->mpStartWaitingForDescriptor();

        // The 5000 ms limit leaves room for the 65535-byte rows.
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 5000);
        QCOMPARE(received.at(0).at(0).toString(), descriptor);
        QCOMPARE(clientConnected.count(), 1);
        // The accepting side emits no sgConnected; only the side that connects out does.
        QCOMPARE(acceptedConnected.count(), 0);
        QVERIFY(clientErrors.isEmpty());
        QVERIFY(acceptedErrors.isEmpty());
        QVERIFY(client.mpIsConnected());
        // No descriptor is held before the first one arrives, so the log line's connection part is
        // empty.
        QVERIFY(mLog->mpMessages(TQLogLevelDebug).contains(mpReceivedLine(QString(), descriptor)));
        // Only the side that connects out switches Nagle's algorithm off.
        QCOMPARE(gpNoDelay(mpSocketOf(&client)), 1);
        QCOMPARE(gpNoDelay(mpSocketOf(accepted.get())), 0);
        // Nothing of the hand-shake is left behind.
        QCOMPARE(accepted->mpBytesAvailable(), 0);
        // No QTimer child is left, so no descriptor time-out can fire after the handshake.
        QVERIFY(accepted->findChildren<QTimer *>().isEmpty());
    }

    // A descriptor already waiting is taken at the start; what follows it stays readable and is
    // announced again after the descriptor, for whoever takes the connection over.
    void bytesBehindDescriptor()
    {
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        // Stands for whatever follows the descriptor: a complete second frame and four loose
        // bytes.
        const QByteArray behind = gpFrame(QStringLiteral("second")) + "tail";
        gpSend(peer, gpFrame(QStringLiteral("first")) + behind);
        // A frame is a 2-byte length followed by the UTF-8 bytes, as the zero-block case below
        // shows, so the frame of "first" is 2+5 = 7 bytes. behind is 2+6+4 = 12 bytes, giving 19
        // in total.
        const qint64 total = behind.size() + 7;
        // Every byte is buffered before waiting starts, so the descriptor must be taken from
        // buffered data rather than from a later read notification.
        QTRY_COMPARE(accepted->mpBytesAvailable(), total);

        QSignalSpy readyRead(accepted.get(), &ZNRNetworkConnection::sgReadyRead);
        QSignalSpy received(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        // Set by the lambda to the number of sgReadyRead emissions seen when the descriptor signal
        // fires. -1 means it never ran.
        int readyReadsBeforeDescriptor = -1;
        connect(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived, this,
                [&] { readyReadsBeforeDescriptor = readyRead.count(); });
        accepted->mpStartWaitingForDescriptor();

        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("first"));
        QCOMPARE(accepted->mpBytesAvailable(), qint64(behind.size()));
        // Exactly one more sgReadyRead follows the descriptor, announcing the bytes left behind.
        QTRY_COMPARE(readyRead.count(), readyReadsBeforeDescriptor + 1);
        // The second frame is not consumed as a descriptor; it comes back byte for byte with the
        // tail.
        QCOMPARE(accepted->mpReadAll(), behind);
    }

    // A zero block is reported and the wait goes on; a frame still incomplete after 2000 ms
    // counts as none; the frame that completes later is still taken.
    void zeroBlockTimeoutAndLateDescriptor()
    {
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        QSignalSpy errors(accepted.get(), &ZNRNetworkConnection::sgError);
        QSignalSpy received(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        QElapsedTimer clock;
        clock.start();
        accepted->mpStartWaitingForDescriptor();

        // A frame of length 0, a zero block, is reported through sgError while the wait goes on.
        gpSend(peer, QByteArray("\x00\x00", 2));
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Zero block encountered."));
        // The connection part of the line is empty because no descriptor is held yet.
        QVERIFY(mLog->mpMessages(TQLogLevelError)
                    .contains(QStringLiteral("[ZNRNetworkConnection::mpOnMessageStreamError] "
                                             "Connection: , Error: <<Zero block encountered.>>.")));

        // The length says 4 but only "la" follows, so the frame stays incomplete until the
        // time-out.
        gpSend(peer, QByteArray("\x00\x04la", 4));
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 2, 5000);
        // Only a lower bound on the elapsed time is checked.
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("No descriptor received"));
        QCOMPARE(received.count(), 0);

        // The last two bytes complete "late", which is taken even after the time-out.
        gpSend(peer, "te");
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("late"));
        // After a time-out the held descriptor is logged as "not_received".
        QVERIFY(mLog->mpMessages(TQLogLevelDebug)
                    .contains(mpReceivedLine(QStringLiteral("not_received"), QStringLiteral("late"))));
        // Completing the frame adds no further error.
        QCOMPARE(errors.count(), 2);
    }

    // The descriptor frame and the time-out queued in one pass of the event loop, in either
    // order. The frame has arrived when the time-out runs, so it changes nothing either way.
    void descriptorAndTimeoutInOnePass_data()
    {
        QTest::addColumn<bool>("timeoutFirst");
        QTest::newRow("time-out behind the descriptor") << false;
        QTest::newRow("time-out ahead of the descriptor") << true;
    }
    void descriptorAndTimeoutInOnePass()
    {
        QFETCH(bool, timeoutFirst);
        QTcpSocket *peer = nullptr;
        ConnectionPtr accepted = mpAcceptWaiting(peer);
        QVERIFY(accepted);
        QSignalSpy errors(accepted.get(), &ZNRNetworkConnection::sgError);
        QSignalSpy received(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        gpSend(peer, gpFrame(QStringLiteral("same-pass")));

        // Posts mpOnDescriptorTimeout as a queued call, so it runs only when posted events are
        // delivered, in order with the frame's queued delivery.
        const auto postTimeout = [&] {
            QMetaObject::invokeMethod(accepted.get(), "mpOnDescriptorTimeout", Qt::QueuedConnection);
        };
        // Posting before waitForReadyRead queues the time-out ahead of the frame's own event.
        if (timeoutFirst)
            postTimeout();
        // Reads the frame without running the event loop: its message is queued.
        QVERIFY(mpSocketOf(accepted.get())->waitForReadyRead(5000));
        if (!timeoutFirst)
            postTimeout();
        // The first pass delivers both queued events; the second delivers anything they posted
        // while running.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents();

        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("same-pass"));
        // In either order the timer is gone, no error is raised and the frame is the descriptor.
        QVERIFY(accepted->findChildren<QTimer *>().isEmpty());
        QVERIFY(errors.isEmpty());
        QVERIFY(mLog->mpMessages(TQLogLevelDebug)
                    .contains(mpReceivedLine(QString(), QStringLiteral("same-pass"))));
    }

    // The time-out comes while the descriptor waits unread, as under a backlog: what waits is
    // read first, and only a connection without a whole descriptor frame times out.
    void timeoutWhileBytesWait_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("where"); // the sent bytes when the time-out comes
        QTest::addColumn<QString>("descriptor"); // empty: the time-out takes place
        // The frame of "waiting" is 2+7 = 9 bytes.
        const QByteArray frame = gpFrame(QStringLiteral("waiting"));
        QTest::newRow("whole frame in the system") << frame << "system" << "waiting";
        QTest::newRow("whole frame read, its delivery queued") << frame << "read" << "waiting";
        // The two zero bytes ahead of the frame are a zero block, which is skipped, so the frame
        // behind still counts.
        QTest::newRow("whole frame in the buffer, behind a zero block")
            << QByteArray(2, '\0') + frame << "read" << "waiting";
        QTest::newRow("whole frame and more in the system") << frame + "tail" << "system" << "waiting";
        // frame.left(5) is the 2-byte length and 3 of the 7 text bytes: an incomplete frame that
        // must time out.
        QTest::newRow("part of a frame in the system") << frame.left(5) << "system" << QString();
        QTest::newRow("part of a frame read") << frame.left(5) << "read" << QString();
        QTest::newRow("nothing") << QByteArray() << "system" << QString();
    }
    void timeoutWhileBytesWait()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QString, where);
        QFETCH(QString, descriptor);
        QTcpSocket *peer = nullptr;
        ConnectionPtr accepted = mpAcceptWaiting(peer);
        QVERIFY(accepted);
        QSignalSpy errors(accepted.get(), &ZNRNetworkConnection::sgError);
        QSignalSpy received(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived);
        if (!sent.isEmpty()) {
            gpSend(peer, sent);
            // Waits until the system buffer for the socket holds every sent byte, so "system" rows
            // really have the bytes unread by Qt when the time-out runs.
            QCOMPARE(gpAwaitBytesInSystem(accepted->mpGetSocketDescriptor()), sent.size());
        }
        if (where == "read") // taken in without running the event loop: what it sends is queued
            QVERIFY(mpSocketOf(accepted.get())->waitForReadyRead(5000));

        // A direct call runs the time-out now, ahead of any queued read notification. The rows
        // expecting a descriptor pass only if the time-out reads what already waits before giving
        // up.
        QVERIFY(QMetaObject::invokeMethod(accepted.get(), "mpOnDescriptorTimeout", Qt::DirectConnection));
        // An empty descriptor column marks the rows where the time-out must fire.
        if (descriptor.isEmpty()) {
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No descriptor received"));
            // Delivering queued events afterwards must not produce a late descriptor.
            QCoreApplication::sendPostedEvents();
            QCOMPARE(received.count(), 0);
            return;
        }
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), descriptor);
        // Other errors, such as the zero block's, are allowed; only the time-out error fails the
        // row.
        for (const QList<QVariant> &error : qAsConst(errors))
            QVERIFY2(error.at(0).toString() != "No descriptor received", "timed out");
        // What stays readable is everything after the descriptor frame. For frame plus "tail" that
        // is "tail". With the zero block ahead, the frame starts at 2 and ends at 11, the end of
        // the data, leaving nothing.
        QCOMPARE(accepted->mpReadAll(), sent.mid(sent.indexOf(gpFrame(descriptor)) + gpFrame(descriptor).size()));
    }

    void writesRefusedWhenNotConnected()
    {
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), mpPort(), QStringLiteral("c"));
        // Both write overloads return 0 while nothing is connected.
        QCOMPARE(client.mpWrite("abc", 3), qint64(0));
        QCOMPARE(client.mpWrite(QByteArray("abc")), qint64(0));
        QVERIFY(!client.mpIsConnected());
    }

    // The peer sends and closes: writes are refused from then on, reading goes on.
    void peerClosesFirst()
    {
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        // An accepted socket is writable at once, before and without any sgConnected.
        QCOMPARE(accepted->mpWrite(QByteArray("hi")), qint64(2)); // at once, no sgConnected
        QSignalSpy disconnected(accepted.get(), &ZNRNetworkConnection::sgDisconnected);
        QSignalSpy errors(accepted.get(), &ZNRNetworkConnection::sgError);
        gpSend(peer, "abc");
        peer->disconnectFromHost();

        QTRY_COMPARE(disconnected.count(), 1);
        // The close is also reported through sgError, named after the socket error value.
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("RemoteHostClosedError"));
        QVERIFY(mLog->mpMessages(TQLogLevelDebug)
                    .contains(QStringLiteral("[ZNRNetworkConnection::mpOnSocketConnectionLost]")));
        // Once the connection is lost, both write overloads return 0.
        QCOMPARE(accepted->mpWrite("xyz", 3), qint64(0));
        QCOMPARE(accepted->mpWrite(QByteArray("xyz")), qint64(0));
        QVERIFY(!accepted->mpIsConnected());
        // Bytes that arrived before the close stay readable.
        QCOMPARE(accepted->mpReadAll(), QByteArray("abc"));
    }

    // An error that leaves the socket connected: writes are refused, the state still answers.
    void errorWhileConnected()
    {
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        QSignalSpy errors(accepted.get(), &ZNRNetworkConnection::sgError);
        // Calls the private slot by name with an error that leaves the socket connected.
        QMetaObject::invokeMethod(accepted.get(), "mpOnSocketConnectionError",
                                  Q_ARG(QAbstractSocket::SocketError,
                                        QAbstractSocket::SocketTimeoutError));
        QCOMPARE(errors.count(), 1);
        QVERIFY(accepted->mpIsConnected());
        // After an error, writes return 0 even though mpIsConnected still reports true.
        QCOMPARE(accepted->mpWrite(QByteArray("x")), qint64(0));
        QVERIFY(peer->isOpen());
    }

    void socketErrorNames_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("name");
        // The names of QAbstractSocket::SocketError values 0 to 12 in enum order, so row i checks
        // the name for value i.
        const char *names[] = {"ConnectionRefusedError", "RemoteHostClosedError",
                               "HostNotFoundError", "SocketAccessError", "SocketResourceError",
                               "SocketTimeoutError", "DatagramTooLargeError", "NetworkError",
                               "AddressInUseError", "SocketAddressNotAvailableError",
                               "UnsupportedSocketOperationError",
                               "UnfinishedSocketOperationError",
                               "ProxyAuthenticationRequiredError"};
        for (int i = 0; i < 13; ++i)
            QTest::newRow(names[i]) << i << QString::fromLatin1(names[i]);
        // -1 and values past the 13 names, such as 13 and 22, are all reported as
        // UnknownSocketError.
        QTest::newRow("-1") << -1 << QStringLiteral("UnknownSocketError");
        QTest::newRow("13") << 13 << QStringLiteral("UnknownSocketError");
        QTest::newRow("22") << 22 << QStringLiteral("UnknownSocketError");
    }
    void socketErrorNames()
    {
        QFETCH(int, error);
        QFETCH(QString, name);
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), mpPort(), QStringLiteral("c"));
        QSignalSpy errors(&client, &ZNRNetworkConnection::sgError);
        QVERIFY(QMetaObject::invokeMethod(&client, "mpOnSocketConnectionError",
                                          Q_ARG(QAbstractSocket::SocketError,
                                                QAbstractSocket::SocketError(error))));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), name);
    }

    void refusedConnection()
    {
        const quint16 port = mpPort();
        // The server is closed after its port is read, so nothing listens there and the connection
        // is refused.
        mServer->close();
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), port, QStringLiteral("c"));
        QSignalSpy connected(&client, &ZNRNetworkConnection::sgConnected);
        QSignalSpy errors(&client, &ZNRNetworkConnection::sgError);
        client.mpConnectToHost();
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("ConnectionRefusedError"));
        QCOMPARE(connected.count(), 0);
    }

    // Each connect announces the descriptor again.
    void reconnectAnnouncesAgain()
    {
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), mpPort(), QStringLiteral("again"));
        QSignalSpy connected(&client, &ZNRNetworkConnection::sgConnected);
        QSignalSpy disconnected(&client, &ZNRNetworkConnection::sgDisconnected);
        // Two rounds on one client object: each mpConnectToHost makes a new connection that sends
        // the descriptor again, and the connect and disconnect counts grow by one per round.
        for (int round = 1; round <= 2; ++round) {
            client.mpConnectToHost();
            ConnectionPtr accepted = mpAccept();
            QVERIFY(accepted);
            QSignalSpy received(accepted.get(), &ZNRNetworkConnection::sgDescriptorReceived);
            accepted->mpStartWaitingForDescriptor();
            QTRY_COMPARE(received.count(), 1);
            QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("again"));
            QCOMPARE(connected.count(), round);
            // After mpClose and the disconnect, writes return 0 until the next connect.
            client.mpClose();
            QTRY_COMPARE(disconnected.count(), round);
            QCOMPARE(client.mpWrite(QByteArray("x")), qint64(0));
        }
    }

    void invalidDescriptorRefused_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<int>("bytes");
        // The descriptor must be 1 to 65535 UTF-8 bytes, one past what a 2-byte length can hold is
        // refused: 65536 one-byte characters, or 32768 characters of two bytes each.
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("65536 bytes") << QString(65536, QLatin1Char('x')) << 65536;
        QTest::newRow("65536 bytes, two a character") << QString(32768, QChar(0xe9)) << 65536;
    }
    void invalidDescriptorRefused()
    {
        QFETCH(QString, descriptor);
        QFETCH(int, bytes);
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), mpPort(), descriptor);
        QSignalSpy errors(&client, &ZNRNetworkConnection::sgError);
        client.mpConnectToHost();
        // The socket stays in UnconnectedState: the call refuses before any connection attempt.
        QCOMPARE(mpSocketOf(&client)->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(errors.count(), 0); // reported from the event loop, not inside the call
        QTRY_COMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("InvalidDescriptorError"));
        // The log line gives the UTF-8 byte count, not the character count: 65536 for 32768
        // two-byte characters.
        QVERIFY(mLog->mpMessages(TQLogLevelError)
                    .contains(QStringLiteral("[ZNRNetworkConnection::mpConnectToHost] Descriptor of "
                                             "%1 bytes cannot be announced; not connecting.")
                                  .arg(bytes)));
        // The server sees no connection attempt.
        QVERIFY(!mServer->hasPendingConnections());
    }

    void acceptedSide()
    {
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        QCOMPARE(accepted->mpGetPeerAddress(), QStringLiteral("127.0.0.1"));
        accepted->mpConnectToHost(); // nothing to connect to: it was accepted
        QCOMPARE(mpSocketOf(accepted.get())->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(accepted->mpWrite("ab", 2), qint64(2));
        QCOMPARE(accepted->mpWrite(QByteArray("cd")), qint64(2));
        QCOMPARE(accepted->mpBytesToWrite(), qint64(0));
        accepted->mpFlush();
        // The peer receives both writes in order, 4 bytes in all.
        QTRY_COMPARE(peer->bytesAvailable(), qint64(4));
        QCOMPARE(peer->readAll(), QByteArray("abcd"));

        gpSend(peer, "0123456789");
        QTRY_COMPARE(accepted->mpBytesAvailable(), qint64(10));
        char buffer[4] = {};
        // mpPeek copies without consuming, so the next read starts at '0' again.
        QCOMPARE(accepted->mpPeek(buffer, 3), qint64(3));
        QCOMPARE(QByteArray(buffer, 3), QByteArray("012"));
        // Reads consume in order: 4 bytes, then 2, then mpReadAll takes the last 4.
        QCOMPARE(accepted->mpRead(buffer, 4), qint64(4));
        QCOMPARE(QByteArray(buffer, 4), QByteArray("0123"));
        QCOMPARE(accepted->mpRead(2), QByteArray("45"));
        QCOMPARE(accepted->mpReadAll(), QByteArray("6789"));
        QVERIFY(!mServer->waitForNewConnection(0)); // mpConnectToHost made no connection
    }

    void metaObjects_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("description");
        // Each description is a class line naming the base, then only the methods the class
        // declares, numbered from 0 with access, kind, signature and parameter names; inherited
        // signals are not listed.
        QTest::newRow("ZNRAbstractConnection")
            << &ZNRAbstractConnection::staticMetaObject
            << QStringList{"class ZNRAbstractConnection : ZNRIODevice",
                           "0 public signal sgConnected() []", "1 public signal sgDisconnected() []",
                           "2 public signal sgError(QString) [aError]"};
        // Several private slots listed here are called by name through invokeMethod in the cases
        // above, so renaming them or changing their parameters breaks those cases.
        QTest::newRow("ZNRNetworkConnection")
            << &ZNRNetworkConnection::staticMetaObject
            << QStringList{"class ZNRNetworkConnection : ZNRAbstractConnection",
                           "0 public signal sgDescriptorReceived(QString) [aDescriptor]",
                           "1 private slot mpOnSocketConnectionEstablished() []",
                           "2 private slot mpOnSocketConnectionLost() []",
                           "3 private slot mpOnSocketConnectionDataAvailable() []",
                           "4 private slot mpOnSocketConnectionError(QAbstractSocket::SocketError) [aSocketError]",
                           "5 private slot mpOnMessageReceived(QString) [aMessage]",
                           "6 private slot mpOnDescriptorTimeout() []",
                           "7 private slot mpOnMessageStreamError(QString) [aError]"};
    }
    void metaObjects()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, description);
        QCOMPARE(gpDescribeClass(*meta), description);
    }

    // Casts answer for the connection, then the abstract connection, then the byte device; the
    // inherited signals are reached through the connection's own meta-calls.
    void metaCastsAndInheritedSignals()
    {
        ZNRNetworkConnection connection(QStringLiteral("127.0.0.1"), mpPort(), QStringLiteral("meta"));
        QCOMPARE(connection.metaObject()->superClass(), &ZNRAbstractConnection::staticMetaObject);
        // qt_metacast returns the object's own address for its class and for each base named.
        void *const self = &connection;
        QCOMPARE(connection.qt_metacast("ZNRNetworkConnection"), self);
        QCOMPARE(connection.qt_metacast("ZNRAbstractConnection"), self);
        QCOMPARE(connection.qt_metacast("ZNRIODevice"), self);
        // A class name outside the chain gives null.
        QVERIFY(!connection.qt_metacast("ZNRLocalSocketConnectionIODevice"));
        QSignalSpy ready(&connection, &ZNRIODevice::sgReadyRead);
        QSignalSpy failed(&connection, &ZNRAbstractConnection::sgError);
        const QMetaObject *meta = connection.metaObject();
        // The method at ZNRIODevice's offset is its first own method; the spy shows it is
        // sgReadyRead. Invoking it through the derived meta-object emits the signal.
        QVERIFY(meta->method(ZNRIODevice::staticMetaObject.methodOffset()).invoke(&connection));
        // Offset + 2 is sgError(QString), index 2 in the ZNRAbstractConnection description above.
        QVERIFY(meta->method(ZNRAbstractConnection::staticMetaObject.methodOffset() + 2)
                    .invoke(&connection, Q_ARG(QString, QStringLiteral("x"))));
        QCOMPARE(ready.count(), 1);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("x"));
    }

    // Destroying a connected connection is silent: no sgDisconnected, no loss line.
    void destroyConnected()
    {
        // Made with new so it can be deleted mid-case while still connected.
        auto *client = new ZNRNetworkConnection(QStringLiteral("127.0.0.1"), mpPort(),
                                                QStringLiteral("gone"));
        QSignalSpy connected(client, &ZNRNetworkConnection::sgConnected);
        QSignalSpy disconnected(client, &ZNRNetworkConnection::sgDisconnected);
        client->mpConnectToHost();
        ConnectionPtr accepted = mpAccept();
        QVERIFY(accepted);
        QTRY_COMPARE(connected.count(), 1);
        QSignalSpy peerErrors(accepted.get(), &ZNRNetworkConnection::sgError);
        // The destructor emits no sgDisconnected and logs only its own line. The peer still sees
        // the close, as RemoteHostClosedError.
        delete client;
        QCOMPARE(disconnected.count(), 0);
        const QStringList lines = mLog->mpMessages(TQLogLevelDebug);
        QVERIFY(lines.contains(QStringLiteral("[ZNRNetworkConnection::~ZNRNetworkConnection]")));
        QVERIFY(!lines.contains(QStringLiteral("[ZNRNetworkConnection::mpOnSocketConnectionLost]")));
        QTRY_COMPARE(peerErrors.count(), 1);
        QCOMPARE(peerErrors.at(0).at(0).toString(), QStringLiteral("RemoteHostClosedError"));
    }

    void descriptorForLog_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("logged");
        // Printable ASCII is logged unchanged.
        QTest::newRow("plain") << QStringLiteral("viewer 1") << QStringLiteral("viewer 1");
        // Control characters become \x followed by two lower-case hex digits.
        QTest::newRow("line break and tab")
            << QStringLiteral("a\nb\tc\r") << QStringLiteral("a\\x0ab\\x09c\\x0d");
        // A backslash is doubled, so an escape sequence already in the text cannot be mistaken for
        // one produced by escaping.
        QTest::newRow("backslash") << QStringLiteral("a\\x0a") << QStringLiteral("a\\\\x0a");
        QTest::newRow("nul, escape, delete")
            << QString::fromLatin1("\0\x1b\x7f", 3) << QStringLiteral("\\x00\\x1b\\x7f");
        // C1 controls are escaped with \x as well.
        QTest::newRow("C1 control") << QString(QChar(0x85)) << QStringLiteral("\\x85");
        QTest::newRow("line separator, right-to-left override")
            << QString(QChar(0x2028)) + QChar(0x202e) << QStringLiteral("\\u2028\\u202e");
        // Other printable non-ASCII text is kept as it is.
        QTest::newRow("printable non-ASCII")
            << QString::fromUtf8("\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80")
            << QString::fromUtf8("\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80");
        // Text longer than 256 characters keeps its first 256, then "...[N characters]" with the
        // full original length.
        QTest::newRow("300 characters")
            << QString(300, QLatin1Char('a'))
            << QString(256, QLatin1Char('a')) + QStringLiteral("...[300 characters]");
        // A cut at 256 would split the surrogate pair at positions 255 and 256, so it stops at
        // 255. The count is 255 + 2 code units + 'b' = 258.
        QTest::newRow("cut before a surrogate pair")
            << QString(255, QLatin1Char('a')) + QString::fromUtf8("\xf0\x9f\x98\x80") + QLatin1Char('b')
            << QString(255, QLatin1Char('a')) + QStringLiteral("...[258 characters]");
        // The limit counts input characters, not escaped output: 256 line breaks become 1024
        // output characters.
        QTest::newRow("65535 line breaks")
            << QString(65535, QLatin1Char('\n'))
            << QStringLiteral("\\x0a").repeated(256) + QStringLiteral("...[65535 characters]");
    }
    void descriptorForLog()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, logged);
        QCOMPARE(gpDescriptorForLog(descriptor), logged);
    }

    // Valid means 1 to 65535 UTF-8 bytes. The rows sit on both sides of the limit: 21845*3 = 65535
    // but 21846*3 = 65538, and 16383*4 = 65532 but 16384*4 = 65536.
    void validDescriptor_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one byte") << QStringLiteral("x") << true;
        QTest::newRow("65535 one-byte") << QString(65535, QLatin1Char('x')) << true;
        QTest::newRow("65536 one-byte") << QString(65536, QLatin1Char('x')) << false;
        QTest::newRow("65535 in three-byte") << QString(21845, QChar(0x65e5)) << true;
        QTest::newRow("65538 in three-byte") << QString(21846, QChar(0x65e5)) << false;
        const QString emoji = QString::fromUtf8("\xf0\x9f\x98\x80");
        QTest::newRow("65532 in four-byte") << emoji.repeated(16383) << true;
        QTest::newRow("65536 in four-byte") << emoji.repeated(16384) << false;
    }
    void validDescriptor()
    {
        QFETCH(QString, descriptor);
        QFETCH(bool, valid);
        QCOMPARE(gpIsValidDescriptor(descriptor), valid);
    }
};

QTEST_GUILESS_MAIN(TestZNRNetworkConnection)
#include "tst_znrnetworkconnection.moc"
