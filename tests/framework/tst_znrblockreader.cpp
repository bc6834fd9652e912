#include "BlockTestSupport.h"
#include "LogRecorder.h"
#include "ZNRBlockReader.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>

namespace {
struct Expected
{
    QByteArray mPayload;
    quint8 mType;
};

void *gpFailAbove1000(std::size_t aSize)
{
    return aSize > 1000 ? nullptr : std::malloc(aSize);
}
} // namespace

class TestBlockReader : public QObject
{
    Q_OBJECT

private:
    LogRecorder *mLog = nullptr;

    // Reads the whole stream, made readable in pieces of the sizes aNextPiece gives.
    template<typename NextPiece>
    static void mpFeedInPieces(ZNRBlockReader *apReader, BufferSource *apSource,
                               RecordingSink *apSink, const QByteArray &acStream,
                               NextPiece aNextPiece)
    {
        apSource->mpLoad(acStream);
        while (apSource->mpHeldBack() > 0) {
            apSource->mpExpose(aNextPiece());
            if (!apReader->mpReadAvailable(apSource, apSink))
                QFAIL("the reader stopped");
        }
    }

private slots:
    void init()
    {
        mLog = LogRecorder::mpAttach();
    }
    void cleanup()
    {
        mLog->mpDetach();
        mLog = nullptr;
    }

    void encode_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("typed");
        QTest::addColumn<quint8>("type");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("untyped 258") << QByteArray(258, 'x') << false << quint8(2)
                                     << QByteArray::fromHex("00000102");
        QTest::newRow("typed 258 audio") << QByteArray(258, 'x') << true << quint8(2)
                                         << QByteArray::fromHex("0000010202");
        QTest::newRow("keep-alive untyped") << QByteArray() << false << quint8(0)
                                            << QByteArray::fromHex("00000000");
        QTest::newRow("keep-alive typed") << QByteArray() << true << quint8(0)
                                          << QByteArray::fromHex("0000000000");
        QTest::newRow("largest") << QByteArray(int(kZNRMaxBlockSize), 'y') << true << quint8(255)
                                 << QByteArray::fromHex("00500000ff");
    }
    void encode()
    {
        QFETCH(QByteArray, payload);
        QFETCH(bool, typed);
        QFETCH(quint8, type);
        QFETCH(QByteArray, header);
        const QByteArray lBlock = gpEncodeBlock(payload, typed, type);
        QCOMPARE(lBlock.left(header.size()), header);
        QVERIFY(lBlock.mid(header.size()) == payload);
    }
    void encodeRefusesOversized()
    {
        QVERIFY(gpEncodeBlock(QByteArray(int(kZNRMaxBlockSize) + 1, 'z'), false, 0).isNull());
    }

    // One stream: a block of the row's size, a keep-alive, a one-byte audio block, fed whole,
    // byte by byte and in random pieces.
    void decode_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("feeding");
        for (bool lTyped : {false, true}) {
            for (int lSize : {0, 1, int(kZNRMaxBlockSize)}) {
                for (const char *lFeeding : {"whole", "byte by byte", "random"}) {
                    QTest::addRow("%s %d %s", lTyped ? "typed" : "untyped", lSize, lFeeding)
                        << lTyped << lSize << QString(lFeeding);
                }
            }
        }
    }
    void decode()
    {
        QFETCH(bool, typed);
        QFETCH(int, size);
        QFETCH(QString, feeding);
        const QByteArray lFirst = gpPatternPayload(size, size);
        const QByteArray lStream = gpEncodeBlock(lFirst, typed, 7) + gpEncodeBlock({}, typed, 0)
            + gpEncodeBlock("A", typed, 2);
        QList<Expected> lExpected;
        if (size > 0)
            lExpected.append({lFirst, quint8(typed ? 7 : 0)});
        lExpected.append({QByteArray("A"), quint8(typed ? 2 : 0)});

        FakeClock lClock;
        ZNRBlockReader lReader(typed, "conn", &lClock);
        BufferSource lSource;
        RecordingSink lSink;
        const quint32 lSeed = QRandomGenerator::global()->generate();
        QRandomGenerator lRandom(lSeed);
        if (feeding == "random")
            qInfo("seed %u", lSeed);
        const int lFixedPiece = feeding == "whole" ? lStream.size() : feeding == "byte by byte" ? 1 : 0;
        mpFeedInPieces(&lReader, &lSource, &lSink, lStream, [&]() {
            if (lFixedPiece > 0)
                return lFixedPiece;
            // Mostly small pieces, now and then a large one.
            return 1 + lRandom.bounded(lRandom.bounded(4) == 0 ? 200000 : 9);
        });
        QCOMPARE(lSink.mErrors, QStringList());
        QCOMPARE(lSink.mBlocks.size(), lExpected.size());
        for (int i = 0; i < lExpected.size(); ++i) {
            QVERIFY2(lSink.mBlocks.at(i).first == lExpected.at(i).mPayload, qPrintable(QString::number(i)));
            QCOMPARE(lSink.mBlocks.at(i).second, lExpected.at(i).mType);
        }
        QCOMPARE(lSource.mpPending(), 0);
        QVERIFY(!lReader.mpIsBlockInProgress());
        QCOMPARE(lReader.mpGetReceivedByteCount(), quint64(lStream.size()));
        QCOMPARE(lReader.mpGetBufferCapacity(), quint32(qMax(size, 1)));
    }

    void partialHeaderWaits_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("untyped") << false;
        QTest::newRow("typed") << true;
    }
    void partialHeaderWaits()
    {
        QFETCH(bool, typed);
        FakeClock lClock;
        ZNRBlockReader lReader(typed, "conn", &lClock);
        BufferSource lSource;
        RecordingSink lSink;
        const QByteArray lBlock = gpEncodeBlock("hello", typed, 4);
        const int lHeaderSize = typed ? 5 : 4;
        lSource.mpFeed(lBlock.left(lHeaderSize - 1));
        lClock.mpAdvance(500);
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        // Nothing consumed, but the bytes count as a sign of life.
        QCOMPARE(lSource.mpPending(), lHeaderSize - 1);
        QCOMPARE(lSource.mReads, 0);
        QCOMPARE(lReader.mpGetSilenceMs(), qint64(0));
        QCOMPARE(lReader.mpGetReceivedByteCount(), quint64(0));
        lSource.mpFeed(lBlock.mid(lHeaderSize - 1, 1));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QVERIFY(lReader.mpIsBlockInProgress());
        QCOMPARE(lReader.mpGetBlockSize(), quint32(5));
        QCOMPARE(lSource.mReads, 1); // the header in one read
        lSource.mpFeed(lBlock.mid(lHeaderSize, 4));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 0);
        QCOMPARE(lReader.mpGetBytesRead(), quint32(4));
        lSource.mpFeed(lBlock.right(1));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 1);
        QCOMPARE(lSink.mBlocks.at(0).first, QByteArray("hello"));
        QCOMPARE(lSink.mBlocks.at(0).second, quint8(typed ? 4 : 0));
    }

    void keepAliveSetsTypeAndLeavesBuffer()
    {
        FakeClock lClock;
        ZNRBlockReader lReader(true, "conn", &lClock);
        BufferSource lSource;
        RecordingSink lSink;
        lSource.mpFeed(gpEncodeBlock({}, true, 9));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 0);
        QCOMPARE(lReader.mpGetBlockType(), quint8(9));
        QCOMPARE(lReader.mpGetBufferCapacity(), quint32(0));
        QCOMPARE(lReader.mpGetLastReadAttemptMs(), lClock.mpEpochMs());
    }

    void twoBlocksAndAHalf()
    {
        FakeClock lClock;
        ZNRBlockReader lReader(false, "conn", &lClock);
        BufferSource lSource;
        RecordingSink lSink;
        const QByteArray lThird = gpEncodeBlock("third", false, 0);
        lSource.mpFeed(gpEncodeBlock("one", false, 0) + gpEncodeBlock("two", false, 0)
                       + lThird.left(6));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 2);
        QCOMPARE(lSink.mBlocks.at(0).first, QByteArray("one"));
        QCOMPARE(lSink.mBlocks.at(1).first, QByteArray("two"));
        QVERIFY(lReader.mpIsBlockInProgress());
        lSource.mpFeed(lThird.mid(6));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 3);
        QCOMPARE(lSink.mBlocks.at(2).first, QByteArray("third"));
    }

    // Many small blocks in one notification: a loop, no recursion.
    void manyBlocksInOneRun()
    {
        ZNRBlockReader lReader(false, "conn");
        BufferSource lSource;
        RecordingSink lSink;
        const QByteArray lOne = gpEncodeBlock("b", false, 0);
        QByteArray lStream;
        for (int i = 0; i < 200000; ++i)
            lStream += lOne;
        lSource.mpFeed(lStream);
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 200000);
    }

    // Refused blocks: reported once, their payload passed over, the next block read in step.
    void refusedBlocks_data()
    {
        QTest::addColumn<quint32>("size");
        QTest::addColumn<bool>("failAllocation");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<QString>("error");
        QTest::newRow("oversized by one")
            << quint32(kZNRMaxBlockSize + 1) << false
            << "[ZNRConnection::mpOnReadyRead] Header indicates block of 5242881 bytes. Connection "
               "name: <<conn>>. Disconnecting..."
            << "Size of data block is bigger than allowed. Size: 5242881.";
        QTest::newRow("allocation fails")
            << quint32(5000) << true << "Could not allocate 5000 bytes for connection conn."
            << "Could not allocate memory for incoming message. Number of bytes of message should "
               "be 5000.";
    }
    void refusedBlocks()
    {
        QFETCH(quint32, size);
        QFETCH(bool, failAllocation);
        QFETCH(QString, logLine);
        QFETCH(QString, error);
        for (int lPieceSize : {1, 7, 1 << 20, 1 << 24}) {
            mLog->items.clear();
            FakeClock lClock;
            ZNRBlockReader lReader(true, "conn", &lClock);
            if (failAllocation)
                lReader.mpSetAllocateFunction(&gpFailAbove1000);
            BufferSource lSource;
            RecordingSink lSink;
            QByteArray lStream = QByteArray::fromHex(
                QByteArray::number(size, 16).rightJustified(8, '0') + "03");
            // The refused payload looks like headers: it must not be taken for them.
            lStream += gpEncodeBlock("trap", true, 1).repeated(int(size / 9) + 1).left(int(size));
            lStream += gpEncodeBlock("after", true, 5);
            mpFeedInPieces(&lReader, &lSource, &lSink, lStream, [=]() { return lPieceSize; });
            QCOMPARE(lSink.mErrors, QStringList{error});
            QCOMPARE(mLog->mpMessages(TQLogLevelError), QStringList{logLine});
            QCOMPARE(lSink.mBlocks.size(), 1);
            QCOMPARE(lSink.mBlocks.at(0).first, QByteArray("after"));
            QCOMPARE(lSink.mBlocks.at(0).second, quint8(5));
            QCOMPARE(lReader.mpGetReceivedByteCount(), quint64(lStream.size()));
            QCOMPARE(lReader.mpGetBufferCapacity(), quint32(5));
        }
    }

    void refusedHugeHeaderSkipsWhatArrives()
    {
        ZNRBlockReader lReader(false, "conn");
        BufferSource lSource;
        RecordingSink lSink;
        lSource.mpFeed(QByteArray::fromHex("ffffffff") + QByteArray(100000, '\0'));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mErrors.size(), 1);
        QCOMPARE(lSource.mpPending(), 0);
        QCOMPARE(lReader.mpGetBytesToSkip(), quint64(0xFFFFFFFFu) - 100000);
        QCOMPARE(lSink.mBlocks.size(), 0);
    }

    void allocationRetriedForNextBlock()
    {
        ZNRBlockReader lReader(false, "conn");
        lReader.mpSetAllocateFunction(&gpFailAbove1000);
        BufferSource lSource;
        RecordingSink lSink;
        QVERIFY(lReader.mpEnsureBlockBuffer(600));
        lSource.mpFeed(gpEncodeBlock(QByteArray(2000, 'a'), false, 0)
                       + gpEncodeBlock(QByteArray(800, 'b'), false, 0));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mErrors.size(), 1);
        QCOMPARE(lSink.mBlocks.size(), 1);
        QCOMPARE(lSink.mBlocks.at(0).first, QByteArray(800, 'b'));
        QCOMPARE(lReader.mpGetBufferCapacity(), quint32(800));
    }

    // A device that delivers less than it promised: only what arrived counts.
    void shortReads_data()
    {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("1") << qint64(1);
        QTest::newRow("3") << qint64(3);
        QTest::newRow("1000") << qint64(1000);
    }
    void shortReads()
    {
        QFETCH(qint64, limit);
        ZNRBlockReader lReader(true, "conn");
        BufferSource lSource;
        lSource.mReadLimit = limit;
        RecordingSink lSink;
        const QByteArray lFirst = gpPatternPayload(5000, 1);
        const QByteArray lStream = gpEncodeBlock(lFirst, true, 1) + gpEncodeBlock({}, true, 0)
            + gpEncodeBlock("xy", true, 2);
        lSource.mpFeed(lStream);
        for (int i = 0; i < lStream.size() && lSource.mpPending() > 0; ++i)
            QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 2);
        QVERIFY(lSink.mBlocks.at(0).first == lFirst);
        QCOMPARE(lSink.mBlocks.at(1).first, QByteArray("xy"));
        QCOMPARE(lReader.mpGetReceivedByteCount(), quint64(lStream.size()));
    }
    void failingReadStopsTheRun()
    {
        ZNRBlockReader lReader(false, "conn");
        BufferSource lSource;
        RecordingSink lSink;
        lSource.mpFeed(gpEncodeBlock("abc", false, 0).left(6));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        lSource.mReadLimit = -1;
        lSource.mpFeed("c");
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 0);
        QCOMPARE(lReader.mpGetBytesRead(), quint32(2));
        QCOMPARE(lReader.mpGetReceivedByteCount(), quint64(6));
    }

    // A sink that says "stop" (its connection is gone) ends the run at once.
    void sinkStopEndsRun()
    {
        ZNRBlockReader lReader(false, "conn");
        BufferSource lSource;
        RecordingSink lSink;
        lSink.mStopAfter = 1;
        const QByteArray lSecond = gpEncodeBlock("two", false, 0);
        lSource.mpFeed(gpEncodeBlock("one", false, 0) + lSecond);
        QVERIFY(!lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 1);
        QCOMPARE(lSource.mpPending(), lSecond.size());
    }

    void audioGap_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<quint8>("type");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("logged");
        QTest::newRow("150 ms") << true << quint8(2) << qint64(150) << false;
        QTest::newRow("151 ms") << true << quint8(2) << qint64(151) << true;
        QTest::newRow("other type") << true << quint8(3) << qint64(5000) << false;
        QTest::newRow("untyped") << false << quint8(2) << qint64(5000) << false;
        QTest::newRow("clock went back") << true << quint8(2) << qint64(-5000) << false;
    }
    void audioGap()
    {
        QFETCH(bool, typed);
        QFETCH(quint8, type);
        QFETCH(qint64, gap);
        QFETCH(bool, logged);
        FakeClock lClock;
        ZNRBlockReader lReader(typed, "conn", &lClock);
        BufferSource lSource;
        RecordingSink lSink;
        const QByteArray lBlock = gpEncodeBlock("audio", typed, type);
        lSource.mpFeed(lBlock + lBlock.left(lBlock.size() - 1));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        const qint64 lFirstAttempt = lClock.mpEpochMs();
        QCOMPARE(lReader.mpGetLastReadAttemptMs(), lFirstAttempt);
        lClock.mpSetEpochMs(lFirstAttempt + gap);
        mLog->items.clear();
        lSource.mpFeed(lBlock.right(1));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lSink.mBlocks.size(), 2);
        const QStringList lExpected = logged
            ? QStringList{QString("[AV] %1 milliseconds passed since last read attempt for audio ...").arg(gap)}
            : QStringList();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), lExpected);
        QCOMPARE(lReader.mpGetLastReadAttemptMs(), lFirstAttempt + gap);
        // A run that stops for want of header bytes is no read attempt.
        lClock.mpAdvance(500);
        lSource.mpFeed(lBlock.left(1));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        QCOMPARE(lReader.mpGetLastReadAttemptMs(), lFirstAttempt + gap);
    }

    void slowBlock_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<bool>("warned");
        QTest::newRow("1000 ms") << qint64(1000) << false;
        QTest::newRow("1001 ms") << qint64(1001) << true;
    }
    void slowBlock()
    {
        QFETCH(qint64, elapsed);
        QFETCH(bool, warned);
        FakeClock lClock;
        ZNRBlockReader lReader(true, "conn7", &lClock);
        BufferSource lSource;
        RecordingSink lSink;
        const QByteArray lBlock = gpEncodeBlock(QByteArray(300, 'q'), true, 6);
        lSource.mpFeed(lBlock.left(105));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        lClock.mpAdvance(elapsed);
        mLog->items.clear();
        lReader.mpWarnIfBlockIsSlow();
        lReader.mpWarnIfBlockIsSlow();
        const QString lLine("[ZNRConnection::mpOnCheckAliveMessageTimeout] Reading block took more "
                            "than 1 second. Size of block: 300. Number of bytes read: 100. Block "
                            "type: 6. Connection ID: conn7.");
        const QStringList lExpected = warned ? QStringList{lLine, lLine} : QStringList();
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn), lExpected);
        lSource.mpFeed(lBlock.mid(105));
        QVERIFY(lReader.mpReadAvailable(&lSource, &lSink));
        mLog->items.clear();
        lReader.mpWarnIfBlockIsSlow();
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestBlockReader)
#include "tst_znrblockreader.moc"
