#include "BlockListener.h"
#include "BlockTestSupport.h"
#include "FakeClockPlatform.h"
#include "LogRecorder.h"
#include "LoopbackPair.h"
#include "TcpTestSupport.h"
#include "ZNRConnection.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

// Block connections on both ends of a real TCP connection over the loopback interface.
class TestBlockLoopback : public QObject
{
    Q_OBJECT

private slots:
    void blocksBothWays_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("untyped") << false;
        QTest::newRow("typed") << true;
    }
    void blocksBothWays()
    {
        QFETCH(bool, typed);
        LoopbackPair pair;
        QVERIFY(pair.mpOpen());
        RecordingListener clientListener;
        RecordingListener serverListener;
        // Blocks only: the silence check has a test of its own, and a starved machine (a busy CI
        // host, a sanitizer build) may hold this one up longer than the peer's silence limit.
        ZNRConnectionSettings noChecks;
        noChecks.mAliveCheckIntervalMs = 3600000;
        ZNRConnection client(pair.mClient.get(), &clientListener, typed, "client", noChecks);
        ZNRConnection server(pair.mServer.get(), &serverListener, typed, "server", noChecks);
        const QList<int> sizes{1, 64 * 1024, int(kZNRMaxBlockSize), 64};
        for (int i = 0; i < sizes.size(); ++i)
            QVERIFY(client.mpSendBlock(gpPatternPayload(sizes.at(i), i), quint8(i)));
        QVERIFY(server.mpSendBlock(QStringLiteral("reply"), 9));
        QTRY_COMPARE_WITH_TIMEOUT(serverListener.mBlocks.size(), sizes.size(), 20000);
        for (int i = 0; i < sizes.size(); ++i) {
            QVERIFY(serverListener.mBlocks.at(i) == gpPatternPayload(sizes.at(i), i));
            QVERIFY2(serverListener.mEvents.at(i).startsWith(QString("block %1 ").arg(typed ? i : 0)),
                     qPrintable(serverListener.mEvents.join(", ")));
        }
        QTRY_COMPARE(clientListener.mBlocks, QList<QByteArray>{"reply"});
    }

    // The client stops sending keep-alives (its block connection ends, its TCP connection stays):
    // the server's block connection finds the silence at a check and reports it.
    void silentPeerIsDetected()
    {
        LogRecorder *log = LogRecorder::mpAttach();
        LoopbackPair pair;
        QVERIFY(pair.mpOpen());
        ZNRConnectionSettings settings;
        settings.mKeepAliveIntervalMs = 100;
        settings.mAliveCheckIntervalMs = 2100;
        settings.mMeasurementIntervalMs = 310;
        RecordingListener clientListener;
        RecordingListener serverListener;
        auto *client = new ZNRConnection(pair.mClient.get(), &clientListener, false, "client",
                                          settings);
        ZNRConnection server(pair.mServer.get(), &serverListener, false, "server", settings);
        QSignalSpy measured(&server, &ZNRConnection::sgBandwidthMeasurementDone);

        // Keep-alives flowing: a check interval passes without a report. The keep-alives stop just
        // after the first check, so the second one finds the silence.
        QTRY_VERIFY_WITH_TIMEOUT(measured.count() >= 7, 10000);
        for (const QList<QVariant> &measurement : qAsConst(measured))
            QVERIFY(measurement.at(1).toFloat() > 0.0f);
        QCOMPARE(serverListener.mEvents, QStringList());

        delete client;
        QElapsedTimer sinceStop;
        sinceStop.start();
        QTRY_COMPARE_WITH_TIMEOUT(serverListener.mEvents, QStringList{"closed"}, 10000);
        QVERIFY2(sinceStop.elapsed() >= 1900, qPrintable(QString::number(sinceStop.elapsed())));
        const QStringList warnings = log->mpMessages(TQLogLevelWarn);
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.at(0).startsWith("[ZNRConnection::mpOnCheckAliveMessageTimeout] No "
                                           "'Alive' message received on connection server for "));
        // Reporting is all: the TCP connection is still open.
        QVERIFY(pair.mServer->mpIsConnected());
        log->mpDetach();
    }

    // The check comes while the peer's bytes wait in the system, not yet taken in by the event
    // loop (as under a backlog): the peer is not silent. With nothing waiting it is.
    void bytesWaitingInTheSystemAtTheCheck_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("a block") << gpEncodeBlock("late", false, 0) << QStringList();
        QTest::newRow("part of a header") << QByteArray(2, '\0') << QStringList();
        QTest::newRow("nothing") << QByteArray() << QStringList{"closed"};
    }
    void bytesWaitingInTheSystemAtTheCheck()
    {
        QFETCH(QByteArray, sent);
        QFETCH(QStringList, events);
        FakeClockPlatform clock;
        LoopbackPair pair;
        QVERIFY(pair.mpOpen());
        RecordingListener listener;
        ZNRConnectionSettings handDriven;
        handDriven.mKeepAliveIntervalMs = 3600000;
        handDriven.mAliveCheckIntervalMs = 3600000;
        ZNRConnection server(pair.mServer.get(), &listener, false, "server", handDriven);
        QCoreApplication::sendPostedEvents(); // the connection's first read, of nothing
        if (!sent.isEmpty()) {
            QVERIFY(pair.mClient->mpWrite(sent) == sent.size() && pair.mClient->mpFlush());
            QCOMPARE(gpAwaitBytesInSystem(pair.mServer->mpGetSocketDescriptor()), sent.size());
        }
        clock.mpAdvance(2001);
        QVERIFY(gpRunSlot(&server, "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(listener.mEvents, events);
    }

    // A peer that goes away is reported through the device.
    void peerClosing()
    {
        LoopbackPair pair;
        QVERIFY(pair.mpOpen());
        RecordingListener serverListener;
        ZNRConnection server(pair.mServer.get(), &serverListener, true, "server");
        pair.mClient->mpClose();
        QTRY_VERIFY(serverListener.mEvents.contains("closed"));
    }
};

QTEST_GUILESS_MAIN(TestBlockLoopback)
#include "tst_znrconnection_loopback.moc"
