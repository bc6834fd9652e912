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
        std::promise<void> lGo;
        std::shared_future<void> lStart = lGo.get_future().share();
        std::vector<ZNRConnectionBandwidthTracker *> lSeen(8, nullptr);
        std::vector<std::thread> lThreads;
        for (size_t i = 0; i < lSeen.size(); ++i) {
            lThreads.emplace_back([&, i]() {
                lStart.wait();
                lSeen[i] = ZNRConnectionBandwidthTracker::mpGetInstance();
            });
        }
        lGo.set_value();
        for (std::thread &lThread : lThreads)
            lThread.join();
        for (ZNRConnectionBandwidthTracker *lTracker : lSeen)
            QCOMPARE(lTracker, ZNRConnectionBandwidthTracker::mpGetInstance());
    }

    void addReplaceRemove()
    {
        LogRecorder *lLog = LogRecorder::mpAttach();
        ZNRConnectionBandwidthTracker *lTracker = ZNRConnectionBandwidthTracker::mpGetInstance();
        const int lBefore = lTracker->mpGetRecords().size();
        lTracker->mpAddBandwidthMeasurement("first", 1.5f, 2.5f);
        lTracker->mpAddBandwidthMeasurement("second", 3.0f, 4.0f);
        lTracker->mpAddBandwidthMeasurement("first", 0.25f, 8.0f);
        lTracker->mpAddBandwidthMeasurement("First", 0.0f, 0.0f); // keys are case-sensitive
        const QString lLine("[ZNRConnectionBandwidthTracker::mpAddBandwidthMeasurement] Number of "
                            "records: %1");
        QCOMPARE(lLog->mpMessages(TQLogLevelDebug),
                 (QStringList{lLine.arg(lBefore + 1), lLine.arg(lBefore + 2),
                              lLine.arg(lBefore + 2), lLine.arg(lBefore + 3)}));
        lLog->mpDetach();

        const QList<ZNRBandwidthRecord> lRecords = lTracker->mpGetRecords();
        QCOMPARE(lRecords.size(), lBefore + 3);
        QCOMPARE(lRecords.at(lBefore).mKey, QString("first"));
        QCOMPARE(lRecords.at(lBefore).mUpstreamMbps, 0.25f);
        QCOMPARE(lRecords.at(lBefore).mDownstreamMbps, 8.0f);
        QCOMPARE(lRecords.at(lBefore + 1).mKey, QString("second"));
        QCOMPARE(lRecords.at(lBefore + 2).mKey, QString("First"));

        for (const char *lKey : {"first", "second", "First"})
            lTracker->mpRemoveBandwidthMeasurement(lKey);
        ZNRBandwidthRecord lRecord;
        QVERIFY(!lTracker->mpGetRecord("first", &lRecord));
        QCOMPARE(lTracker->mpGetRecords().size(), lBefore);
    }

    // Connections in many threads measure at once: own keys and one shared key.
    void concurrentMeasurements()
    {
        ZNRConnectionBandwidthTracker *lTracker = ZNRConnectionBandwidthTracker::mpGetInstance();
        const int lBefore = lTracker->mpGetRecords().size();
        std::vector<std::thread> lThreads;
        for (int t = 0; t < 8; ++t) {
            lThreads.emplace_back([lTracker, t]() {
                const QString lOwn = QString("thread %1").arg(t);
                for (int i = 0; i < 2000; ++i) {
                    lTracker->mpAddBandwidthMeasurement(lOwn, float(i), float(t));
                    lTracker->mpAddBandwidthMeasurement("shared", float(t), float(i));
                    ZNRBandwidthRecord lRecord;
                    if (!lTracker->mpGetRecord(lOwn, &lRecord) || lRecord.mUpstreamMbps != float(i))
                        qFatal("lost measurement");
                    if (i % 100 == 99)
                        lTracker->mpRemoveBandwidthMeasurement(lOwn);
                }
            });
        }
        for (std::thread &lThread : lThreads)
            lThread.join();
        QCOMPARE(lTracker->mpGetRecords().size(), lBefore + 1);
        lTracker->mpRemoveBandwidthMeasurement("shared");
        QCOMPARE(lTracker->mpGetRecords().size(), lBefore);
    }
};

QTEST_GUILESS_MAIN(TestBandwidthTracker)
#include "tst_znrconnectionbandwidthtracker.moc"
