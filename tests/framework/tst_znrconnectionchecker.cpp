/*
 * Tests ZNRConnectionChecker over a ZNRMessageStream fed by a fake device, with a fake clock and
 * the checker's slots run by hand instead of by its timers. It covers when the checker reports the
 * silence since its activation or since the last received message, what sgConnectionLost carries,
 * the alive frame it writes, what it does while inactive and after its stream is gone, and how the
 * reported value is capped. init builds the clock, the log recorder, the device and a listening
 * stream in that order, and each test then makes its checker with mpChecker. Two tests use real
 * TCP or local sockets, and one runs in real time.
 */
#include "BlockTestSupport.h"
#include "FakeClockPlatform.h"
#include "FakeConnectionDevice.h"
#include "LocalSocketPair.h"
#include "LogRecorder.h"
#include "LoopbackPair.h"
#include "TcpTestSupport.h"
#include "ZNRConnectionChecker.h"
#include "ZNRMessageStream.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestConnectionChecker : public QObject
{
    Q_OBJECT

private:
    // Attached anew in each init; its items are cleared after the stream starts listening, so a
    // test sees only lines logged from then on.
    LogRecorder *mLog = nullptr;
    std::unique_ptr<FakeClockPlatform> mClock; // installed from init to cleanup
    std::unique_ptr<FakeConnectionDevice> mDevice;
    ZNRMessageStream *mStream = nullptr; // a child of the device

    // Timers that never fire: the slots are run by hand.
    std::unique_ptr<ZNRConnectionChecker> mpChecker(quint32 aLimitMs = 1000)
    {
        // The last two intervals are an hour each, so no timer fires during a test; the default
        // limit of 1000 ms is the one limit_data's rows are built around.
        return std::make_unique<ZNRConnectionChecker>(mStream, aLimitMs, 3600000, 3600000);
    }

private slots:
    void init()
    {
        // Made before the stream and any checker, so the times they read come from the fake clock.
        mClock = std::make_unique<FakeClockPlatform>();
        mLog = LogRecorder::mpAttach();
        mDevice = std::make_unique<FakeConnectionDevice>();
        mStream = new ZNRMessageStream(mDevice.get());
        mStream->mpStartListening(false);
        // Drops whatever setting up the stream logged, so limit can check that a quiet check logs
        // nothing at all.
        mLog->mItems.clear();
    }
    void cleanup()
    {
        // Deleting the device also deletes mStream, its child; this happens before the log is
        // detached and the clock removed, so their destruction still meets both.
        mDevice.reset();
        mLog->mpDetach();
        mClock.reset();
    }

    void limit_data()
    {
        QTest::addColumn<qint64>("silence");
        QTest::addColumn<bool>("reported");
        // The limit is exclusive: with a limit of 1000, a silence of exactly 1000 ms is no loss,
        // while 1001 ms is.
        QTest::newRow("at the limit") << qint64(1000) << false;
        QTest::newRow("1 ms above") << qint64(1001) << true;
    }
    void limit()
    {
        QFETCH(qint64, silence);
        QFETCH(bool, reported);
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        checker->mpActivate();
        mClock->mpAdvance(silence);
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), reported ? 1 : 0);
        if (!reported) {
            QCOMPARE(mLog->mItems.size(), 0);
            return;
        }
        // The signal's argument is the silence in milliseconds, here 1001.
        QCOMPARE(lost.at(0).at(0).toUInt(), 1001u);
        const QStringList messages = mLog->mpMessages(TQLogLevelDebug);
        // A report first logs the stream's status, and its last line gives the reason with the
        // silence.
        QCOMPARE(messages.first(), QString("STATUS OF ZNRMESSAGESTREAM"));
        QCOMPARE(messages.last(), QString("Connection broken due to lack of alive messages. Last "
                                           "message was received 1001 msecs ago."));
        // The silence goes on: reported again, with the larger value.
        mClock->mpAdvance(250);
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), 2);
        // The count is not reset by a report: 1001 + 250 = 1251 ms.
        QCOMPARE(lost.at(1).at(0).toUInt(), 1251u);
        // Reporting does not deactivate the checker, which is why it reports again.
        QVERIFY(checker->mpIsActive());
    }

    void anyMessageIsASignOfLife_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("alive") << QByteArray("<Alive/>");
        QTest::newRow("other") << QByteArray("hello");
    }
    void anyMessageIsASignOfLife()
    {
        QFETCH(QByteArray, text);
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        QSignalSpy messages(mStream, &ZNRMessageStream::sgMessageReceived);
        checker->mpActivate();
        mClock->mpAdvance(900);
        // A message at 900 ms restarts the count, so the check at 1800 ms sees 900 ms of silence,
        // under the limit.
        mDevice->mpFeed(gpFrame(text));
        QCOMPARE(messages.count(), 1); // not consumed: other receivers get it too
        mClock->mpAdvance(900);
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), 0);
    }

    // At a check past the limit, a whole message that waits unread (the stream takes one per
    // turn of the event loop) is no silence; part of one is.
    void messageWaitingAtTheCheck_data()
    {
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<int>("reports");
        QTest::newRow("a whole message") << gpFrame(QByteArray("<Alive/>")) << 0;
        // left(5) keeps only the frame's first five bytes, too few for a whole message.
        QTest::newRow("part of one") << gpFrame(QByteArray("<Alive/>")).left(5) << 1;
    }
    void messageWaitingAtTheCheck()
    {
        QFETCH(QByteArray, waiting);
        QFETCH(int, reports);
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        checker->mpActivate();
        mClock->mpAdvance(1001);
        // The bytes are left waiting on the device, and the event loop is never run, so the stream
        // has not read them at the check.
        mDevice->mpLoad(waiting);
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), reports);
    }

    // The same over TCP and over a local socket, with the peer's message still in the system,
    // not yet taken in by the event loop.
    void messageWaitingInTheSystemAtTheCheck_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<bool>("sent");
        QTest::newRow("TCP, a message waits") << false << true;
        QTest::newRow("TCP, nothing waits") << false << false;
        QTest::newRow("local socket, a message waits") << true << true;
        QTest::newRow("local socket, nothing waits") << true << false;
    }
    void messageWaitingInTheSystemAtTheCheck()
    {
        QFETCH(bool, local);
        QFETCH(bool, sent);
        LoopbackPair tcp;
        LocalSocketPair localSockets;
        ZNRIODevice *client = nullptr;
        ZNRIODevice *server = nullptr;
        // Stays -1 until one of the pairs opens; it is the server end's descriptor, used to ask
        // the system how many bytes wait there.
        qintptr serverSocket = -1;
        if (local) {
            QVERIFY(localSockets.mpOpen());
            client = localSockets.mClient.get();
            server = localSockets.mServer.get();
            serverSocket = localSockets.mServer->mpGetSocketDescriptor();
        } else {
            QVERIFY(tcp.mpOpen());
            client = tcp.mClient.get();
            server = tcp.mServer.get();
            serverSocket = tcp.mServer->mpGetSocketDescriptor();
        }
        auto *clientStream = new ZNRMessageStream(client);
        auto *serverStream = new ZNRMessageStream(server);
        // Only the server side reads; the client stream just sends.
        serverStream->mpStartListening(false);
        ZNRConnectionChecker checker(serverStream, 1000, 3600000, 3600000);
        QSignalSpy lost(&checker, &ZNRConnectionChecker::sgConnectionLost);
        checker.mpActivate();
        // The silence is already past the limit before anything is sent, so only bytes waiting in
        // the system can keep the check quiet.
        mClock->mpAdvance(1001);
        if (sent) {
            QVERIFY(clientStream->mpSendMessage(QStringLiteral("hello")));
            QVERIFY(client->mpFlush());
            // Seven bytes: the five of "hello" plus two of framing, all still in the system and
            // unread by the server's stream.
            QCOMPARE(gpAwaitBytesInSystem(serverSocket), 7);
        }
        QVERIFY(gpRunSlot(&checker, "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), sent ? 0 : 1);
    }

    void sendsAliveFrames()
    {
        auto checker = mpChecker();
        checker->mpActivate();
        QVERIFY(gpRunSlot(checker.get(), "mpSendAliveMessage"));
        // One whole ten-byte frame, written to the device as soon as the slot runs.
        QCOMPARE(mDevice->mpWritten(), QByteArray::fromHex("00083c416c6976652f3e"));
    }

    void inactiveDoesNothing()
    {
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        mClock->mpAdvance(5000);
        // Before the first activation, neither slot reports or writes anything, however long the
        // silence.
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QVERIFY(gpRunSlot(checker.get(), "mpSendAliveMessage"));
        checker->mpActivate();
        // After a deactivation the checker is as quiet as before its first activation.
        checker->mpDeactivate();
        mClock->mpAdvance(5000);
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QVERIFY(gpRunSlot(checker.get(), "mpSendAliveMessage"));
        QCOMPARE(lost.count(), 0);
        QCOMPARE(mDevice->mpWritten(), QByteArray());
    }

    // The stream goes with its device; the checker outlives both harmlessly.
    void streamGoneFirst()
    {
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        checker->mpActivate();
        // Deleting the device also deletes the stream; after that, sending writes nothing and the
        // check still reports the silence once.
        mDevice.reset();
        mClock->mpAdvance(5000);
        QVERIFY(gpRunSlot(checker.get(), "mpSendAliveMessage"));
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), 1);
    }

    // The silence is counted from the activation, not from the construction.
    void countsFromActivation()
    {
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        // Time before the activation is not counted: the check sees 1000 ms, which is not above
        // the limit.
        mClock->mpAdvance(10000);
        checker->mpActivate();
        mClock->mpAdvance(1000);
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), 0);
    }

    void saturates()
    {
        auto checker = mpChecker();
        QSignalSpy lost(checker.get(), &ZNRConnectionChecker::sgConnectionLost);
        checker->mpActivate();
        mClock->mpAdvance(5000000000LL); // beyond 32 bits of milliseconds
        QVERIFY(gpRunSlot(checker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lost.count(), 1);
        // 5,000,000,000 ms is capped at 4294967295, the largest quint32, instead of wrapping to
        // 705032704.
        QCOMPARE(lost.at(0).at(0).toUInt(), 4294967295u);
    }

    // Two checkers over a real TCP connection: while both send, neither reports; when one stops
    // sending, the other reports the silence.
    void loopbackPeerFallsSilent()
    {
        // With the fake clock removed, the checkers read the system's clock and real time passes.
        mClock.reset(); // the system's clock: real time passes here
        mLog->mpDetach();
        mLog = LogRecorder::mpAttach();
        LoopbackPair pair;
        QVERIFY(pair.mpOpen());
        auto *clientStream = new ZNRMessageStream(pair.mClient.get());
        auto *serverStream = new ZNRMessageStream(pair.mServer.get());
        clientStream->mpStartListening(false);
        serverStream->mpStartListening(false);
        // A limit of 300 ms with 50 ms timers, so alive messages come several times within each
        // limit.
        ZNRConnectionChecker client(clientStream, 300, 50, 50);
        ZNRConnectionChecker server(serverStream, 300, 50, 50);
        QSignalSpy clientLost(&client, &ZNRConnectionChecker::sgConnectionLost);
        QSignalSpy serverLost(&server, &ZNRConnectionChecker::sgConnectionLost);
        QSignalSpy serverMessages(serverStream, &ZNRMessageStream::sgMessageReceived);
        client.mpActivate();
        server.mpActivate();

        // Twelve messages at 50 ms apart take about 600 ms, twice the limit, so a wrong report
        // would have had time to show.
        QTRY_VERIFY_WITH_TIMEOUT(serverMessages.count() >= 12, 10000); // well over the limit
        QCOMPARE(serverMessages.first().at(0).toString(), QString("<Alive/>"));
        QCOMPARE(clientLost.count(), 0);
        QCOMPARE(serverLost.count(), 0);

        client.mpDeactivate();
        // The deactivated client sends no more alive messages, and its own checks stop too, so
        // only the server reports.
        QTRY_VERIFY_WITH_TIMEOUT(serverLost.count() >= 1, 10000);
        QVERIFY(serverLost.first().at(0).toUInt() > 300u);
        QCOMPARE(clientLost.count(), 0);
        QVERIFY(mLog->mpMessages(TQLogLevelDebug).contains("STATUS OF ZNRMESSAGESTREAM"));
    }
};

QTEST_GUILESS_MAIN(TestConnectionChecker)
#include "tst_znrconnectionchecker.moc"
