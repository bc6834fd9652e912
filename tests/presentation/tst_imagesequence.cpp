/*
 * Checks ImageSequence's frame stepping against a fake clock, one time-out at a time, and also
 * once on its own real timer. Each data row lists ticks: the clock reading set before mpOnTimeout
 * is called by hand, then the expected index, the counts of sgFrameChanged and sgSequenceFinished,
 * and whether the sequence still runs. Frame i is filled with red value i, so the pixel read back
 * ties the current pixmap to the index.
 */
#include "ImageSequence.h"

#include <QtTest>

// One time-out of the sequence's timer at a clock reading, and what must hold after it.
struct Tick
{
    // This is the clock reading in ms. The clock reads 0 when mpStart runs.
    qint64 clockMs;
    quint32 index;
    int frameSignals;    // emissions of sgFrameChanged so far
    int finishSignals;   // emissions of sgSequenceFinished so far
    bool running;
};
// Registered so QVector<Tick> can be used as a QTest data column.
Q_DECLARE_METATYPE(QVector<Tick>)

class TestImageSequence : public QObject
{
    Q_OBJECT

private slots:
    void timeouts_data();
    void timeouts();
    void playsOnItsOwnTimer();
};

void TestImageSequence::timeouts_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<quint32>("interval");
    QTest::addColumn<bool>("loop");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<QVector<Tick>>("ticks");

    // With a 100 ms interval, 350 ms gives frame 3 and 399 ms stays there without a signal. 400 ms
    // gives frame 4 and 999 ms gives frame 9. At 1000 ms frame 10 is past the end, so the sequence
    // finishes, goes back to index 0 and stops.
    QTest::newRow("forward, one emission per frame, finishes at the end")
        << 10 << 100u << false << false
        << QVector<Tick>{{0, 0, 0, 0, true},    {50, 0, 0, 0, true},   {350, 3, 1, 0, true},
                         {399, 3, 1, 0, true},  {400, 4, 2, 0, true},  {999, 9, 3, 0, true},
                         {1000, 0, 3, 1, false}};
    // Jumping straight to 720 ms lands on index 7 with a single signal; the skipped frames are
    // never announced.
    QTest::newRow("forward skipping frames emits once")
        << 10 << 100u << false << false << QVector<Tick>{{720, 7, 1, 0, true}};
    QTest::newRow("forward late past the end finishes")
        << 10 << 100u << false << false << QVector<Tick>{{5000, 0, 0, 1, false}};
    // At 1250 ms frame 12 wraps to index 2. At 1260 ms the index is still 2, but the count still
    // rises.
    QTest::newRow("loop wraps; after the wrap every time-out emits")
        << 10 << 100u << true << false
        << QVector<Tick>{{350, 3, 1, 0, true},  {351, 3, 1, 0, true}, {1250, 2, 2, 0, true},
                         {1260, 2, 3, 0, true}, {1300, 3, 4, 0, true}};
    // Reverse maps frame number n to index 10 - n: 100 ms gives 9, 850 ms gives 2 and 900 ms gives
    // 1. At 150 ms frame number 1 differs from index 9, so it emits again.
    QTest::newRow("reverse counts down and finishes")
        << 10 << 100u << false << true
        << QVector<Tick>{{50, 0, 0, 0, true},   {100, 9, 1, 0, true}, {150, 9, 2, 0, true},
                         {850, 2, 3, 0, true},  {900, 1, 4, 0, true},  {1000, 0, 4, 1, false}};
    // Frame number and index are different quantities in reverse: when they happen to be equal,
    // the time-out changes nothing.
    QTest::newRow("reverse keeps an index the frame number equals")
        << 10 << 100u << false << true
        << QVector<Tick>{{100, 9, 1, 0, true}, {900, 9, 1, 0, true}, {950, 9, 1, 0, true}};
    QTest::newRow("reverse late past the end finishes")
        << 10 << 100u << false << true << QVector<Tick>{{4000, 0, 0, 1, false}};
    // With reverse and loop, both 1000 ms and 1100 ms keep index 0 and emit each time.
    QTest::newRow("reverse loop stays at the first frame")
        << 10 << 100u << true << true
        << QVector<Tick>{{1000, 0, 1, 0, true}, {1100, 0, 2, 0, true}};
    // The elapsed time is taken as 32 bits: after 2^32 ms the frame number is 0 again.
    QTest::newRow("reverse at frame number 0 stays within the frames")
        << 10 << 100u << false << true
        << QVector<Tick>{{100, 9, 1, 0, true}, {Q_INT64_C(4294967296), 9, 2, 0, true}};
    // At 1 ms per frame, 5 ms gives index 5, and 12 ms wraps to 2.
    QTest::newRow("interval 0 is taken as 1 ms")
        << 10 << 0u << true << false
        << QVector<Tick>{{5, 5, 1, 0, true}, {12, 2, 2, 0, true}};
    // With no frames, the sequence keeps running until one interval has passed and then finishes,
    // even when looping. Its current frame is a null pixmap.
    QTest::newRow("no frames, loop: finishes")
        << 0 << 100u << true << false
        << QVector<Tick>{{50, 0, 0, 0, true}, {100, 0, 0, 1, false}};
    QTest::newRow("no frames, reverse loop: finishes")
        << 0 << 100u << true << true << QVector<Tick>{{100, 0, 0, 1, false}};
    QTest::newRow("no frames, no loop: finishes")
        << 0 << 100u << false << false << QVector<Tick>{{100, 0, 0, 1, false}};
    // A single looping frame keeps index 0 and emits on each time-out from 100 ms on.
    QTest::newRow("one frame, loop")
        << 1 << 100u << true << false
        << QVector<Tick>{{100, 0, 1, 0, true}, {150, 0, 2, 0, true}};
}

void TestImageSequence::timeouts()
{
    QFETCH(int, frames);
    QFETCH(quint32, interval);
    QFETCH(bool, loop);
    QFETCH(bool, reverse);
    QFETCH(QVector<Tick>, ticks);

    QVector<QPixmap> pixmaps;
    for (int i = 0; i < frames; ++i) {
        QPixmap pixmap(4, 4);
        pixmap.fill(QColor(i, 0, 0));
        pixmaps.append(pixmap);
    }
    ImageSequence sequence(pixmaps, interval, loop, reverse);
    // The getter reports the interval raised to at least 1 ms.
    QCOMPARE(sequence.mpGetFrameInterval(), qMax<quint32>(interval, 1));
    qint64 now = 0;
    // The clock is set before mpStart so that the start time reads as 0.
    sequence.mpSetClock([&now] { return now; });
    QSignalSpy frameSpy(&sequence, &ImageSequence::sgFrameChanged);
    QSignalSpy finishSpy(&sequence, &ImageSequence::sgSequenceFinished);
    sequence.mpStart();

    for (const Tick &tick : ticks) {
        now = tick.clockMs;
        sequence.mpOnTimeout();
        const QByteArray where = QByteArray::number(tick.clockMs) + " ms";
        QVERIFY2(sequence.mpGetCurrentFrameIndex() == tick.index, where);
        QVERIFY2(frameSpy.count() == tick.frameSignals, where);
        QVERIFY2(finishSpy.count() == tick.finishSignals, where);
        QVERIFY2(sequence.mpIsRunning() == tick.running, where);
        // The red channel equals the index because frame i was filled with red i.
        if (frames > 0)
            QVERIFY2(sequence.mpGetCurrentFrame().toImage().pixelColor(0, 0).red()
                         == int(tick.index), where);
        else
            QVERIFY2(sequence.mpGetCurrentFrame().isNull(), where);
    }
}

void TestImageSequence::playsOnItsOwnTimer()
{
    // Three 5 ms frames on the real timer, which must finish within five seconds.
    ImageSequence sequence(QVector<QPixmap>(3, QPixmap(2, 2)), 5, false, false);
    QSignalSpy frameSpy(&sequence, &ImageSequence::sgFrameChanged);
    QSignalSpy finishSpy(&sequence, &ImageSequence::sgSequenceFinished);
    sequence.mpStart();
    QVERIFY(sequence.mpIsRunning());
    QVERIFY(finishSpy.wait(5000));
    QCOMPARE(finishSpy.count(), 1);
    // Frames 1 and 2 give at most two signals, and fewer if a late time-out skips one.
    QVERIFY(frameSpy.count() <= 2); // a late tick may skip frames
    QVERIFY(!sequence.mpIsRunning());
    // After finishing, the index is back at 0, as in the fake-clock rows.
    QCOMPARE(sequence.mpGetCurrentFrameIndex(), 0u);
}

QTEST_MAIN(TestImageSequence)
#include "tst_imagesequence.moc"
