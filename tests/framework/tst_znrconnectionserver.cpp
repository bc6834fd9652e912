#include "ClosedClients.h"
#include "DescriptorLimit.h"
#include "FakeClockPlatform.h"
#include "LogRecorder.h"
#include "SystemListenLimit.h"
#include "TcpTestSupport.h"
#include "TestBinary.h"
#include "ZNRConnectionHandler.h"
#include "ZNRConnectionServer.h"
#include "ZNRNetworkConnection.h"

#include <QProcess>
#include <QSocketNotifier>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

namespace {
const QString kDestroyedLine = QStringLiteral("[ZNRNetworkConnection::~ZNRNetworkConnection]");

QString gpPendingLine(const QString &acReason)
{
    return QStringLiteral("[ZNRConnectionServer::mpOnConnectionError] Pending incoming connection "
                          "closed before descriptor was received due to error <<%1>>.")
        .arg(acReason);
}

const QString kAcceptFailureTag = QStringLiteral("[ZNRAcceptWatch::mpOnAcceptFailure]");

QString gpUnhandledLine(const QString &acDescriptor)
{
    return QStringLiteral("Deleting unhandled connection with descriptor <<%1>>").arg(acDescriptor);
}

// Counts the times the event loop serves a listening socket (each QEvent::SockAct that reaches
// the socket's read notifier has Qt try to take connections in) while a timer runs.
class ServedWhileRunning : public QObject
{
public:
    explicit ServedWhileRunning(const QTimer *apTimer) : mTimer(apTimer) {}
    bool eventFilter(QObject *, QEvent *apEvent) override
    {
        count += apEvent->type() == QEvent::SockAct && mTimer->isActive();
        return false;
    }

    int count = 0;

private:
    const QTimer *mTimer;
};

// The length of each pause of a server's accept watch that began after a turn which took
// connections in, noted as the pause ends (before the watch looks again); pauses after turns
// that took none in are not noted.
class PausesAfterTakingIn : public QObject
{
public:
    PausesAfterTakingIn(QTcpServer *apServer, QTimer *apPause) : mPause(apPause)
    {
        connect(apServer, &QTcpServer::newConnection, this, [this] { ++mTakenIn; });
        apPause->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *apEvent) override
    {
        if (apEvent->type() != QEvent::Timer)
            return false;
        if (mTakenIn > 0)
            lengths << mPause->interval();
        mTakenIn = 0;
        return false;
    }
    QString mpDescribe() const
    {
        QStringList texts;
        for (const int length : lengths)
            texts << QString::number(length);
        return QStringLiteral("pauses after turns that took connections in (ms): ")
               + texts.join(QLatin1Char(' '));
    }

    QVector<int> lengths;

private:
    const QTimer *mPause;
    int mTakenIn = 0;
};

// The read notifier through which the event loop serves Qt's listening socket (it takes
// connections in on each QEvent::SockAct); null when there is none.
QSocketNotifier *gpListeningNotifier(const QTcpServer &acServer)
{
    const QList<QSocketNotifier *> notifiers = acServer.findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == acServer.socketDescriptor())
            return notifier;
    }
    return nullptr;
}

// Records what it is offered; when it accepts it owns the connection and collects what the
// connection reads from then on (and, echoing, sends it back).
class RecordingHandler : public ZNRConnectionHandler
{
public:
    explicit RecordingHandler(bool aAccept, bool aEcho = false) : mAccept(aAccept), mEcho(aEcho) {}

    bool mpHandleIncomingConnection(ZNRNetworkConnection *apConnection, QString aDescriptor) override
    {
        descriptors << aDescriptor;
        if (onCall)
            onCall();
        if (!mAccept)
            return false;
        owned.emplace_back(apConnection);
        QObject::connect(apConnection, &ZNRNetworkConnection::sgReadyRead, apConnection,
                         [this, apConnection] {
                             const QByteArray read = apConnection->mpReadAll();
                             bytes += read;
                             if (mEcho)
                                 apConnection->mpWrite(read);
                         });
        return true;
    }

    QStringList descriptors;
    std::function<void()> onCall;
    std::vector<std::unique_ptr<ZNRNetworkConnection>> owned;
    QByteArray bytes;

private:
    bool mAccept;
    bool mEcho;
};
} // namespace

class TestZNRConnectionServer : public QObject
{
    Q_OBJECT

private:
    static constexpr int kAnyLevel = -100;
    ZNRConnectionServer *mServer = nullptr;
    LogRecorder *mLog = nullptr;

    quint16 mpPort() const { return mServer->serverPort(); }
    int mpCount(const QString &acLine) const { return mLog->mpMessages().count(acLine); }
    // Lines of any level, or of one level only.
    int mpLinesStartingWith(const QString &acStart, int aLevel = kAnyLevel) const
    {
        int count = 0;
        for (const QString &line : aLevel == kAnyLevel ? mLog->mpMessages() : mLog->mpMessages(aLevel))
            count += line.startsWith(acStart);
        return count;
    }
    // What Qt does when an accept fails: it stops accepting and reports the error.
    static void mpFailAccepting(QTcpServer *apServer)
    {
        apServer->pauseAccepting();
        emit apServer->acceptError(QAbstractSocket::SocketResourceError);
    }
    int mpPendingLines() const
    {
        return mpLinesStartingWith(QStringLiteral("[ZNRConnectionServer::mpOnConnectionError]"));
    }
    // The sanitizers check a call on an object of a type they have not met before by opening a
    // pipe, which fails while no descriptor is free: what runs then is run once here, on the
    // fixture's server (so that a server under test stays fresh), while descriptors are free: a
    // connection handed to no handler, one whose peer closes before its descriptor, the clock,
    // and the look at what waits for a connection whose descriptor time-out comes.
    void mpRunOnceWhatRunsWithoutDescriptors()
    {
        QTcpSocket *early = gpConnectRaw(mpPort(), this);
        gpSend(early, gpFrame(QStringLiteral("early")));
        QTRY_COMPARE(mpCount(gpUnhandledLine(QStringLiteral("early"))), 1);
        delete early;
        gpConnectRaw(mpPort(), this)->disconnectFromHost();
        QTRY_COMPARE(mpPendingLines(), 1);
        ClockPlatform::mpGet()->mpGetMonotonicMs();
        ZNRNetworkConnection(QStringLiteral("127.0.0.1"), mpPort(), QStringLiteral("unsent"))
            .mpBytesWaitingInSystem();
    }

private slots:
    void init()
    {
        mServer = new ZNRConnectionServer(this);
        QVERIFY(mServer->listen(QHostAddress::LocalHost, 0));
        mLog = LogRecorder::mpAttach();
    }

    void cleanup()
    {
        delete mServer;
        mLog->mpDetach();
    }

    // Each time the server listens, the system may queue as many connections waiting to be
    // taken in as it allows any socket (Qt on its own asks for room for 50).
    void listensWithTheSystemsQueue_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("again");
        QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false;
        QTest::newRow("listening again after closing") << QStringLiteral("127.0.0.1") << true;
    }
    void listensWithTheSystemsQueue()
    {
        QFETCH(QString, address);
        QFETCH(bool, again);
        const int systemLimit = gpSystemListenLimit();
        if (systemLimit < 0)
            QSKIP("net.core.somaxconn cannot be read");
        ZNRConnectionServer server;
        if (!server.listen(QHostAddress(address), 0))
            QSKIP(qPrintable(QStringLiteral("cannot listen on %1: %2").arg(address, server.errorString())));
        if (again) {
            server.close();
            QVERIFY(server.listen(QHostAddress(address), 0));
        }
        QCOMPARE(gpListenQueueLength(server.socketDescriptor()), systemLimit);
        QCOMPARE(mpLinesStartingWith(QStringLiteral("[ZNRConnectionServer::listen]")), 0);
    }

    void noHandler_data()
    {
        QTest::addColumn<QString>("descriptor");
        QTest::addColumn<QString>("logged");
        QTest::newRow("plain") << QStringLiteral("orphan") << QStringLiteral("orphan");
        QTest::newRow("the time-out's word") << QStringLiteral("not_received")
                                             << QStringLiteral("not_received");
        QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("a\\x0ab");
    }
    void noHandler()
    {
        QFETCH(QString, descriptor);
        QFETCH(QString, logged);
        ZNRNetworkConnection client(QStringLiteral("127.0.0.1"), mpPort(), descriptor);
        QSignalSpy disconnected(&client, &ZNRNetworkConnection::sgDisconnected);
        client.mpConnectToHost();
        QTRY_COMPARE(mpCount(gpUnhandledLine(logged)), 1);
        QCOMPARE(mpCount(kDestroyedLine), 1);
        QTRY_COMPARE(disconnected.count(), 1);
        QCOMPARE(mpPendingLines(), 0);
    }

    // The first declines, the second takes the connection, the third is never asked. Bytes
    // that came right behind the descriptor reach the new owner.
    void firstDeclinesSecondAccepts()
    {
        RecordingHandler first(false), second(true), third(true);
        mServer->mpAddHandler(&first);
        mServer->mpAddHandler(&second);
        mServer->mpAddHandler(&third);
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        gpSend(peer, gpFrame(QStringLiteral("viewer")) + "payload");

        QTRY_COMPARE(second.owned.size(), size_t(1));
        QCOMPARE(first.descriptors, QStringList{QStringLiteral("viewer")});
        QCOMPARE(second.descriptors, QStringList{QStringLiteral("viewer")});
        QVERIFY(third.descriptors.isEmpty());
        QTRY_COMPARE(second.bytes, QByteArray("payload"));

        second.owned.front()->mpWrite(QByteArray("pong"));
        QTRY_COMPARE(peer->bytesAvailable(), qint64(4));
        QCOMPARE(peer->readAll(), QByteArray("pong"));
        QCOMPARE(mpCount(kDestroyedLine), 0);
        QCOMPARE(mpPendingLines(), 0);
    }

    // Peers that fail before their descriptor: deleted once, with the first reason; no handler
    // is asked.
    void failsBeforeDescriptor_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("close");
        QTest::addColumn<QStringList>("reasons");
        QTest::newRow("peer closes")
            << QByteArray() << true
            << QStringList{QStringLiteral("RemoteHostClosedError"), QStringLiteral("disconnected")};
        QTest::newRow("peer closes inside a frame")
            << QByteArray("\x00\x09vie", 5) << true
            << QStringList{QStringLiteral("RemoteHostClosedError"), QStringLiteral("disconnected")};
        QTest::newRow("zero-length first frame")
            << QByteArray("\x00\x00", 2) + gpFrame(QStringLiteral("viewer")) << false
            << QStringList{QStringLiteral("Zero block encountered.")};
    }
    void failsBeforeDescriptor()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, close);
        QFETCH(QStringList, reasons);
        RecordingHandler handler(true);
        mServer->mpAddHandler(&handler);
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        gpSend(peer, bytes);
        if (close)
            peer->disconnectFromHost();

        QTRY_COMPARE(mpCount(kDestroyedLine), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(mpPendingLines(), 1);
        int logged = 0;
        for (const QString &reason : reasons)
            logged += mpCount(gpPendingLine(reason));
        QCOMPARE(logged, 1);
        QVERIFY(handler.descriptors.isEmpty());
    }

    // A peer that stays silent is dropped after the descriptor wait.
    void silentPeer()
    {
        RecordingHandler handler(true);
        mServer->mpAddHandler(&handler);
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        QElapsedTimer clock;
        clock.start();
        QTRY_COMPARE_WITH_TIMEOUT(mpCount(gpPendingLine(QStringLiteral("No descriptor received"))),
                                  1, 5000);
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(mpCount(kDestroyedLine), 1);
        QTRY_COMPARE(peer->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(handler.descriptors.isEmpty());
    }

    // After the hand-over the server leaves the connection alone, and what it still reports
    // touches no other pending connection.
    void handedOverConnectionFailsLater()
    {
        RecordingHandler handler(true);
        mServer->mpAddHandler(&handler);
        QTcpSocket *silent = gpConnectRaw(mpPort(), this);
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        gpSend(peer, gpFrame(QStringLiteral("taken")));
        QTRY_COMPARE(handler.owned.size(), size_t(1));
        QSignalSpy disconnected(handler.owned.front().get(), &ZNRNetworkConnection::sgDisconnected);
        QSignalSpy errors(handler.owned.front().get(), &ZNRNetworkConnection::sgError);

        peer->disconnectFromHost();
        QTRY_COMPARE(disconnected.count(), 1);
        QCOMPARE(errors.count(), 1);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(mpPendingLines(), 0);
        QCOMPARE(mpCount(kDestroyedLine), 0);
        QCOMPARE(silent->state(), QAbstractSocket::ConnectedState);
    }

    void severalAtOnce()
    {
        RecordingHandler handler(true);
        mServer->mpAddHandler(&handler);
        QStringList expected;
        for (int i = 0; i < 6; ++i) {
            QTcpSocket *peer = gpConnectRaw(mpPort(), this);
            gpSend(peer, gpFrame(QStringLiteral("c%1").arg(i)));
            expected << QStringLiteral("c%1").arg(i);
        }
        QTRY_COMPARE(handler.owned.size(), size_t(6));
        QStringList got = handler.descriptors;
        got.sort();
        QCOMPARE(got, expected);
        QCOMPARE(mpPendingLines(), 0);
    }

    // A handler removed while the pass runs is not asked any more; one added is asked from the
    // next pass on.
    void handlersChangedDuringPass()
    {
        RecordingHandler first(false), removed(true), last(true), added(true);
        first.onCall = [&] {
            mServer->mpRemoveHandler(&removed);
            mServer->mpAddHandler(&added);
        };
        mServer->mpAddHandler(&first);
        mServer->mpAddHandler(&removed);
        mServer->mpAddHandler(&last);
        QTcpSocket *peer = gpConnectRaw(mpPort(), this);
        gpSend(peer, gpFrame(QStringLiteral("one")));
        QTRY_COMPARE(last.owned.size(), size_t(1));
        QVERIFY(removed.descriptors.isEmpty());
        QVERIFY(added.descriptors.isEmpty());

        first.onCall = nullptr;
        mServer->mpRemoveHandler(&last);
        QTcpSocket *other = gpConnectRaw(mpPort(), this);
        gpSend(other, gpFrame(QStringLiteral("two")));
        QTRY_COMPARE(added.owned.size(), size_t(1));
        QCOMPARE(added.descriptors, QStringList{QStringLiteral("two")});
    }

    void destructorDeletesPending()
    {
        QSignalSpy accepted(mServer, &QTcpServer::newConnection);
        QTcpSocket *first = gpConnectRaw(mpPort(), this);
        QTcpSocket *second = gpConnectRaw(mpPort(), this);
        QTRY_COMPARE(accepted.count(), 2); // the server's own slot took each one before
        QCOMPARE(mpCount(kDestroyedLine), 0);
        delete mServer;
        mServer = nullptr;
        QCOMPARE(mpCount(kDestroyedLine), 2);
        QTRY_COMPARE(first->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(second->state(), QAbstractSocket::UnconnectedState);
    }

    // Descriptors that arrive together with the peer's close: each connection is either handed
    // over or deleted, never both, and nothing reaches a connection that is gone.
    void descriptorRacesClose()
    {
        RecordingHandler handler(true);
        mServer->mpAddHandler(&handler);
        const int peers = 20;
        for (int i = 0; i < peers; ++i) {
            QTcpSocket *peer = gpConnectRaw(mpPort(), this);
            gpSend(peer, gpFrame(QStringLiteral("r%1").arg(i)));
            peer->disconnectFromHost();
        }
        QTRY_COMPARE(int(handler.owned.size()) + mpPendingLines(), peers);
        QCoreApplication::sendPostedEvents();
        QCOMPARE(int(handler.owned.size()) + mpPendingLines(), peers);
        QCOMPARE(mpCount(kDestroyedLine), mpPendingLines());
        QCOMPARE(handler.descriptors.removeDuplicates(), 0);
    }

    // The process runs out of descriptors while silent peers wait to be taken in: accepting
    // fails, is said once and tried again after pauses, between which the event loop leaves the
    // listening socket alone (it would spin on it), until the silent peers have gone; then new
    // peers get through, and accepting goes on without pauses. A fresh server meets the failure
    // as the first error of its listening socket, which Qt reports. Qt keeps the first error it
    // meets: a server whose last turn of accepting ended on the ordinary "nothing waiting" meets
    // it as a temporary one, which Qt neither reports nor pauses on; only the watch's own look
    // at what waits tells it.
    void acceptsAgainAfterRunningOutOfDescriptors_data()
    {
        QTest::addColumn<bool>("nothingWaitingKept");
        QTest::newRow("fresh server") << false;
        QTest::newRow("last turn ended on nothing waiting") << true;
    }
    void acceptsAgainAfterRunningOutOfDescriptors()
    {
        QFETCH(bool, nothingWaitingKept);
        mpRunOnceWhatRunsWithoutDescriptors();
        if (QTest::currentTestFailed())
            return;
        ZNRConnectionServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        RecordingHandler handler(true);
        server.mpAddHandler(&handler);
        // Looked up and counted while descriptors are free: the watch's looks after a pause, and
        // the times the event loop serves the listening socket during a pause.
        const QTimer *pause = server.findChild<QTimer *>();
        int looks = 0;
        connect(pause, &QTimer::timeout, &server, [&looks] { ++looks; });
        QSocketNotifier *notifier = gpListeningNotifier(server);
        QVERIFY(notifier);
        ServedWhileRunning servedInPause(pause);
        notifier->installEventFilter(&servedInPause);
        QEvent other(QEvent::User);
        QCoreApplication::sendEvent(notifier, &other); // the counter's first call
        if (nothingWaitingKept) {
            // One turn, run here and not from the event loop, takes a connection in and ends on
            // "nothing waiting"; the watch's look that would make Qt forget it is queued, and
            // runs only once the descriptors have run out.
            QSignalSpy accepted(&server, &QTcpServer::newConnection);
            gpSend(gpConnectRaw(server.serverPort(), this), gpFrame(QStringLiteral("before")));
            QVERIFY(server.waitForNewConnection(5000));
            QCOMPARE(accepted.count(), 1);
        }
        QList<QTcpSocket *> silent;
        for (int i = 0; i < 20; ++i)
            silent << gpConnectRaw(server.serverPort(), this); // queued by the system
        {
            const DescriptorLimit limit(gpLimitLeavingFree(6));
            QVERIFY2(limit.mpIsSet(), qPrintable(limit.mpError()));
            QTRY_COMPARE(mpLinesStartingWith(kAcceptFailureTag, TQLogLevelError), 1);
            QVERIFY(pause->isActive());
            QVERIFY(server.isListening());
            // Paused, the listening socket is not served between the watch's looks.
            const int looked = looks;
            QTRY_VERIFY(looks >= looked + 2);
            QCOMPARE(servedInPause.count, 0);

            qDeleteAll(silent);
            gpSend(gpConnectRaw(server.serverPort(), this), gpFrame(QStringLiteral("after")));
            QTRY_VERIFY_WITH_TIMEOUT(handler.descriptors.contains(QStringLiteral("after")), 10000);
        }
        QCOMPARE(servedInPause.count, 0);
        QCOMPARE(handler.descriptors.contains(QStringLiteral("before")), nothingWaitingKept);
        for (int i = 0; i < 3; ++i) {
            const QString descriptor = QStringLiteral("again %1").arg(i);
            gpSend(gpConnectRaw(server.serverPort(), this), gpFrame(descriptor));
            QTRY_VERIFY(handler.descriptors.contains(descriptor));
            QVERIFY(!pause->isActive());
        }
        QCOMPARE(mpLinesStartingWith(kAcceptFailureTag), 1);
    }

    // 1,200 peers connect and close before a server made as any user of it does takes them in,
    // and one more client connects behind them; then the process may keep only 64 descriptors
    // open. The server takes the closed connections in a few dozen at a time, runs out of
    // descriptors after each batch and pauses, and closes each of them at once: every pause
    // after a turn that took connections in is the first one (with pauses growing to a second,
    // the client would wait many seconds), the failures are said once, and the client is
    // served.
    void closedConnectionsWorkedOff()
    {
        constexpr int kClosed = 1200;
        constexpr rlim_t kLimit = 64;
        const int systemLimit = gpSystemListenLimit();
        if (systemLimit >= 0 && systemLimit <= kClosed)
            QSKIP("the system queues fewer connections for a server than there are clients");
        mpRunOnceWhatRunsWithoutDescriptors();
        if (QTest::currentTestFailed())
            return;
        ZNRConnectionServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        RecordingHandler handler(true);
        server.mpAddHandler(&handler);
        PausesAfterTakingIn pauses(&server, server.findChild<QTimer *>());
        QCOMPARE(gpConnectAndClose(server.serverPort(), kClosed), QString());
        gpSend(gpConnectRaw(server.serverPort(), this), gpFrame(QStringLiteral("after")));
        QVERIFY2(gpLimitLeavingFree(16) <= kLimit, "too many descriptors open for the test");
        {
            const DescriptorLimit limit(kLimit);
            QVERIFY2(limit.mpIsSet(), qPrintable(limit.mpError()));
            // Generous: what is checked is the pauses' lengths, below.
            QTRY_VERIFY_WITH_TIMEOUT(handler.descriptors.contains(QStringLiteral("after")), 60000);
        }
        // Each turn takes fewer than kLimit in, and all but the last end on a failure.
        QVERIFY(pauses.lengths.size() >= kClosed / int(kLimit));
        QVERIFY2(pauses.lengths == QVector<int>(pauses.lengths.size(), 100),
                 qPrintable(pauses.mpDescribe()));
        QCOMPARE(mpLinesStartingWith(kAcceptFailureTag, TQLogLevelError), 1);
        QCOMPARE(handler.descriptors, QStringList{QStringLiteral("after")});
    }

    // The pause before accepting again after each failure: 100 ms, doubled by every failure
    // in a row with nothing taken in between up to 1000 ms; a turn that took connections in
    // before a failure sets the pause back to 100 ms, within the same run. After ten seconds
    // without a failure a new run begins, said anew.
    void acceptRetryPauses_data()
    {
        QTest::addColumn<QList<int>>("gaps"); // milliseconds before each failure
        QTest::addColumn<QList<int>>("takenIn"); // failures before which a connection is taken in
        QTest::addColumn<QList<int>>("pauses");
        QTest::addColumn<int>("lines");
        QTest::newRow("one") << QList<int>{0} << QList<int>{} << QList<int>{100} << 1;
        QTest::newRow("in a row, up to the longest pause")
            << QList<int>{0, 100, 200, 400, 800, 1000, 1000} << QList<int>{}
            << QList<int>{100, 200, 400, 800, 1000, 1000, 1000} << 1;
        QTest::newRow("ten seconds apart: still one run")
            << QList<int>{0, 10000} << QList<int>{} << QList<int>{100, 200} << 1;
        QTest::newRow("a run over, another begins")
            << QList<int>{0, 100, 200, 10001, 100} << QList<int>{}
            << QList<int>{100, 200, 400, 100, 200} << 2;
        QTest::newRow("connections taken in before every failure")
            << QList<int>{0, 100, 100, 100, 100} << QList<int>{0, 1, 2, 3, 4}
            << QList<int>{100, 100, 100, 100, 100} << 1;
        QTest::newRow("taken in after failures in a row")
            << QList<int>{0, 100, 200, 400, 100, 200} << QList<int>{3}
            << QList<int>{100, 200, 400, 100, 200, 400} << 1;
    }
    void acceptRetryPauses()
    {
        QFETCH(QList<int>, gaps);
        QFETCH(QList<int>, takenIn);
        QFETCH(QList<int>, pauses);
        QFETCH(int, lines);
        FakeClockPlatform clock;
        ZNRConnectionServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        gpConnectRaw(server.serverPort(), this); // waits to be taken in
        QTimer *pause = server.findChild<QTimer *>();
        for (int i = 0; i < gaps.size(); ++i) {
            clock.mpAdvance(gaps.at(i));
            if (takenIn.contains(i)) {
                // A turn takes what waits in (accepting paused or not); another connection waits.
                QSignalSpy accepted(&server, &QTcpServer::newConnection);
                QVERIFY(server.waitForNewConnection(5000));
                QCOMPARE(accepted.count(), 1);
                gpConnectRaw(server.serverPort(), this);
            }
            mpFailAccepting(&server);
            QVERIFY(pause->isActive());
            QCOMPARE(pause->interval(), pauses.at(i));
        }
        QCOMPARE(mpLinesStartingWith(kAcceptFailureTag, TQLogLevelError), lines);
        QVERIFY(mLog->mpMessages(TQLogLevelError)
                    .last()
                    .startsWith(kAcceptFailureTag + " Could not accept a connection: "
                                                    "SocketResourceError ("));
        // Accepting goes on after the pause.
        RecordingHandler handler(true);
        server.mpAddHandler(&handler);
        gpSend(gpConnectRaw(server.serverPort(), this), gpFrame(QStringLiteral("resumed")));
        QTRY_COMPARE(handler.descriptors, QStringList{QStringLiteral("resumed")});
    }

    // A failure reported while no connection waits is the error Qt kept from before, reported
    // again at the end of a turn that took every connection in: accepting goes on at once.
    void keptErrorIsNoFailure()
    {
        RecordingHandler handler(true);
        mServer->mpAddHandler(&handler);
        mpFailAccepting(mServer);
        QVERIFY(!mServer->findChild<QTimer *>()->isActive());
        gpSend(gpConnectRaw(mpPort(), this), gpFrame(QStringLiteral("at once")));
        QTRY_COMPARE(handler.descriptors, QStringList{QStringLiteral("at once")});
        QCOMPARE(mpLinesStartingWith(kAcceptFailureTag), 0);
    }

    // A server closed during the pause is left closed.
    void closedDuringRetryPause()
    {
        gpConnectRaw(mpPort(), this); // waits to be taken in
        mpFailAccepting(mServer);
        mServer->close();
        QTimer *pause = mServer->findChild<QTimer *>();
        QVERIFY(pause->isActive());
        QTRY_VERIFY(!pause->isActive());
        QVERIFY(!mServer->isListening());
    }

    // 3,000 clients connect at once to a server made and started as any user of it does, each
    // sending its descriptor and a block behind it in one write, while the application is
    // busy: the server's queue holds them all, the server takes all of them in one go and then,
    // busy, gets back to them only when their descriptor time-outs are due. Every descriptor
    // waits unread by then; every client is handed over all the same, and its block echoed.
    void burstOfClients()
    {
        constexpr int kClients = 3000;
        const DescriptorLimit limit(std::max<rlim_t>(gpDescriptorSoftLimit(), kClients + 512));
        if (!limit.mpIsSet())
            QSKIP(qPrintable(limit.mpError()));
        // The clients all connect before the server takes any: the queue the server listens
        // with holds them all where the system allows a queue that long.
        const int systemLimit = gpSystemListenLimit();
        if (systemLimit >= 0 && systemLimit < kClients)
            QSKIP("the system queues fewer connections for a server than there are clients");
        ZNRConnectionServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        RecordingHandler handler(true, true);
        server.mpAddHandler(&handler);
        int accepted = 0;
        connect(&server, &QTcpServer::newConnection, this, [&accepted] {
            // Busy past the descriptor wait right after taking the last one, as a server is
            // that has more work than it can keep up with.
            if (++accepted == kClients)
                QThread::msleep(ZNRNetworkConnection::kDescriptorTimeoutMs + 100);
        });
        QProcess peer;
        peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        peer.start(gpTestBinary(QStringLiteral("tcp_burst_peer")),
                   {QString::number(server.serverPort()), QString::number(kClients)});
        QVERIFY2(peer.waitForStarted(), qPrintable(peer.errorString()));
        // Every client connected and sent before the server takes the first one.
        while (!peer.canReadLine() && peer.waitForReadyRead(60000)) {
        }
        QCOMPARE(QString::fromUtf8(peer.readLine()).trimmed(),
                 QStringLiteral("connected %1").arg(kClients));
        // A timer of the application falls due as the burst is taken (any timer will do): the
        // event loop then runs the time-outs that fell due meanwhile before it reads a socket.
        QTimer due;
        due.setSingleShot(true);
        due.start(0);

        QTRY_VERIFY_WITH_TIMEOUT(peer.canReadLine() || peer.state() == QProcess::NotRunning, 120000);
        QCOMPARE(accepted, kClients);
        QCOMPARE(QString::fromUtf8(peer.readLine()).trimmed(),
                 QStringLiteral("echoed %1 closed 0").arg(kClients));
        QCOMPARE(int(handler.owned.size()), kClients);
        QCOMPARE(mpPendingLines(), 0);
        peer.closeWriteChannel();
        QVERIFY(peer.waitForFinished(20000));
        QCOMPARE(peer.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestZNRConnectionServer)
#include "tst_znrconnectionserver.moc"
