/*
 * Tests the process-wide ZNRConnectionBandwidthTracker singleton from plain std::threads as well
 * as from the test thread. Because one instance serves all test functions, each test counts
 * records relative to the number present when it starts and removes what it added. The cases check
 * that concurrent first calls get one instance, that adding under an existing key replaces its
 * values in place while logging the record count, and that many threads adding, reading and
 * removing at once lose no measurement.
 */
#include "LogRecorder.h"
#include "ZNRConnectionBandwidthTracker.h"

#include <QtTest>

#include <future>
#include <thread>
#include <vector>

// Also built and run under ThreadSanitizer by scripts/test.
class TestBandwidthTracker : public QObject
{
    Q_OBJECT

private slots:
    // First of all: no instance exists yet, and threads that ask at the same moment get one.
    void firstCallsRaceForOneInstance()
    {
        std::promise<void> go;
        // The shared future holds all eight threads at one gate, so their first calls come as
        // close together as possible.
        std::shared_future<void> start = go.get_future().share();
        std::vector<ZNRConnectionBandwidthTracker *> seen(8, nullptr);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&, i]() {
                start.wait();
                seen[i] = ZNRConnectionBandwidthTracker::mpGetInstance();
            });
        }
        go.set_value();
        for (std::thread &thread : threads)
            thread.join();
        // Every thread got the same pointer the test thread gets now.
        for (ZNRConnectionBandwidthTracker *tracker : seen)
            QCOMPARE(tracker, ZNRConnectionBandwidthTracker::mpGetInstance());
    }

    void addReplaceRemove()
    {
        LogRecorder *log = LogRecorder::mpAttach();
        ZNRConnectionBandwidthTracker *tracker = ZNRConnectionBandwidthTracker::mpGetInstance();
        const int before = tracker->mpGetRecords().size();
        tracker->mpAddBandwidthMeasurement("first", 1.5f, 2.5f);
        tracker->mpAddBandwidthMeasurement("second", 3.0f, 4.0f);
        tracker->mpAddBandwidthMeasurement("first", 0.25f, 8.0f);
        tracker->mpAddBandwidthMeasurement("First", 0.0f, 0.0f); // keys are case-sensitive
        const QString line("[ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement] Number of "
                            "records: %1");
        // Replacing "first" logs an unchanged count; only new keys raise it.
        QCOMPARE(log->mpMessages(TQLogLevelDebug),
                 (QStringList{line.arg(before + 1), line.arg(before + 2),
                              line.arg(before + 2), line.arg(before + 3)}));
        log->mpDetach();

        const QList<ZNRBandwidthRecord> records = tracker->mpGetRecords();
        QCOMPARE(records.size(), before + 3);
        // Records keep the order of their first add, and a replaced record keeps its place with
        // the new values.
        QCOMPARE(records.at(before).mKey, QString("first"));
        QCOMPARE(records.at(before).mUpstreamMbps, 0.25f);
        QCOMPARE(records.at(before).mDownstreamMbps, 8.0f);
        QCOMPARE(records.at(before + 1).mKey, QString("second"));
        QCOMPARE(records.at(before + 2).mKey, QString("First"));

        for (const char *key : {"first", "second", "First"})
            tracker->mpRemoveBandwidthMeasurement(key);
        ZNRBandwidthRecord record;
        QVERIFY(!tracker->mpGetRecord("first", &record));
        QCOMPARE(tracker->mpGetRecords().size(), before);
    }

    // Connections in many threads measure at once: own keys and one shared key.
    void concurrentMeasurements()
    {
        ZNRConnectionBandwidthTracker *tracker = ZNRConnectionBandwidthTracker::mpGetInstance();
        const int before = tracker->mpGetRecords().size();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([tracker, t]() {
                const QString own = QString("thread %1").arg(t);
                for (int i = 0; i < 2000; ++i) {
                    tracker->mpAddBandwidthMeasurement(own, float(i), float(t));
                    tracker->mpAddBandwidthMeasurement("shared", float(t), float(i));
                    ZNRBandwidthRecord record;
                    // No other thread writes this key, so reading it back must give the upstream
                    // value just stored; qFatal aborts the whole run.
                    if (!tracker->mpGetRecord(own, &record) || record.mUpstreamMbps != float(i))
                        qFatal("lost measurement");
                    // This removes the key on i = 99, 199, ... 1999, so the last iteration leaves
                    // no per-thread record.
                    if (i % 100 == 99)
                        tracker->mpRemoveBandwidthMeasurement(own);
                }
            });
        }
        for (std::thread &thread : threads)
            thread.join();
        // Only "shared" is left, since every thread removed its own key on its final iteration.
        QCOMPARE(tracker->mpGetRecords().size(), before + 1);
        tracker->mpRemoveBandwidthMeasurement("shared");
        QCOMPARE(tracker->mpGetRecords().size(), before);
    }
};

QTEST_GUILESS_MAIN(TestBandwidthTracker)
#include "tst_znrconnectionbandwidthtracker.moc"
