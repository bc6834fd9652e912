/*
 * Tests the block reader, which splits a byte stream into length-prefixed blocks and hands each
 * one to a sink. A test encodes blocks with gpEncodeBlock, loads them into a BufferSource, lets
 * the reader consume them in one run or in many, and then checks the blocks, errors and type codes
 * that RecordingSink collected, along with the reader's counters. Each test gets a LogRecorder
 * from init, and cleanup detaches it, so logged lines can be compared exactly. Tests that check
 * timing create a FakeClockPlatform before the reader and move it forward by hand, so time-based
 * logging and warnings happen only when a test makes them happen.
 */
#include "BlockTestSupport.h"
#include "FakeClockPlatform.h"
#include "LogRecorder.h"
#include "ZNRBlockReader.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>

namespace {
// One block the sink should receive: its payload and its type code. The type is 0 for untyped
// streams, because they carry no type byte.
struct Expected
{
    QByteArray mPayload;
    quint8 mType;
};

// Allocator handed to the reader to simulate allocation failure: requests over 1000 bytes get
// null. So a 5000- or 2000-byte block fails, while 800- or 5-byte blocks still get memory.
void *gpFailAbove1000(std::size_t aSize)
{
    return aSize > 1000 ? nullptr : std::malloc(aSize);
}
} // namespace

class TestBlockReader : public QObject
{
    Q_OBJECT

private:
    // Set anew by init for every test and cleared in cleanup. Tests empty mItems before the step
    // whose log output they check.
    LogRecorder *mLog = nullptr;

    // Reads the whole stream, made readable in pieces of the sizes aNextPiece gives.
    template<typename NextPiece>
    static void mpFeedInPieces(ZNRBlockReader *apReader, BufferSource *apSource,
                               RecordingSink *apSink, const QByteArray &acStream,
                               NextPiece aNextPiece)
    {
        // The whole stream starts out held back. Each round exposes one more piece and runs the
        // reader once, and the loop ends when mpHeldBack reports zero.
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

    // The header is a 4-byte big-endian length, followed in typed streams by one type byte. For
    // example, 258 is 00000102, and 00500000 is 5242880, which is kZNRMaxBlockSize.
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
        const QByteArray block = gpEncodeBlock(payload, typed, type);
        QCOMPARE(block.left(header.size()), header);
        QVERIFY(block.mid(header.size()) == payload);
    }
    void encodeRefusesOversized()
    {
        // One byte past the maximum gives a null array rather than a block.
        QVERIFY(gpEncodeBlock(QByteArray(int(kZNRMaxBlockSize) + 1, 'z'), false, 0).isNull());
    }

    // One stream: a block of the row's size, a keep-alive, a one-byte audio block, fed whole,
    // byte by byte and in random pieces.
    void decode_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("feeding");
        for (bool typed : {false, true}) {
            for (int size : {0, 1, int(kZNRMaxBlockSize)}) {
                for (const char *feeding : {"whole", "byte by byte", "random"}) {
                    QTest::addRow("%s %d %s", typed ? "typed" : "untyped", size, feeding)
                        << typed << size << QString(feeding);
                }
            }
        }
    }
    void decode()
    {
        QFETCH(bool, typed);
        QFETCH(int, size);
        QFETCH(QString, feeding);
        const QByteArray first = gpPatternPayload(size, size);
        // Three blocks: the row's payload with type 7, then a keep-alive with type 0, then a
        // one-byte block with type 2.
        const QByteArray stream = gpEncodeBlock(first, typed, 7) + gpEncodeBlock({}, typed, 0)
            + gpEncodeBlock("A", typed, 2);
        QList<Expected> expected;
        // Empty blocks never reach the sink. So a zero-size first block and the keep-alive both
        // drop out of the expected list, and only "A" is left.
        if (size > 0)
            expected.append({first, quint8(typed ? 7 : 0)});
        expected.append({QByteArray("A"), quint8(typed ? 2 : 0)});

        FakeClockPlatform clock;
        ZNRBlockReader reader(typed, "conn");
        BufferSource source;
        RecordingSink sink;
        // The seed is printed only for random feeding, so that a failing run can be repeated with
        // the same piece sizes.
        const quint32 seed = QRandomGenerator::global()->generate();
        QRandomGenerator random(seed);
        if (feeding == "random")
            qInfo("seed %u", seed);
        // A fixedPiece of 0 selects random pieces. "whole" exposes the entire stream in one piece.
        const int fixedPiece = feeding == "whole" ? stream.size() : feeding == "byte by byte" ? 1 : 0;
        mpFeedInPieces(&reader, &source, &sink, stream, [&]() {
            if (fixedPiece > 0)
                return fixedPiece;
            // Mostly small pieces, now and then a large one.
            return 1 + random.bounded(random.bounded(4) == 0 ? 200000 : 9);
        });
        QCOMPARE(sink.mErrors, QStringList());
        QCOMPARE(sink.mBlocks.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY2(sink.mBlocks.at(i).first == expected.at(i).mPayload, qPrintable(QString::number(i)));
            QCOMPARE(sink.mBlocks.at(i).second, expected.at(i).mType);
        }
        QCOMPARE(source.mpPending(), 0);
        QVERIFY(!reader.mpIsBlockInProgress());
        QCOMPARE(reader.mpGetReceivedByteCount(), quint64(stream.size()));
        // The buffer keeps the size of the largest non-empty payload it has seen. With size 0,
        // only "A" needs room, so the capacity is 1.
        QCOMPARE(reader.mpGetBufferCapacity(), quint32(qMax(size, 1)));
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
        FakeClockPlatform clock;
        ZNRBlockReader reader(typed, "conn");
        BufferSource source;
        RecordingSink sink;
        const QByteArray block = gpEncodeBlock("hello", typed, 4);
        const int headerSize = typed ? 5 : 4;
        // One byte short of a full header: the reader reads nothing yet. Even after 500 ms, its
        // silence counter reads zero because bytes are waiting.
        source.mpFeed(block.left(headerSize - 1));
        clock.mpAdvance(500);
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        // Nothing consumed, but the bytes count as a sign of life.
        QCOMPARE(source.mpPending(), headerSize - 1);
        QCOMPARE(source.mReads, 0);
        QCOMPARE(reader.mpGetSilenceMs(), qint64(0));
        QCOMPARE(reader.mpGetReceivedByteCount(), quint64(0));
        source.mpFeed(block.mid(headerSize - 1, 1));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QVERIFY(reader.mpIsBlockInProgress());
        // The header announces 5 bytes, the length of "hello".
        QCOMPARE(reader.mpGetBlockSize(), quint32(5));
        QCOMPARE(source.mReads, 1); // the header in one read
        source.mpFeed(block.mid(headerSize, 4));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 0);
        // Four of the five payload bytes have arrived, so no block has been delivered yet.
        QCOMPARE(reader.mpGetBytesRead(), quint32(4));
        source.mpFeed(block.right(1));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 1);
        QCOMPARE(sink.mBlocks.at(0).first, QByteArray("hello"));
        // Untyped streams report type 0 whatever type was passed to the encoder.
        QCOMPARE(sink.mBlocks.at(0).second, quint8(typed ? 4 : 0));
    }

    void keepAliveSetsTypeAndLeavesBuffer()
    {
        FakeClockPlatform clock;
        ZNRBlockReader reader(true, "conn");
        BufferSource source;
        RecordingSink sink;
        // A typed keep-alive with type 9: the reader records the type and stamps the read attempt,
        // but it delivers nothing and allocates no buffer, so the capacity stays 0.
        source.mpFeed(gpEncodeBlock({}, true, 9));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 0);
        QCOMPARE(reader.mpGetBlockType(), quint8(9));
        QCOMPARE(reader.mpGetBufferCapacity(), quint32(0));
        QCOMPARE(reader.mpGetLastReadAttemptMs(), clock.mpGetEpochMs());
    }

    void twoBlocksAndAHalf()
    {
        FakeClockPlatform clock;
        ZNRBlockReader reader(false, "conn");
        BufferSource source;
        RecordingSink sink;
        const QByteArray third = gpEncodeBlock("third", false, 0);
        source.mpFeed(gpEncodeBlock("one", false, 0) + gpEncodeBlock("two", false, 0)
                       + third.left(6));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 2);
        QCOMPARE(sink.mBlocks.at(0).first, QByteArray("one"));
        QCOMPARE(sink.mBlocks.at(1).first, QByteArray("two"));
        QVERIFY(reader.mpIsBlockInProgress());
        source.mpFeed(third.mid(6));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 3);
        QCOMPARE(sink.mBlocks.at(2).first, QByteArray("third"));
    }

    // Many small blocks in one notification: a loop, no recursion.
    void manyBlocksInOneRun()
    {
        ZNRBlockReader reader(false, "conn");
        BufferSource source;
        RecordingSink sink;
        const QByteArray one = gpEncodeBlock("b", false, 0);
        QByteArray stream;
        // 200000 five-byte blocks, 1,000,000 bytes in all, must be delivered within one call.
        for (int i = 0; i < 200000; ++i)
            stream += one;
        source.mpFeed(stream);
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 200000);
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
        // Piece sizes range from one byte up to 1 << 24, which is more than the whole stream.
        for (int pieceSize : {1, 7, 1 << 20, 1 << 24}) {
            mLog->mItems.clear();
            FakeClockPlatform clock;
            ZNRBlockReader reader(true, "conn");
            if (failAllocation)
                reader.mpSetAllocateFunction(&gpFailAbove1000);
            BufferSource source;
            RecordingSink sink;
            // A typed header with type 3 for the refused size. For example, 5000 becomes 00001388
            // followed by 03.
            QByteArray stream = QByteArray::fromHex(
                QByteArray::number(size, 16).rightJustified(8, '0') + "03");
            // The refused payload looks like headers: it must not be taken for them.
            stream += gpEncodeBlock("trap", true, 1).repeated(int(size / 9) + 1).left(int(size));
            stream += gpEncodeBlock("after", true, 5);
            mpFeedInPieces(&reader, &source, &sink, stream, [=]() { return pieceSize; });
            QCOMPARE(sink.mErrors, QStringList{error});
            QCOMPARE(mLog->mpMessages(TQLogLevelError), QStringList{logLine});
            QCOMPARE(sink.mBlocks.size(), 1);
            QCOMPARE(sink.mBlocks.at(0).first, QByteArray("after"));
            QCOMPARE(sink.mBlocks.at(0).second, quint8(5));
            QCOMPARE(reader.mpGetReceivedByteCount(), quint64(stream.size()));
            // Only "after" needs a buffer. Refused blocks leave none behind, so the capacity is 5.
            QCOMPARE(reader.mpGetBufferCapacity(), quint32(5));
        }
    }

    void refusedHugeHeaderSkipsWhatArrives()
    {
        ZNRBlockReader reader(false, "conn");
        BufferSource source;
        RecordingSink sink;
        // Header ffffffff, followed by 100000 zero bytes. The reader refuses the block once and
        // swallows everything that has arrived.
        source.mpFeed(QByteArray::fromHex("ffffffff") + QByteArray(100000, '\0'));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mErrors.size(), 1);
        QCOMPARE(source.mpPending(), 0);
        // What is left to skip is 4294967295 − 100000 = 4294867295.
        QCOMPARE(reader.mpGetBytesToSkip(), quint64(0xFFFFFFFFu) - 100000);
        QCOMPARE(sink.mBlocks.size(), 0);
    }

    void allocationRetriedForNextBlock()
    {
        ZNRBlockReader reader(false, "conn");
        reader.mpSetAllocateFunction(&gpFailAbove1000);
        BufferSource source;
        RecordingSink sink;
        // Pre-allocating 600 bytes succeeds. The 2000-byte block then fails to allocate and is
        // skipped, and the 800-byte block gets a fresh allocation. A failed allocation does not
        // block later blocks.
        QVERIFY(reader.mpEnsureBlockBuffer(600));
        source.mpFeed(gpEncodeBlock(QByteArray(2000, 'a'), false, 0)
                       + gpEncodeBlock(QByteArray(800, 'b'), false, 0));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mErrors.size(), 1);
        QCOMPARE(sink.mBlocks.size(), 1);
        QCOMPARE(sink.mBlocks.at(0).first, QByteArray(800, 'b'));
        QCOMPARE(reader.mpGetBufferCapacity(), quint32(800));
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
        ZNRBlockReader reader(true, "conn");
        BufferSource source;
        // mReadLimit caps how many bytes a single read hands over, so a block needs several reads
        // and several runs.
        source.mReadLimit = limit;
        RecordingSink sink;
        const QByteArray first = gpPatternPayload(5000, 1);
        const QByteArray stream = gpEncodeBlock(first, true, 1) + gpEncodeBlock({}, true, 0)
            + gpEncodeBlock("xy", true, 2);
        source.mpFeed(stream);
        // At most one run per stream byte, so a reader that made no progress would end the loop
        // instead of spinning.
        for (int i = 0; i < stream.size() && source.mpPending() > 0; ++i)
            QVERIFY(reader.mpReadAvailable(&source, &sink));
        // Two blocks, because the keep-alive in the middle is never delivered.
        QCOMPARE(sink.mBlocks.size(), 2);
        QVERIFY(sink.mBlocks.at(0).first == first);
        QCOMPARE(sink.mBlocks.at(1).first, QByteArray("xy"));
        QCOMPARE(reader.mpGetReceivedByteCount(), quint64(stream.size()));
    }
    void failingReadStopsTheRun()
    {
        ZNRBlockReader reader(false, "conn");
        BufferSource source;
        RecordingSink sink;
        // Header plus "ab" of the untyped "abc" block.
        source.mpFeed(gpEncodeBlock("abc", false, 0).left(6));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        // A limit of -1 makes reads fail. The run still returns true, and the counters keep only
        // the six bytes that arrived earlier.
        source.mReadLimit = -1;
        source.mpFeed("c");
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 0);
        QCOMPARE(reader.mpGetBytesRead(), quint32(2));
        QCOMPARE(reader.mpGetReceivedByteCount(), quint64(6));
    }

    // A sink that says "stop" (its connection is gone) ends the run at once.
    void sinkStopEndsRun()
    {
        ZNRBlockReader reader(false, "conn");
        BufferSource source;
        RecordingSink sink;
        // The sink asks to stop after one block. The reader then returns false and leaves the
        // second block untouched in the source.
        sink.mStopAfter = 1;
        const QByteArray second = gpEncodeBlock("two", false, 0);
        source.mpFeed(gpEncodeBlock("one", false, 0) + second);
        QVERIFY(!reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 1);
        QCOMPARE(source.mpPending(), second.size());
    }

    void audioGap_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::addColumn<quint8>("type");
        QTest::addColumn<qint64>("gap");
        QTest::addColumn<bool>("logged");
        // Only typed blocks of type 2 are logged, and only when the gap exceeds 150 ms. A negative
        // gap, from the clock going back, is not logged.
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
        FakeClockPlatform clock;
        ZNRBlockReader reader(typed, "conn");
        BufferSource source;
        RecordingSink sink;
        const QByteArray block = gpEncodeBlock("audio", typed, type);
        // The first copy is delivered and the second stays one byte short. That sets the time of
        // the first read attempt.
        source.mpFeed(block + block.left(block.size() - 1));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        const qint64 firstAttempt = clock.mpGetEpochMs();
        QCOMPARE(reader.mpGetLastReadAttemptMs(), firstAttempt);
        clock.mpSetEpochMs(firstAttempt + gap);
        mLog->mItems.clear();
        source.mpFeed(block.right(1));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(sink.mBlocks.size(), 2);
        const QStringList expected = logged
            ? QStringList{QString("[AV] %1 milliseconds passed since last read attempt for audio ...").arg(gap)}
            : QStringList();
        QCOMPARE(mLog->mpMessages(TQLogLevelDebug), expected);
        QCOMPARE(reader.mpGetLastReadAttemptMs(), firstAttempt + gap);
        // A run that stops for want of header bytes is no read attempt.
        clock.mpAdvance(500);
        source.mpFeed(block.left(1));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        QCOMPARE(reader.mpGetLastReadAttemptMs(), firstAttempt + gap);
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
        FakeClockPlatform clock;
        ZNRBlockReader reader(true, "conn7");
        BufferSource source;
        RecordingSink sink;
        const QByteArray block = gpEncodeBlock(QByteArray(300, 'q'), true, 6);
        // 105 bytes are 5 header bytes plus 100 payload bytes, which matches "Number of bytes
        // read: 100" in the warning.
        source.mpFeed(block.left(105));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        clock.mpAdvance(elapsed);
        mLog->mItems.clear();
        // The warning is not limited to one per block: two calls give two identical lines once
        // more than 1000 ms have passed.
        reader.mpWarnIfBlockIsSlow();
        reader.mpWarnIfBlockIsSlow();
        const QString line("[ZNRConnection::mpOnCheckAliveMessageTimeout] Reading block took more "
                            "than 1 second. Size of block: 300. Number of bytes read: 100. Block "
                            "type: 6. Connection ID: conn7.");
        const QStringList expected = warned ? QStringList{line, line} : QStringList();
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn), expected);
        source.mpFeed(block.mid(105));
        QVERIFY(reader.mpReadAvailable(&source, &sink));
        mLog->mItems.clear();
        // Once the block is complete, nothing is slow, so no warning follows.
        reader.mpWarnIfBlockIsSlow();
        QCOMPARE(mLog->mpMessages(TQLogLevelWarn), QStringList());
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestBlockReader)
#include "tst_znrblockreader.moc"
