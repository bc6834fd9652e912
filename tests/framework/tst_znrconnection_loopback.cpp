#include "BlockListener.h"
#include "BlockTestSupport.h"
#include "LogRecorder.h"
#include "LoopbackPair.h"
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
        LoopbackPair lPair;
        QVERIFY(lPair.mpOpen());
        RecordingListener lClientListener;
        RecordingListener lServerListener;
        // Blocks only: the silence check has a test of its own, and a starved machine (a busy CI
        // host, a sanitizer build) may hold this one up longer than the peer's silence limit.
        ZNRConnectionSettings lNoChecks;
        lNoChecks.mAliveCheckIntervalMs = 3600000;
        ZNRConnection lClient(lPair.mClient.get(), &lClientListener, typed, "client", lNoChecks);
        ZNRConnection lServer(lPair.mServer.get(), &lServerListener, typed, "server", lNoChecks);
        const QList<int> lSizes{1, 64 * 1024, int(kZNRMaxBlockSize), 64};
        for (int i = 0; i < lSizes.size(); ++i)
            QVERIFY(lClient.mpSendBlock(gpPatternPayload(lSizes.at(i), i), quint8(i)));
        QVERIFY(lServer.mpSendBlock(QStringLiteral("reply"), 9));
        QTRY_COMPARE_WITH_TIMEOUT(lServerListener.mBlocks.size(), lSizes.size(), 20000);
        for (int i = 0; i < lSizes.size(); ++i) {
            QVERIFY(lServerListener.mBlocks.at(i) == gpPatternPayload(lSizes.at(i), i));
            QVERIFY2(lServerListener.mEvents.at(i).startsWith(QString("block %1 ").arg(typed ? i : 0)),
                     qPrintable(lServerListener.mEvents.join(", ")));
        }
        QTRY_COMPARE(lClientListener.mBlocks, QList<QByteArray>{"reply"});
    }

    // The client stops sending keep-alives (its block connection ends, its TCP connection stays):
    // the server's block connection finds the silence at a check and reports it.
    void silentPeerIsDetected()
    {
        LogRecorder *lLog = LogRecorder::mpAttach();
        LoopbackPair lPair;
        QVERIFY(lPair.mpOpen());
        ZNRConnectionSettings lSettings;
        lSettings.mKeepAliveIntervalMs = 100;
        lSettings.mAliveCheckIntervalMs = 2100;
        lSettings.mMeasurementIntervalMs = 310;
        RecordingListener lClientListener;
        RecordingListener lServerListener;
        auto *lClient = new ZNRConnection(lPair.mClient.get(), &lClientListener, false, "client",
                                          lSettings);
        ZNRConnection lServer(lPair.mServer.get(), &lServerListener, false, "server", lSettings);
        QSignalSpy lMeasured(&lServer, &ZNRConnection::sgBandwidthMeasurementDone);

        // Keep-alives flowing: a check interval passes without a report. The keep-alives stop just
        // after the first check, so the second one finds the silence.
        QTRY_VERIFY_WITH_TIMEOUT(lMeasured.count() >= 7, 10000);
        for (const QList<QVariant> &lMeasurement : qAsConst(lMeasured))
            QVERIFY(lMeasurement.at(1).toFloat() > 0.0f);
        QCOMPARE(lServerListener.mEvents, QStringList());

        delete lClient;
        QElapsedTimer lSinceStop;
        lSinceStop.start();
        QTRY_COMPARE_WITH_TIMEOUT(lServerListener.mEvents, QStringList{"closed"}, 10000);
        QVERIFY2(lSinceStop.elapsed() >= 1900, qPrintable(QString::number(lSinceStop.elapsed())));
        const QStringList lWarnings = lLog->mpMessages(TQLogLevelWarn);
        QCOMPARE(lWarnings.size(), 1);
        QVERIFY(lWarnings.at(0).startsWith("[ZNRConnection::mpOnCheckAliveMessageTimeout] No "
                                           "'Alive' message received on connection server for "));
        // Reporting is all: the TCP connection is still open.
        QVERIFY(lPair.mServer->mpIsConnected());
        lLog->mpDetach();
    }

    // A peer that goes away is reported through the device.
    void peerClosing()
    {
        LoopbackPair lPair;
        QVERIFY(lPair.mpOpen());
        RecordingListener lServerListener;
        ZNRConnection lServer(lPair.mServer.get(), &lServerListener, true, "server");
        lPair.mClient->mpClose();
        QTRY_VERIFY(lServerListener.mEvents.contains("closed"));
    }
};

QTEST_GUILESS_MAIN(TestBlockLoopback)
#include "tst_znrconnection_loopback.moc"
