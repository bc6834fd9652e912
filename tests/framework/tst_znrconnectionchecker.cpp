#include "BlockTestSupport.h"
#include "FakeConnectionDevice.h"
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
    LogRecorder *mLog = nullptr;
    FakeClock mClock;
    std::unique_ptr<FakeConnectionDevice> mDevice;
    ZNRMessageStream *mStream = nullptr; // a child of the device

    // Timers that never fire: the slots are run by hand.
    std::unique_ptr<ZNRConnectionChecker> mpChecker(quint32 aLimitMs = 1000)
    {
        return std::make_unique<ZNRConnectionChecker>(mStream, aLimitMs, 3600000, 3600000, &mClock);
    }

private slots:
    void init()
    {
        mLog = LogRecorder::mpAttach();
        mDevice = std::make_unique<FakeConnectionDevice>();
        mStream = new ZNRMessageStream(mDevice.get());
        mStream->mpStartListening(false);
        mLog->items.clear();
    }
    void cleanup()
    {
        mDevice.reset();
        mLog->mpDetach();
    }

    void limit_data()
    {
        QTest::addColumn<qint64>("silence");
        QTest::addColumn<bool>("reported");
        QTest::newRow("at the limit") << qint64(1000) << false;
        QTest::newRow("1 ms above") << qint64(1001) << true;
    }
    void limit()
    {
        QFETCH(qint64, silence);
        QFETCH(bool, reported);
        auto lChecker = mpChecker();
        QSignalSpy lLost(lChecker.get(), &ZNRConnectionChecker::sgConnectionLost);
        lChecker->mpActivate();
        mClock.mpAdvance(silence);
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lLost.count(), reported ? 1 : 0);
        if (!reported) {
            QCOMPARE(mLog->items.size(), 0);
            return;
        }
        QCOMPARE(lLost.at(0).at(0).toUInt(), 1001u);
        const QStringList lMessages = mLog->mpMessages(TQLogLevelDebug);
        QCOMPARE(lMessages.first(), QString("STATUS OF ZNRMESSAGESTREAM"));
        QCOMPARE(lMessages.last(), QString("Connection broken due to lack of alive messages. Last "
                                           "message was received 1001 msecs ago."));
        // The silence goes on: reported again, with the larger value.
        mClock.mpAdvance(250);
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lLost.count(), 2);
        QCOMPARE(lLost.at(1).at(0).toUInt(), 1251u);
        QVERIFY(lChecker->mpIsActive());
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
        auto lChecker = mpChecker();
        QSignalSpy lLost(lChecker.get(), &ZNRConnectionChecker::sgConnectionLost);
        QSignalSpy lMessages(mStream, &ZNRMessageStream::sgMessageReceived);
        lChecker->mpActivate();
        mClock.mpAdvance(900);
        mDevice->mpFeed(gpFrame(text));
        QCOMPARE(lMessages.count(), 1); // not consumed: other receivers get it too
        mClock.mpAdvance(900);
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lLost.count(), 0);
    }

    void sendsAliveFrames()
    {
        auto lChecker = mpChecker();
        lChecker->mpActivate();
        QVERIFY(gpRunSlot(lChecker.get(), "mpSendAliveMessage"));
        QCOMPARE(mDevice->mpWritten(), QByteArray::fromHex("00083c416c6976652f3e"));
    }

    void inactiveDoesNothing()
    {
        auto lChecker = mpChecker();
        QSignalSpy lLost(lChecker.get(), &ZNRConnectionChecker::sgConnectionLost);
        mClock.mpAdvance(5000);
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QVERIFY(gpRunSlot(lChecker.get(), "mpSendAliveMessage"));
        lChecker->mpActivate();
        lChecker->mpDeactivate();
        mClock.mpAdvance(5000);
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QVERIFY(gpRunSlot(lChecker.get(), "mpSendAliveMessage"));
        QCOMPARE(lLost.count(), 0);
        QCOMPARE(mDevice->mpWritten(), QByteArray());
    }

    // The stream goes with its device; the checker outlives both harmlessly.
    void streamGoneFirst()
    {
        auto lChecker = mpChecker();
        QSignalSpy lLost(lChecker.get(), &ZNRConnectionChecker::sgConnectionLost);
        lChecker->mpActivate();
        mDevice.reset();
        mClock.mpAdvance(5000);
        QVERIFY(gpRunSlot(lChecker.get(), "mpSendAliveMessage"));
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lLost.count(), 1);
    }

    // The silence is counted from the activation, not from the construction.
    void countsFromActivation()
    {
        auto lChecker = mpChecker();
        QSignalSpy lLost(lChecker.get(), &ZNRConnectionChecker::sgConnectionLost);
        mClock.mpAdvance(10000);
        lChecker->mpActivate();
        mClock.mpAdvance(1000);
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lLost.count(), 0);
    }

    void saturates()
    {
        auto lChecker = mpChecker();
        QSignalSpy lLost(lChecker.get(), &ZNRConnectionChecker::sgConnectionLost);
        lChecker->mpActivate();
        mClock.mpAdvance(5000000000LL); // beyond 32 bits of milliseconds
        QVERIFY(gpRunSlot(lChecker.get(), "mpCheckIfConnectionIsAlive"));
        QCOMPARE(lLost.count(), 1);
        QCOMPARE(lLost.at(0).at(0).toUInt(), 4294967295u);
    }

    // Two checkers over a real TCP connection: while both send, neither reports; when one stops
    // sending, the other reports the silence.
    void loopbackPeerFallsSilent()
    {
        mLog->mpDetach();
        mLog = LogRecorder::mpAttach();
        LoopbackPair lPair;
        QVERIFY(lPair.mpOpen());
        auto *lClientStream = new ZNRMessageStream(lPair.mClient.get());
        auto *lServerStream = new ZNRMessageStream(lPair.mServer.get());
        lClientStream->mpStartListening(false);
        lServerStream->mpStartListening(false);
        ZNRConnectionChecker lClient(lClientStream, 300, 50, 50);
        ZNRConnectionChecker lServer(lServerStream, 300, 50, 50);
        QSignalSpy lClientLost(&lClient, &ZNRConnectionChecker::sgConnectionLost);
        QSignalSpy lServerLost(&lServer, &ZNRConnectionChecker::sgConnectionLost);
        QSignalSpy lServerMessages(lServerStream, &ZNRMessageStream::sgMessageReceived);
        lClient.mpActivate();
        lServer.mpActivate();

        QTRY_VERIFY_WITH_TIMEOUT(lServerMessages.count() >= 12, 10000); // well over the limit
        QCOMPARE(lServerMessages.first().at(0).toString(), QString("<Alive/>"));
        QCOMPARE(lClientLost.count(), 0);
        QCOMPARE(lServerLost.count(), 0);

        lClient.mpDeactivate();
        QTRY_VERIFY_WITH_TIMEOUT(lServerLost.count() >= 1, 10000);
        QVERIFY(lServerLost.first().at(0).toUInt() > 300u);
        QCOMPARE(lClientLost.count(), 0);
        QVERIFY(mLog->mpMessages(TQLogLevelDebug).contains("STATUS OF ZNRMESSAGESTREAM"));
    }
};

QTEST_GUILESS_MAIN(TestConnectionChecker)
#include "tst_znrconnectionchecker.moc"
