#include "BlockListener.h"
#include "BlockTestSupport.h"
#include "FakeConnectionDevice.h"
#include "LogRecorder.h"
#include "ZNRConnection.h"
#include "ZNRConnectionBandwidthTracker.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Timers that never fire during a test: the slots are run by hand on a fake clock.
ZNRConnectionSettings gpHandDriven(FakeClock *apClock, quint32 aMeasurementIntervalMs = 1000)
{
    ZNRConnectionSettings lSettings;
    lSettings.mKeepAliveIntervalMs = 3600000;
    lSettings.mAliveCheckIntervalMs = 3600000;
    lSettings.mMeasurementIntervalMs = aMeasurementIntervalMs;
    lSettings.mClock = apClock;
    return lSettings;
}
} // namespace

class TestBlockConnection : public QObject
{
    Q_OBJECT

private:
    LogRecorder *mLog = nullptr;
    FakeClock mClock;
    std::unique_ptr<FakeConnectionDevice> mDevice;
    RecordingListener mListener;

    std::unique_ptr<ZNRConnection> mpConnect(bool aTyped, quint32 aMeasurementIntervalMs = 1000)
    {
        return std::make_unique<ZNRConnection>(mDevice.get(), &mListener, aTyped, "conn",
                                               gpHandDriven(&mClock, aMeasurementIntervalMs));
    }

private slots:
    void init()
    {
        mLog = LogRecorder::mpAttach();
        mDevice = std::make_unique<FakeConnectionDevice>();
        mListener = RecordingListener();
    }
    void cleanup()
    {
        mDevice.reset();
        mLog->mpDetach();
    }

    void deviceEventsLeaveTheBlockAlone()
    {
        auto lConnection = mpConnect(false);
        const QByteArray lBlock = gpEncodeBlock("payload", false, 0);
        mDevice->mpFeed(lBlock.left(6));
        emit mDevice->sgConnected();
        emit mDevice->sgDisconnected();
        emit mDevice->sgError("RemoteHostClosedError");
        QVERIFY(lConnection->mpGetReader().mpIsBlockInProgress());
        mDevice->mpFeed(lBlock.mid(6));
        QCOMPARE(mListener.mEvents, (QStringList{"established", "closed",
                                                 "failed: RemoteHostClosedError",
                                                 "block 0 of 7 bytes"}));
        QCOMPARE(mListener.mBlocks.at(0), QByteArray("payload"));
    }

    void bytesWaitingAtStartAreRead()
    {
        mDevice->mpFeed(gpEncodeBlock("early", true, 3));
        auto lConnection = mpConnect(true);
        QCOMPARE(mListener.mEvents, QStringList());
        QTRY_COMPARE(mListener.mEvents, QStringList{"block 3 of 5 bytes"});
    }

    void send_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("bytes untyped") << false << false << QByteArray::fromHex("0000000200ff");
        QTest::newRow("bytes typed") << true << false << QByteArray::fromHex("000000020200ff");
        // The text "é" travels as its two UTF-8 bytes.
        QTest::newRow("text untyped") << false << true << QByteArray::fromHex("00000002c3a9");
        QTest::newRow("text typed") << true << true << QByteArray::fromHex("0000000202c3a9");
    }
    void send()
    {
        QFETCH(bool, typed);
        QFETCH(bool, asText);
        QFETCH(QByteArray, written);
        auto lConnection = mpConnect(typed);
        const bool lSent = asText ? lConnection->mpSendBlock(QString::fromUtf8("\xc3\xa9"), 2)
                                  : lConnection->mpSendBlock(QByteArray::fromHex("00ff"), 2);
        QVERIFY(lSent);
        QCOMPARE(mDevice->mWrites, QList<QByteArray>{written}); // one write
        QCOMPARE(lConnection->mpGetSentByteCount(), quint64(written.size()));
    }

    void sendRefused()
    {
        auto lConnection = mpConnect(false);
        QVERIFY(!lConnection->mpSendBlock(QByteArray(int(kZNRMaxBlockSize) + 1, 'x'), 0));
        QCOMPARE(mLog->mpMessages(TQLogLevelError),
                 QStringList{"[ZNRConnection::mpSendBlock] Block of 5242881 bytes is bigger than "
                             "allowed. Connection name: <<conn>>."});
        QVERIFY(lConnection->mpSendBlock(QByteArray(int(kZNRMaxBlockSize), 'x'), 0));
        mDevice->mWrites.clear();
        mDevice->mConnected = false;
        QVERIFY(!lConnection->mpSendBlock(QByteArray("x"), 0));
        QCOMPARE(lConnection->mpGetSentByteCount(), quint64(kZNRMaxBlockSize + 4));
        QVERIFY(mDevice->mWrites.isEmpty());
    }

    void keepAlive_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("untyped") << false << QByteArray::fromHex("00000000");
        QTest::newRow("typed") << true << QByteArray::fromHex("0000000000");
    }
    void keepAlive()
    {
        QFETCH(bool, typed);
        QFETCH(QByteArray, written);
        auto lConnection = mpConnect(typed);
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnSendAliveMessageTimeout"));
        QCOMPARE(mDevice->mWrites, QList<QByteArray>{written});
        // The receiving side takes it without a report.
        mDevice->mpFeed(written);
        QCOMPARE(mListener.mEvents, QStringList());
    }

    void silence_data()
    {
        QTest::addColumn<qint64>("silence");
        QTest::addColumn<bool>("reported");
        QTest::newRow("2000 ms") << qint64(2000) << false;
        QTest::newRow("2001 ms") << qint64(2001) << true;
    }
    void silence()
    {
        QFETCH(qint64, silence);
        QFETCH(bool, reported);
        auto lConnection = mpConnect(false);
        mClock.mpAdvance(silence);
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnCheckAliveMessageTimeout"));
        const QString lLine = QString("[ZNRConnection::mpOnCheckAliveMessageTimeout] No 'Alive' "
                                      "message received on connection conn for %1ms.")
                                  .arg(silence);
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn), reported ? QStringList{lLine} : QStringList());
        QCOMPARE(mListener.mEvents, reported ? QStringList{"closed"} : QStringList());
        // Each check starts the count anew; a silence that lasts is reported at every check.
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents.size(), reported ? 1 : 0);
        mClock.mpAdvance(2001);
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents.size(), reported ? 2 : 1);
    }

    void anyByteIsASignOfLife()
    {
        auto lConnection = mpConnect(true);
        mClock.mpAdvance(1500);
        mDevice->mpFeed(QByteArray(1, '\0')); // a lone header byte
        mClock.mpAdvance(1500);
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents, QStringList());
    }

    void slowBlockThroughTheCheck()
    {
        auto lConnection = mpConnect(true);
        mDevice->mpFeed(gpEncodeBlock(QByteArray(10, 'a'), true, 2).left(8));
        mClock.mpAdvance(1001);
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn),
                 QStringList{"[ZNRConnection::mpOnCheckAliveMessageTimeout] Reading block took "
                             "more than 1 second. Size of block: 10. Number of bytes read: 3. "
                             "Block type: 2. Connection ID: conn."});
    }

    void bandwidth_data()
    {
        QTest::addColumn<quint32>("interval");
        QTest::addColumn<int>("received");
        QTest::addColumn<int>("sent");
        QTest::addColumn<float>("upstream");
        QTest::addColumn<float>("downstream");
        QTest::newRow("1 Mbps down") << quint32(1000) << 125000 << 0 << 0.0f << 1.0f;
        QTest::newRow("2 Mbps up") << quint32(1000) << 0 << 250000 << 2.0f << 0.0f;
        QTest::newRow("both over 500 ms") << quint32(500) << 62500 << 31250 << 0.5f << 1.0f;
        // interval x 1000 does not fit 32 bits: computed in 64.
        QTest::newRow("long interval") << quint32(5000000) << 625000 << 0 << 0.0f << 0.001f;
    }
    void bandwidth()
    {
        QFETCH(quint32, interval);
        QFETCH(int, received);
        QFETCH(int, sent);
        QFETCH(float, upstream);
        QFETCH(float, downstream);
        auto lConnection = mpConnect(false, interval);
        QSignalSpy lSpy(lConnection.get(), &ZNRConnection::sgBandwidthMeasurementDone);
        if (received > 0)
            mDevice->mpFeed(gpEncodeBlock(QByteArray(received - 4, 'r'), false, 0));
        if (sent > 0)
            QVERIFY(lConnection->mpSendBlock(QByteArray(sent - 4, 's'), 0));
        mLog->items.clear();
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnBandwidthMeasurementTimeout"));
        QCOMPARE(lSpy.count(), 1);
        QCOMPARE(lSpy.at(0).at(0).toFloat(), upstream);
        QCOMPARE(lSpy.at(0).at(1).toFloat(), downstream);
        ZNRBandwidthRecord lRecord;
        QVERIFY(ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecord(
            lConnection->mpGetBandwidthKey(), &lRecord));
        QCOMPARE(lRecord.mUpstreamMbps, upstream);
        QCOMPARE(lRecord.mDownstreamMbps, downstream);
        const int lRecords = ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecords().size();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug),
                 QStringList{QString("[ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement] "
                                     "Number of records: %1").arg(lRecords)});
        // The counts start again; the next measurement replaces the record's values.
        QCOMPARE(lConnection->mpGetSentByteCount(), quint64(0));
        QCOMPARE(lConnection->mpGetReceivedByteCount(), quint64(0));
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnBandwidthMeasurementTimeout"));
        QVERIFY(ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecord(
            lConnection->mpGetBandwidthKey(), &lRecord));
        QCOMPARE(lRecord.mDownstreamMbps, 0.0f);
        QCOMPARE(ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecords().size(), lRecords);
    }

    void bandwidthOff()
    {
        auto lConnection = mpConnect(false, 0);
        QSignalSpy lSpy(lConnection.get(), &ZNRConnection::sgBandwidthMeasurementDone);
        mDevice->mpFeed(gpEncodeBlock("abc", false, 0));
        QVERIFY(lConnection->mpSendBlock(QByteArray("abc"), 0));
        QVERIFY(gpRunSlot(lConnection.get(), "mpOnBandwidthMeasurementTimeout"));
        QCOMPARE(lSpy.count(), 0);
        QCOMPARE(lConnection->mpGetSentByteCount(), quint64(0));
        QCOMPARE(lConnection->mpGetReceivedByteCount(), quint64(0));
        ZNRBandwidthRecord lRecord;
        QVERIFY(!ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecord(
            lConnection->mpGetBandwidthKey(), &lRecord));
    }

    // Records go with their connection, and a key is never given twice, even to a connection
    // created where an earlier one was.
    void trackerRecordsGoWithTheirConnection()
    {
        ZNRConnectionBandwidthTracker *lTracker = ZNRConnectionBandwidthTracker::mpGetInstance();
        const int lBefore = lTracker->mpGetRecords().size();
        QStringList lKeys;
        for (int i = 0; i < 3; ++i) {
            auto lConnection = mpConnect(false);
            QVERIFY(gpRunSlot(lConnection.get(), "mpOnBandwidthMeasurementTimeout"));
            QCOMPARE(lTracker->mpGetRecords().size(), lBefore + 1);
            lKeys << lConnection->mpGetBandwidthKey();
        }
        QCOMPARE(lTracker->mpGetRecords().size(), lBefore);
        lKeys.removeDuplicates();
        QCOMPARE(lKeys.size(), 3);
    }

    // A listener may delete the connection, or its device, from inside any report.
    void deletedInsideAReport_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("what");
        for (const char *lWhen : {"block", "failed", "closed by check"}) {
            for (const char *lWhat : {"connection", "device"})
                QTest::addRow("%s, %s", lWhat, lWhen) << QString(lWhen) << QString(lWhat);
        }
    }
    void deletedInsideAReport()
    {
        QFETCH(QString, when);
        QFETCH(QString, what);
        ZNRConnection *lConnection = mpConnect(true).release();
        QPointer<ZNRConnection> lWatch(lConnection);
        const auto lDelete = [&](ZNRConnection *apConnection) {
            if (what == "connection")
                delete apConnection;
            else
                mDevice.reset();
        };
        if (when == "block")
            mListener.mOnBlock = lDelete;
        else if (when == "failed")
            mListener.mOnFailed = lDelete;
        else
            mListener.mOnClosed = lDelete;

        QByteArray lBytes = gpEncodeBlock("one", true, 1) + gpEncodeBlock("two", true, 1);
        if (when == "failed")
            lBytes.prepend(QByteArray::fromHex("ffffffff01"));
        if (when == "closed by check")
            lBytes = gpEncodeBlock(QByteArray(100, 'x'), true, 1).left(50);
        mDevice->mpFeed(lBytes);
        if (when == "closed by check") {
            mClock.mpAdvance(5000);
            QVERIFY(gpRunSlot(lConnection, "mpOnCheckAliveMessageTimeout"));
        }
        QCOMPARE(mListener.mEvents.size(), 1);
        QCOMPARE(lWatch.isNull(), what == "connection");
        if (what == "device") {
            QVERIFY(!lConnection->mpSendBlock(QByteArray("x"), 0));
            delete lConnection;
        }
    }

    // A report that reads again (a listener running an event loop) and is deleted in the inner
    // report: both reads stop, the outer one included.
    void deletedInsideANestedReport()
    {
        ZNRConnection *lConnection = mpConnect(true).release();
        QPointer<ZNRConnection> lWatch(lConnection);
        int lBlocks = 0;
        mListener.mOnBlock = [&](ZNRConnection *apConnection) {
            if (++lBlocks == 1)
                emit mDevice->sgReadyRead();
            else
                delete apConnection;
        };
        mDevice->mpFeed(gpEncodeBlock("one", true, 1) + gpEncodeBlock("two", true, 1)
                        + gpEncodeBlock("three", true, 1));
        QVERIFY(lWatch.isNull());
        QCOMPARE(mListener.mEvents, (QStringList{"block 1 of 3 bytes", "block 1 of 3 bytes"}));
        QCOMPARE(mListener.mBlocks, (QList<QByteArray>{"one", "two"}));
    }
};

QTEST_GUILESS_MAIN(TestBlockConnection)
#include "tst_znrconnection.moc"
