/*
 * Tests ZNRMessageStream's framing over an in-memory BufferDevice, where each frame is a two-byte
 * big-endian length followed by that many bytes of UTF-8. The decoder tests feed inputs whole,
 * byte by byte or in random pieces, then check the messages delivered, the zero-block errors and
 * the bytes left in the device. Encoder tests check exact output bytes and that empty or oversized
 * texts are refused. Other tests swap in an allocator that fails on one size and cover
 * single-message mode, the whole-frame-waiting query, stopping and resuming, status logging, a
 * null device and destruction, comparing logged lines captured by a LogRecorder attached per test.
 */
#include "BufferDevice.h"
#include "LogRecorder.h"
#include "ZNRMessageStream.h"

#include <QAbstractEventDispatcher>
#include <QRandomGenerator>
#include <QtTest>

#include <cstdlib>

namespace {
QByteArray gpFrame(const QByteArray &acPayload)
{
    QByteArray frame;
    // High byte then low byte: a 256-byte payload gets the header 01 00, a 4-byte one 00 04.
    frame.append(char(acPayload.size() >> 8)).append(char(acPayload.size() & 0xff));
    return frame + acPayload;
}

QByteArray gpFrame(const QString &acText)
{
    return gpFrame(acText.toUtf8());
}

// A length field of zero, which the reader reports as an error instead of a message.
const QByteArray kZeroBlock("\0\0", 2);

// How mpFeed hands input to the device: in one call, one byte per call, or in pieces of random
// size.
enum FeedMode { Whole, ByteByByte, RandomSplits };

// A 65535-byte text that mixes one-, two-, three- and four-byte characters.
QString gpLongestText()
{
    QString text;
    const QString pieces[] = {"a", QString::fromUtf8("é"), QString::fromUtf8("€"),
                              QString::fromUtf8("😀")};
    int bytes = 0;
    for (int i = 0;; ++i) {
        // The piece changes every 50 characters, cycling through UTF-8 lengths of one, two, three
        // and four bytes.
        const QString &piece = pieces[(i / 50) % 4];
        // Stops before a piece would pass 65535 bytes; the 'z' padding then brings the total to
        // exactly 65535.
        if (bytes + piece.toUtf8().size() > 65535)
            break;
        text += piece;
        bytes += piece.toUtf8().size();
    }
    return text + QString(65535 - bytes, 'z');
}

// Fails every allocation of one size; everything else goes to malloc.
size_t sFailingSize = 0;
void *gpFailingAllocator(size_t aSize)
{
    // Tests set the size to 7 to match a 7-byte payload; the value is never reset, but only
    // streams given this allocator see it.
    return aSize == sFailingSize ? nullptr : std::malloc(aSize);
}
} // namespace

class TestZNRMessageStream : public QObject
{
    Q_OBJECT

private slots:
    void init() { mRecorder = LogRecorder::mpAttach(); }
    void cleanup() { mRecorder->mpDetach(); }

    void decoder_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("leftover");

        const QString longest = gpLongestText();
        // The long rows depend on this text filling a frame exactly.
        QVERIFY(longest.toUtf8().size() == 65535);
        const QString multibyte = QString::fromUtf8("é€😀 ÿ");
        struct Row {
            const char *name;
            QByteArray input;
            QStringList messages;
            int errors;
            int leftover;
        };
        // errors is the number of zero blocks in the input; leftover is the most bytes the device
        // may still hold once the messages are out.
        const Row rows[] = {
            {"one byte", gpFrame(QString("x")), {"x"}, 0, 0},
            {"multibyte utf-8", gpFrame(multibyte), {multibyte}, 0, 0},
            {"65535 bytes", gpFrame(longest), {longest}, 0, 0},
            {"several frames", gpFrame(QString("one")) + gpFrame(QString("two")) + gpFrame(QString("three")),
             {"one", "two", "three"}, 0, 0},
            {"zero block between", gpFrame(QString("a")) + kZeroBlock + gpFrame(QString("b")) + gpFrame(QString("c")),
             {"a", "b", "c"}, 1, 0},
            {"zero blocks first and last", kZeroBlock + kZeroBlock + gpFrame(QString("exit")) + kZeroBlock,
             {"exit"}, 3, 0},
            // One buffer serves every frame: a shorter frame after a long one is only itself.
            {"long frame, then shorter ones", gpFrame(longest) + gpFrame(QString("short")) + gpFrame(multibyte),
             {longest, "short", multibyte}, 0, 0},
            {"more than 65535 waiting", gpFrame(longest) + gpFrame(longest) + gpFrame(QString("end")),
             {longest, longest, "end"}, 0, 0},
            {"lone length byte stays", gpFrame(QString("exit")) + QByteArray(1, '\0'), {"exit"}, 0, 1},
            {"half frame stays", gpFrame(QString("exit")) + gpFrame(QString("tail")).left(4), {"exit"}, 0, 2},
        };
        const char *modeNames[] = {"whole", "byte by byte", "random splits"};
        // Every row runs in each of the three feed modes, so a frame split at any point must
        // decode the same.
        for (const Row &row : rows)
            for (int mode : {Whole, ByteByByte, RandomSplits})
                QTest::addRow("%s, %s", row.name, modeNames[mode])
                    << mode << row.input << row.messages << row.errors << row.leftover;
    }
    void decoder()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, input);
        QFETCH(QStringList, messages);
        QFETCH(int, errors);
        QFETCH(int, leftover);

        auto *device = new BufferDevice;
        QScopedPointer<BufferDevice> owner(device);
        auto *stream = new ZNRMessageStream(device);
        QSignalSpy received(stream, &ZNRMessageStream::sgMessageReceived);
        QSignalSpy failed(stream, &ZNRMessageStream::sgErrorEncountered);
        stream->mpStartListening(false);
        mpFeed(device, input, FeedMode(mode));

        // Partial frames (the incomplete half frame) stay in the reader, not in the device.
        QTRY_VERIFY_WITH_TIMEOUT(received.size() == messages.size() &&
                                     device->mIncoming.size() <= leftover, 10000);
        // Lets any extra delivery show up before the counts are compared.
        QCoreApplication::processEvents();
        QStringList got;
        for (const QList<QVariant> &arguments : received)
            got << arguments.first().toString();
        QCOMPARE(got.size(), messages.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(got[i] == messages[i], qPrintable(QString("message %1 differs").arg(i)));
        QCOMPARE(failed.size(), errors);
        // Only zero blocks occur in these inputs, so every error carries the zero-block text.
        for (const QList<QVariant> &arguments : failed)
            QCOMPARE(arguments.first().toString(), QString("Zero block encountered."));
        // With nothing whole left to read, the reader waits for the device instead of spinning.
        QTRY_VERIFY(QAbstractEventDispatcher::instance()->registeredTimers(stream).isEmpty());
    }

    void encoderGoldenBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        // The header 00 04 followed by the four bytes of "exit".
        QTest::newRow("exit") << "exit" << QByteArray::fromHex("000465786974");
        // U+00E9 is two bytes in UTF-8, so the length field is 2, not the one character.
        QTest::newRow("e acute") << QString(QChar(0xe9)) << QByteArray::fromHex("0002c3a9");
        // A 256-byte payload shows that the length's high byte is written first.
        QTest::newRow("256 bytes") << QString(256, 'a') << QByteArray::fromHex("0100") + QByteArray(256, 'a');
    }
    void encoderGoldenBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        BufferDevice device;
        ZNRMessageStream stream(&device);
        QVERIFY(stream.mpSendMessage(text));
        QCOMPARE(device.mWritten, bytes);
    }

    // Texts that cannot be framed would put a zero block or a wrong length on the wire.
    void encoderRefusesUnframeableTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        // An empty text would put a zero block on the wire.
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("65536 bytes") << QString(65536, 'a') << 65536;
        // 65535 characters of two bytes each make 131070 bytes, so the limit is on bytes, not
        // characters.
        QTest::newRow("65535 characters, more bytes") << QString(65535, QChar(0xe9)) << 131070;
    }
    void encoderRefusesUnframeableTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        BufferDevice device;
        ZNRMessageStream stream(&device);
        QVERIFY(!stream.mpSendMessage(text));
        QVERIFY(device.mWritten.isEmpty());
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError),
                 QStringList{QString("[ZNRMessageStream::mpSendMessage] Message of %1 bytes not "
                                     "sent: a message holds 1 to 65535 bytes of UTF-8.")
                                 .arg(bytes)});
        // The largest text that fits is still sent: 2 header bytes plus 65535 payload bytes make
        // 65537.
        QVERIFY(stream.mpSendMessage(QString(65535, 'a')));
        QCOMPARE(device.mWritten.size(), 65537);
    }

    void zeroBlockLogLine_data()
    {
        QTest::addColumn<QByteArray>("following");
        QTest::addColumn<int>("counted");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("abc") << QByteArray("abc") << 3 << QByteArray("abc");
        QByteArray many;
        for (int i = 0; i < 300; ++i)
            many.append(char(i));
        // The logged Base64 shows at most the first 256 bytes that follow.
        QTest::newRow("300 bytes") << many << 300 << many.left(256);
        // A run counts at most 65535 bytes, the length field included.
        const QByteArray more(70000, 'q');
        // 2 zero-block bytes plus 70000 make 70002 available; the run takes 65535 of them, and
        // after the 2-byte zero block 65533 remain.
        QTest::newRow("more than a run counts") << more << 65533 << more.left(256);
        QTest::newRow("nothing") << QByteArray() << 0 << QByteArray();
    }
    void zeroBlockLogLine()
    {
        QFETCH(QByteArray, following);
        QFETCH(int, counted);
        QFETCH(QByteArray, shown);
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        QSignalSpy failed(stream, &ZNRMessageStream::sgErrorEncountered);
        stream->mpStartListening(false);
        device.mpFeed(kZeroBlock + following);
        // Checked with no event-loop turn, so the feed itself runs the reader and reports the zero
        // block at once.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError),
                 QStringList{QString("[ZNRMessageStream::mpOnDataAvailable] Bytes in data block is "
                                     "zero. Bytes available: %1. Remaining bytes in Base64: <<%2>>")
                                 .arg(counted)
                                 .arg(QString::fromLatin1(shown.toBase64()))});
    }

    void allocationFailureSkipsExactlyThatFrame_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("whole") << int(Whole);
        QTest::newRow("byte by byte") << int(ByteByByte);
        QTest::newRow("random splits") << int(RandomSplits);
    }
    void allocationFailureSkipsExactlyThatFrame()
    {
        QFETCH(int, mode);
        // The lost frame's 7-byte payload matches this size, so its allocation alone fails.
        sFailingSize = 7;
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        stream->mpSetAllocateFunction(&gpFailingAllocator);
        QSignalSpy received(stream, &ZNRMessageStream::sgMessageReceived);
        QSignalSpy failed(stream, &ZNRMessageStream::sgErrorEncountered);
        stream->mpStartListening(false);
        // The lost frame's payload looks like frames itself; none of it may surface.
        const QByteArray lost = gpFrame(QByteArray("\0\1x\0\1yz", 7));
        // The buffer held before the failure serves the next frame; a longer one still gets its own.
        mpFeed(&device, gpFrame(QString("a")) + lost + gpFrame(QString("b")) + gpFrame(QString("longer one")),
               FeedMode(mode));
        // After three messages, the event loop runs once more so that a stray fourth message from
        // the skipped payload would be counted.
        QTRY_COMPARE(received.size(), 3);
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 3);
        QCOMPARE(received.at(0).first().toString(), QString("a"));
        QCOMPARE(received.at(1).first().toString(), QString("b"));
        QCOMPARE(received.at(2).first().toString(), QString("longer one"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QString("Could not allocate memory for incoming message."));
        // The failure is logged exactly once, with no line for the bytes that were skipped.
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError),
                 QStringList{"[ZNRMessageStream::mpOnDataAvailable] Could not allocate memory for "
                             "incoming message."});
    }

    // A failing allocation set on one stream reaches no other: a second stream takes the same
    // frames whole, the first loses the one it cannot hold.
    void allocationStaysWithItsStream()
    {
        sFailingSize = 7;
        BufferDevice failingDevice;
        BufferDevice plainDevice;
        auto *failing = new ZNRMessageStream(&failingDevice);
        auto *plain = new ZNRMessageStream(&plainDevice);
        failing->mpSetAllocateFunction(&gpFailingAllocator);
        QSignalSpy failingReceived(failing, &ZNRMessageStream::sgMessageReceived);
        QSignalSpy plainReceived(plain, &ZNRMessageStream::sgMessageReceived);
        QSignalSpy plainFailed(plain, &ZNRMessageStream::sgErrorEncountered);
        failing->mpStartListening(false);
        plain->mpStartListening(false);
        // "seven b" is 7 bytes, so the failing stream loses it and passes on only "end".
        const QByteArray input = gpFrame(QString("seven b")) + gpFrame(QString("end"));
        failingDevice.mpFeed(input);
        plainDevice.mpFeed(input);
        QTRY_COMPARE(plainReceived.size(), 2);
        QTRY_COMPARE(failingReceived.size(), 1);
        QCOMPARE(plainReceived.at(0).first().toString(), QString("seven b"));
        QCOMPARE(failingReceived.at(0).first().toString(), QString("end"));
        QCOMPARE(plainFailed.size(), 0);
    }

    // The second frame's bytes stay in the device for the next reader.
    void singleMessageLeavesTheRest()
    {
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        QSignalSpy received(stream, &ZNRMessageStream::sgMessageReceived);
        // Both frames sit in the device before listening starts, without a feed, so only the start
        // reads them.
        device.mIncoming = gpFrame(QString("first")) + gpFrame(QString("second"));
        stream->mpStartListening(true);
        // With true the start reads one message at once and then stops, so "second" and the later
        // "third" stay unread.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QString("first"));
        device.mpFeed(gpFrame(QString("third")));
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 1);
        QCOMPARE(device.mIncoming, gpFrame(QString("second")) + gpFrame(QString("third")));
    }

    // What a connection asks once its peer has gone: do the waiting bytes complete a frame?
    // The prefix goes through the reader; the tail only lands in the device.
    void wholeFrameWaiting_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<bool>("waiting");
        const QByteArray frame = gpFrame(QString("abcdef"));
        const QByteArray lost = gpFrame(QByteArray("1234567"));
        QTest::newRow("nothing") << QByteArray() << QByteArray() << false;
        QTest::newRow("lone length byte") << QByteArray() << QByteArray(1, '\0') << false;
        QTest::newRow("whole frame") << QByteArray() << frame << true;
        QTest::newRow("frame short of a byte") << QByteArray() << frame.chopped(1) << false;
        // A zero block counts as whole: there is something complete for the reader to act on.
        QTest::newRow("zero block") << QByteArray() << kZeroBlock << true;
        // The first 4 bytes (header and "ab") are already in the reader; the remaining 4 complete
        // the frame.
        QTest::newRow("rest of the frame under way") << frame.left(4) << frame.mid(4) << true;
        QTest::newRow("part of that rest") << frame.left(4) << frame.mid(4, 3) << false;
        // The 7-byte payload cannot be allocated, so those bytes only have to be skipped, and the
        // frame for "b" after them is whole.
        QTest::newRow("skipped frame, then a whole one") << lost.left(2) << lost.mid(2) + gpFrame(QString("b")) << true;
        QTest::newRow("skipped frame, nothing after") << lost.left(2) << lost.mid(2) << false;
    }
    void wholeFrameWaiting()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, tail);
        QFETCH(bool, waiting);
        // The lost frame in the rows has a 7-byte payload, so this allocator makes the reader skip
        // it.
        sFailingSize = 7;
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        stream->mpSetAllocateFunction(&gpFailingAllocator);
        // With no listening started, nothing counts as waiting.
        QVERIFY(!stream->mpHasWholeFrameWaiting());
        stream->mpStartListening(false);
        device.mpFeed(prefix);
        // The tail goes straight into mIncoming with no arrival, so only the query itself can look
        // at it.
        device.mIncoming += tail;
        QCOMPARE(stream->mpHasWholeFrameWaiting(), waiting);
        stream->mpStopListening();
        // After stopping, the answer is false whatever the device holds.
        QVERIFY(!stream->mpHasWholeFrameWaiting());
    }

    // Also for frames of the greatest length: the run that the bytes' arrival starts takes
    // the whole first frame, though the device holds more than 65535 bytes.
    void twoFramesTogetherSecondOnNextTurn_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("short") << QString("one") << QString("two");
        QTest::newRow("65535 bytes each") << gpLongestText() << QString(65535, 't');
    }
    void twoFramesTogetherSecondOnNextTurn()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        QSignalSpy received(stream, &ZNRMessageStream::sgMessageReceived);
        stream->mpStartListening(false);
        device.mpFeed(gpFrame(first) + gpFrame(second));
        // The run started by the arrival delivers only the first frame; the second comes on a
        // later event-loop turn.
        QCOMPARE(received.size(), 1);
        QVERIFY(received.at(0).first().toString() == first);
        QTRY_COMPARE(received.size(), 2);
        QVERIFY(received.at(1).first().toString() == second);
    }

    void startingTwiceDeliversOnce()
    {
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        QSignalSpy received(stream, &ZNRMessageStream::sgMessageReceived);
        stream->mpStartListening(false);
        // A second start must not deliver each message twice, though it is still logged each time.
        stream->mpStartListening(false);
        device.mpFeed(gpFrame(QString("once")));
        QCoreApplication::processEvents();
        QCOMPARE(received.size(), 1);
        QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug).count("[ZNRMessageStream::mpStartListening]"), 2);
    }

    void stopMidFrameThenResume()
    {
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        QSignalSpy received(stream, &ZNRMessageStream::sgMessageReceived);
        stream->mpStartListening(false);
        const QByteArray frame = gpFrame(QString("halfway"));
        // Five bytes are the header and "hal"; the reader holds them as a frame in progress.
        device.mpFeed(frame.left(5));
        stream->mpStopListening();
        device.mpFeed(frame.mid(5));
        QCOMPARE(received.size(), 0);
        stream->mpStartListening(false);
        // Restarting reads what arrived while stopped and completes the frame at once, keeping the
        // bytes read before the stop.
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toString(), QString("halfway"));
    }

    void statusDump()
    {
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        stream->mpLogStatus();
        // With no bytes received, the time is empty and no block is being read.
        QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug),
                 QStringList({"STATUS OF ZNRMESSAGESTREAM", " --> Last bytes were received at ",
                              " --> Reading data block: 0"}));
        mRecorder->mItems.clear();
        stream->mpStartListening(false);
        // The header gives a block of 6, and the two bytes "ab" after it count as received.
        device.mpFeed(gpFrame(QString("abcdef")).left(4));
        stream->mpLogStatus();
        const QStringList lines = mRecorder->mpMessages(TQLogLevelDebug);
        // The six lines are the start's debug line, the status heading, the time line and the
        // three block lines.
        QCOMPARE(lines.size(), 6);
        QVERIFY(QRegularExpression("^ --> Last bytes were received at \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$")
                    .match(lines[2]).hasMatch());
        QCOMPARE(lines.mid(3), QStringList({" --> Reading data block: 1", " --> Size of data block: 6",
                                            " --> Bytes received: 2"}));
    }

    void nullDeviceIsReportedAndHarmless()
    {
        // The constructor logs the null device; listening adds no line, and sending logs again and
        // fails.
        ZNRMessageStream stream(nullptr);
        stream.mpStartListening(false);
        QVERIFY(!stream.mpSendMessage("exit"));
        QCOMPARE(mRecorder->mpMessages(TQLogLevelError),
                 QStringList({"[ZNRMessageStream::ZNRMessageStream] IODevice is NULL!",
                              "[ZNRMessageStream::mpSendMessage] IODevice is NULL!"}));
    }

    void destructorLogsAndStopsListening()
    {
        BufferDevice device;
        auto *stream = new ZNRMessageStream(&device);
        stream->mpStartListening(false);
        delete stream;
        // Bytes fed after the stream is gone must not produce any further log line.
        device.mpFeed(gpFrame(QString("late")));
        QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug),
                 QStringList({"[ZNRMessageStream::mpStartListening]", "[ZNRMessageStream::~ZNRMessageStream]"}));
    }

private:
    static void mpFeed(BufferDevice *apDevice, const QByteArray &acInput, FeedMode aMode)
    {
        if (aMode == Whole) {
            apDevice->mpFeed(acInput);
            return;
        }
        // Seeded from the input's hash, so a given input splits the same way on each run.
        QRandomGenerator random(quint32(qHash(acInput)));
        for (int at = 0; at < acInput.size();) {
            // bounded excludes its upper end: a 30-byte input gives pieces of 1 to 11 bytes, and
            // qMax keeps the range from being empty for tiny inputs.
            const int size = aMode == ByteByByte ? 1 : random.bounded(1, qMax(2, acInput.size() / 3 + 2));
            apDevice->mpFeed(acInput.mid(at, size));
            at += size;
            // Let zero-delay reruns interleave with arrivals now and then.
            if (aMode == RandomSplits && random.bounded(2) == 0)
                QCoreApplication::processEvents();
        }
    }

    // Attached in init and detached in cleanup, so each test sees only its own log lines.
    LogRecorder *mRecorder = nullptr;
};

QTEST_GUILESS_MAIN(TestZNRMessageStream)
#include "tst_znrmessagestream.moc"
