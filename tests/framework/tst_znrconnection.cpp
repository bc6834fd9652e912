/*
 * Tests ZNRConnection against a FakeConnectionDevice, a RecordingListener and a FakeClockPlatform,
 * all held by the fixture and renewed or reset around each test. Bytes reach the connection
 * through the device (mpFeed announces them, mpLoad leaves them waiting unannounced), reports come
 * out as strings in the listener's mEvents with payloads in mBlocks, and whatever the connection
 * writes lands in the device's mWrites. gpHandDriven keeps the timers out of the way, so each test
 * moves the clock and then calls the keep-alive, alive-check or measurement slot itself with
 * gpRunSlot. The cases cover the wire format of sent blocks, the size limit, silence detection,
 * bandwidth figures with their records in the shared ZNRConnectionBandwidthTracker, and a listener
 * deleting the connection or its device in mid-report.
 */
#include "BlockListener.h"
#include "BlockTestSupport.h"
#include "FakeClockPlatform.h"
#include "FakeConnectionDevice.h"
#include "LogRecorder.h"
#include "ZNRConnection.h"
#include "ZNRConnectionBandwidthTracker.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// Timers that never fire during a test: the slots are run by hand on the fixture's fake clock.
ZNRConnectionSettings gpHandDriven(quint32 aMeasurementIntervalMs = 1000)
{
    ZNRConnectionSettings settings;
    settings.mKeepAliveIntervalMs = 3600000;
    settings.mAliveCheckIntervalMs = 3600000;
    // Zero turns measuring off, as bandwidthOff shows; other values are the measurement window in
    // milliseconds.
    settings.mMeasurementIntervalMs = aMeasurementIntervalMs;
    return settings;
}
} // namespace

class TestBlockConnection : public QObject
{
    Q_OBJECT

private:
    // Attached in init and detached in cleanup, so each test sees only its own log lines.
    LogRecorder *mLog = nullptr;
    // The connection takes its time from this clock, so mpAdvance is what makes silence or a slow
    // block visible at a check.
    FakeClockPlatform mClock;
    // Renewed for each test; the connection only borrows it, so every connection must be gone
    // before cleanup resets it, unless a test resets it on purpose.
    std::unique_ptr<FakeConnectionDevice> mDevice;
    RecordingListener mListener;

    // The device and listener are passed as raw pointers and stay owned by the fixture; "conn" is
    // the name that shows up in the log lines the tests compare.
    std::unique_ptr<ZNRConnection> mpConnect(bool aTyped, quint32 aMeasurementIntervalMs = 1000)
    {
        return std::make_unique<ZNRConnection>(mDevice.get(), &mListener, aTyped, "conn",
                                               gpHandDriven(aMeasurementIntervalMs));
    }

private slots:
    void init()
    {
        mLog = LogRecorder::mpAttach();
        mDevice = std::make_unique<FakeConnectionDevice>();
        // Assigning a fresh listener drops the events, blocks and mOnBlock/mOnFailed/mOnClosed
        // callbacks left by the previous test.
        mListener = RecordingListener();
    }
    void cleanup()
    {
        // The device goes first, while the log is still attached, so anything logged during
        // teardown is still captured.
        mDevice.reset();
        mLog->mpDetach();
    }

    void deviceEventsLeaveTheBlockAlone()
    {
        auto connection = mpConnect(false);
        const QByteArray block = gpEncodeBlock("payload", false, 0);
        // Six bytes cover the untyped 4-byte length header and two payload bytes, leaving the
        // block half read.
        mDevice->mpFeed(block.left(6));
        emit mDevice->sgConnected();
        emit mDevice->sgDisconnected();
        emit mDevice->sgError("RemoteHostClosedError");
        // Connect, disconnect and error reports are passed on without resetting the reader's
        // half-read block.
        QVERIFY(connection->mpGetReader().mpIsBlockInProgress());
        mDevice->mpFeed(block.mid(6));
        // Device events are reported in the order they happen, and the block completes normally
        // once its last bytes come.
        QCOMPARE(mListener.mEvents, (QStringList{"established", "closed",
                                                 "failed: RemoteHostClosedError",
                                                 "block 0 of 7 bytes"}));
        QCOMPARE(mListener.mBlocks.at(0), QByteArray("payload"));
    }

    void bytesWaitingAtStartAreRead()
    {
        mDevice->mpFeed(gpEncodeBlock("early", true, 3));
        auto connection = mpConnect(true);
        // Construction itself reports nothing: the bytes already waiting are read only once the
        // event loop runs, which QTRY_COMPARE does while it polls.
        QCOMPARE(mListener.mEvents, QStringList());
        QTRY_COMPARE(mListener.mEvents, QStringList{"block 3 of 5 bytes"});
    }

    void send_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QByteArray>("written");
        // Wire format: a 4-byte big-endian payload length, then one type byte when typed, then the
        // payload, here length 2 and bytes 00 ff.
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
        auto connection = mpConnect(typed);
        const bool sent = asText ? connection->mpSendBlock(QString::fromUtf8("\xc3\xa9"), 2)
                                  : connection->mpSendBlock(QByteArray::fromHex("00ff"), 2);
        QVERIFY(sent);
        // Header and payload leave in a single write, never as two.
        QCOMPARE(mDevice->mWrites, QList<QByteArray>{written}); // one write
        // The sent count includes the header: 6 bytes untyped, 7 typed.
        QCOMPARE(connection->mpGetSentByteCount(), quint64(written.size()));
    }

    void sendRefused()
    {
        auto connection = mpConnect(false);
        // One byte over kZNRMaxBlockSize is refused and logged; the 5242881 in the message means
        // kZNRMaxBlockSize is 5242880.
        QVERIFY(!connection->mpSendBlock(QByteArray(int(kZNRMaxBlockSize) + 1, 'x'), 0));
        QCOMPARE(mLog->mpMessages(TQLogLevelError),
                 QStringList{"[ZNRConnection::mpSendBlock] Block of 5242881 bytes is bigger than "
                             "allowed. Connection name: <<conn>>."});
        // Exactly kZNRMaxBlockSize is still accepted.
        QVERIFY(connection->mpSendBlock(QByteArray(int(kZNRMaxBlockSize), 'x'), 0));
        mDevice->mWrites.clear();
        mDevice->mConnected = false;
        // With the device not connected the send fails before anything is written.
        QVERIFY(!connection->mpSendBlock(QByteArray("x"), 0));
        // Only the accepted maximum block counts, plus its 4-byte untyped header; the refused
        // sends add nothing.
        QCOMPARE(connection->mpGetSentByteCount(), quint64(kZNRMaxBlockSize + 4));
        QVERIFY(mDevice->mWrites.isEmpty());
    }

    void keepAlive_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<QByteArray>("written");
        // A keep-alive is an empty block: a zero length, plus a zero type byte when typed.
        QTest::newRow("untyped") << false << QByteArray::fromHex("00000000");
        QTest::newRow("typed") << true << QByteArray::fromHex("0000000000");
    }
    void keepAlive()
    {
        QFETCH(bool, typed);
        QFETCH(QByteArray, written);
        auto connection = mpConnect(typed);
        // gpRunSlot calls the private slot by name in place of its timer; the QVERIFY checks that
        // the call went through.
        QVERIFY(gpRunSlot(connection.get(), "mpOnSendAliveMessageTimeout"));
        QCOMPARE(mDevice->mWrites, QList<QByteArray>{written});
        // The receiving side takes it without a report.
        mDevice->mpFeed(written);
        QCOMPARE(mListener.mEvents, QStringList());
    }

    void silence_data()
    {
        QTest::addColumn<qint64>("silence");
        QTest::addColumn<bool>("reported");
        // The limit is exclusive: 2000 ms of silence passes, 2001 ms is reported.
        QTest::newRow("2000 ms") << qint64(2000) << false;
        QTest::newRow("2001 ms") << qint64(2001) << true;
    }
    void silence()
    {
        QFETCH(qint64, silence);
        QFETCH(bool, reported);
        auto connection = mpConnect(false);
        mClock.mpAdvance(silence);
        QVERIFY(gpRunSlot(connection.get(), "mpOnCheckAliveMessageTimeout"));
        const QString line = QString("[ZNRConnection::mpOnCheckAliveMessageTimeout] No 'Alive' "
                                      "message received on connection conn for %1ms.")
                                  .arg(silence);
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn), reported ? QStringList{line} : QStringList());
        // A silence is only reported as "closed"; the connection itself stays usable for the next
        // checks.
        QCOMPARE(mListener.mEvents, reported ? QStringList{"closed"} : QStringList());
        // Each check starts the count anew; a silence that lasts is reported at every check.
        QVERIFY(gpRunSlot(connection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents.size(), reported ? 1 : 0);
        mClock.mpAdvance(2001);
        QVERIFY(gpRunSlot(connection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents.size(), reported ? 2 : 1);
    }

    void anyByteIsASignOfLife()
    {
        auto connection = mpConnect(true);
        mClock.mpAdvance(1500);
        // A typed header is 5 bytes, so this one byte is no block, yet it resets the silence
        // count, leaving only 1500 ms at the check.
        mDevice->mpFeed(QByteArray(1, '\0')); // a lone header byte
        mClock.mpAdvance(1500);
        QVERIFY(gpRunSlot(connection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents, QStringList());
    }

    // At a check, what waits unread is read first: a whole block (or the rest of one) is no
    // silence. A partial header is left where it is until the rest of it comes: it was counted
    // when it came, and counts nothing more.
    void bytesWaitingAtTheCheck_data()
    {
        QTest::addColumn<QByteArray>("announced");
        QTest::addColumn<QByteArray>("waiting");
        QTest::addColumn<QStringList>("events");
        const QByteArray block = gpEncodeBlock("late", true, 1);
        // The whole block is read by the check itself and reported; there is no silence, so no
        // close.
        QTest::newRow("a whole block") << QByteArray() << block << QStringList{"block 1 of 4 bytes"};
        QTest::newRow("the rest of a block") << block.left(6) << block.mid(6)
                                             << QStringList{"block 1 of 4 bytes"};
        // Three of the five typed header bytes complete nothing, so the check still finds more
        // than 2000 ms of silence.
        QTest::newRow("part of a header") << QByteArray() << block.left(3) << QStringList{"closed"};
        // Two header bytes come at time zero and one more waits: still three of five, and the two
        // counted ones are 2001 ms old.
        QTest::newRow("the rest of a header is still missing")
            << block.left(2) << block.mid(2, 1) << QStringList{"closed"};
    }
    void bytesWaitingAtTheCheck()
    {
        QFETCH(QByteArray, announced);
        QFETCH(QByteArray, waiting);
        QFETCH(QStringList, events);
        auto connection = mpConnect(true);
        if (!announced.isEmpty())
            mDevice->mpFeed(announced);
        mClock.mpAdvance(2001);
        // Loaded bytes wait in the device without being announced, so only the check's own read
        // can find them.
        mDevice->mpLoad(waiting);
        QVERIFY(gpRunSlot(connection.get(), "mpOnCheckAliveMessageTimeout"));
        QCOMPARE(mListener.mEvents, events);
    }

    void slowBlockThroughTheCheck()
    {
        auto connection = mpConnect(true);
        // Eight bytes are the 5-byte typed header plus 3 of the 10 payload bytes, which the
        // warning reports as 3 read.
        mDevice->mpFeed(gpEncodeBlock(QByteArray(10, 'a'), true, 2).left(8));
        mClock.mpAdvance(1001);
        // After 1001 ms the half-read block draws the slow-block warning, while the silence limit
        // of 2000 ms is not yet reached.
        QVERIFY(gpRunSlot(connection.get(), "mpOnCheckAliveMessageTimeout"));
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
        // Mbps here counts millions of bits per second: 125000 bytes x 8 = 1,000,000 bits in 1000
        // ms gives 1.0 downstream.
        QTest::newRow("1 Mbps down") << quint32(1000) << 125000 << 0 << 0.0f << 1.0f;
        QTest::newRow("2 Mbps up") << quint32(1000) << 0 << 250000 << 2.0f << 0.0f;
        // Over 500 ms, 62500 bytes x 8 = 500,000 bits gives 1.0 down and 31250 bytes gives 0.5 up.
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
        auto connection = mpConnect(false, interval);
        QSignalSpy spy(connection.get(), &ZNRConnection::sgBandwidthMeasurementDone);
        if (received > 0)
            mDevice->mpFeed(gpEncodeBlock(QByteArray(received - 4, 'r'), false, 0));
        if (sent > 0)
            QVERIFY(connection->mpSendBlock(QByteArray(sent - 4, 's'), 0));
        // Clearing drops lines from feeding and sending, so the only debug line left is the
        // tracker's own.
        mLog->mItems.clear();
        QVERIFY(gpRunSlot(connection.get(), "mpOnBandwidthMeasurementTimeout"));
        QCOMPARE(spy.count(), 1);
        // The signal carries upstream first and downstream second.
        QCOMPARE(spy.at(0).at(0).toFloat(), upstream);
        QCOMPARE(spy.at(0).at(1).toFloat(), downstream);
        ZNRBandwidthRecord record;
        QVERIFY(ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecord(
            connection->mpGetBandwidthKey(), &record));
        QCOMPARE(record.mUpstreamMbps, upstream);
        QCOMPARE(record.mDownstreamMbps, downstream);
        // The tracker is process-wide, so the expected count is read from it rather than assumed.
        const int records = ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecords().size();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug),
                 QStringList{QString("[ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement] "
                                     "Number of records: %1").arg(records)});
        // The counts start again; the next measurement replaces the record's values.
        QCOMPARE(connection->mpGetSentByteCount(), quint64(0));
        QCOMPARE(connection->mpGetReceivedByteCount(), quint64(0));
        // With no traffic since the reset, this measurement overwrites the same record with zero
        // instead of adding one.
        QVERIFY(gpRunSlot(connection.get(), "mpOnBandwidthMeasurementTimeout"));
        QVERIFY(ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecord(
            connection->mpGetBandwidthKey(), &record));
        QCOMPARE(record.mDownstreamMbps, 0.0f);
        QCOMPARE(ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecords().size(), records);
    }

    void bandwidthOff()
    {
        // A measurement interval of zero switches measuring off.
        auto connection = mpConnect(false, 0);
        QSignalSpy spy(connection.get(), &ZNRConnection::sgBandwidthMeasurementDone);
        mDevice->mpFeed(gpEncodeBlock("abc", false, 0));
        QVERIFY(connection->mpSendBlock(QByteArray("abc"), 0));
        QVERIFY(gpRunSlot(connection.get(), "mpOnBandwidthMeasurementTimeout"));
        QCOMPARE(spy.count(), 0);
        // After the slot runs, neither count holds the traffic above and no signal or record
        // exists.
        QCOMPARE(connection->mpGetSentByteCount(), quint64(0));
        QCOMPARE(connection->mpGetReceivedByteCount(), quint64(0));
        ZNRBandwidthRecord record;
        QVERIFY(!ZNRConnectionBandwidthTracker::mpGetInstance()->mpGetRecord(
            connection->mpGetBandwidthKey(), &record));
    }

    // Records go with their connection, and a key is never given twice, even to a connection
    // created where an earlier one was.
    void trackerRecordsGoWithTheirConnection()
    {
        ZNRConnectionBandwidthTracker *tracker = ZNRConnectionBandwidthTracker::mpGetInstance();
        const int before = tracker->mpGetRecords().size();
        QStringList keys;
        for (int i = 0; i < 3; ++i) {
            auto connection = mpConnect(false);
            QVERIFY(gpRunSlot(connection.get(), "mpOnBandwidthMeasurementTimeout"));
            // One more record than before, never more: the previous iteration's connection was
            // destroyed at the end of its scope and took its record with it.
            QCOMPARE(tracker->mpGetRecords().size(), before + 1);
            keys << connection->mpGetBandwidthKey();
        }
        QCOMPARE(tracker->mpGetRecords().size(), before);
        keys.removeDuplicates();
        // Three distinct keys even if each connection is allocated where the last one was.
        QCOMPARE(keys.size(), 3);
    }

    // A listener may delete the connection, or its device, from inside any report.
    void deletedInsideAReport_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<QString>("what");
        // Four moments times two targets give eight rows.
        for (const char *when : {"block", "failed", "closed by check", "block read by check"}) {
            for (const char *what : {"connection", "device"})
                QTest::addRow("%s, %s", what, when) << QString(when) << QString(what);
        }
    }
    void deletedInsideAReport()
    {
        QFETCH(QString, when);
        QFETCH(QString, what);
        // Released so the listener can delete it; a unique_ptr still holding it would delete it a
        // second time.
        ZNRConnection *connection = mpConnect(true).release();
        QPointer<ZNRConnection> watch(connection);
        const auto deleteConnection = [&](ZNRConnection *apConnection) {
            if (what == "connection")
                delete apConnection;
            else
                mDevice.reset();
        };
        if (when.startsWith("block"))
            mListener.mOnBlock = deleteConnection;
        else if (when == "failed")
            mListener.mOnFailed = deleteConnection;
        else
            mListener.mOnClosed = deleteConnection;

        QByteArray bytes = gpEncodeBlock("one", true, 1) + gpEncodeBlock("two", true, 1);
        if (when == "failed")
            bytes.prepend(QByteArray::fromHex("ffffffff01"));
        if (when == "closed by check")
            bytes = gpEncodeBlock(QByteArray(100, 'x'), true, 1).left(50);
        if (when == "block read by check")
            mDevice->mpLoad(bytes);
        else
            mDevice->mpFeed(bytes);
        if (when.endsWith("by check")) {
            mClock.mpAdvance(5000);
            QVERIFY(gpRunSlot(connection, "mpOnCheckAliveMessageTimeout"));
        }
        // Exactly one report: after the deletion nothing more is read, so the second block "two"
        // never arrives.
        QCOMPARE(mListener.mEvents.size(), 1);
        QCOMPARE(watch.isNull(), what == "connection");
        if (what == "device") {
            // With its device gone the connection refuses to send, and the test then deletes it
            // itself.
            QVERIFY(!connection->mpSendBlock(QByteArray("x"), 0));
            delete connection;
        }
    }

    // A report that reads again (a listener running an event loop) and is deleted in the inner
    // report: both reads stop, the outer one included.
    void deletedInsideANestedReport()
    {
        ZNRConnection *connection = mpConnect(true).release();
        QPointer<ZNRConnection> watch(connection);
        int blocks = 0;
        mListener.mOnBlock = [&](ZNRConnection *apConnection) {
            // The first report reads again from inside itself; the inner read reports "two", and
            // that report deletes the connection.
            if (++blocks == 1)
                emit mDevice->sgReadyRead();
            else
                delete apConnection;
        };
        mDevice->mpFeed(gpEncodeBlock("one", true, 1) + gpEncodeBlock("two", true, 1)
                        + gpEncodeBlock("three", true, 1));
        QVERIFY(watch.isNull());
        // "three" is never reported: the outer read stops as well as the inner one.
        QCOMPARE(mListener.mEvents, (QStringList{"block 1 of 3 bytes", "block 1 of 3 bytes"}));
        QCOMPARE(mListener.mBlocks, (QList<QByteArray>{"one", "two"}));
    }
};

QTEST_GUILESS_MAIN(TestBlockConnection)
#include "tst_znrconnection.moc"
