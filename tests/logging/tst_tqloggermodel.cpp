#include "LogRecorder.h"
#include "MetaObjectDescription.h"
#include "TQLoggerModel.h"
#include "TQThreadSanitizer.h"
#include "TestBinary.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The class that declares a member function: the class itself where it overrides a virtual,
// else the base that declares it.
template <typename R, typename C, typename... A>
QString gpDeclaringClass(R (C::*)(A...))
{
    return QString::fromLatin1(C::staticMetaObject.className());
}
template <typename R, typename C, typename... A>
QString gpDeclaringClass(R (C::*)(A...) const)
{
    return QString::fromLatin1(C::staticMetaObject.className());
}

// Reaches the virtuals of QObject, protected ones too, as class T has them.
template <typename T>
class VirtualsOf : public T
{
public:
    // "<virtual> <declaring class>" for each virtual of QObject but the destructor.
    static QStringList mpDeclaringClasses()
    {
        return {"metaObject " + gpDeclaringClass(&VirtualsOf::metaObject),
                "qt_metacast " + gpDeclaringClass(&VirtualsOf::qt_metacast),
                "qt_metacall " + gpDeclaringClass(&VirtualsOf::qt_metacall),
                "event " + gpDeclaringClass(&VirtualsOf::event),
                "eventFilter " + gpDeclaringClass(&VirtualsOf::eventFilter),
                "timerEvent " + gpDeclaringClass(&VirtualsOf::timerEvent),
                "childEvent " + gpDeclaringClass(&VirtualsOf::childEvent),
                "customEvent " + gpDeclaringClass(&VirtualsOf::customEvent),
                "connectNotify " + gpDeclaringClass(&VirtualsOf::connectNotify),
                "disconnectNotify " + gpDeclaringClass(&VirtualsOf::disconnectNotify)};
    }
};

// The least level other than Status that the model lets through (observers see the probes too).
// A model whose minimum is -1 answers 0: no level lies between the two.
int gpPassingLevel(TQLoggerModel *apModel)
{
    QSignalSpy spy(apModel, &TQLoggerModel::mpSignalLogItem);
    for (int level = -2; level <= 9; ++level) {
        if (level == TQLogLevelStatus)
            continue;
        apModel->mpLog(level, "probe", 0);
        if (!spy.isEmpty())
            return level;
    }
    return 10;
}

// Runs aCount producers that each log aItems items "p<i>:<n>" at Info; aDone[i] counts the calls
// that have returned.
std::vector<std::thread> gpStartProducers(TQLoggerModel *apModel, int aCount, int aItems,
                                          std::vector<std::atomic<int>> &aDone)
{
    std::vector<std::thread> producers;
    for (int i = 0; i < aCount; ++i) {
        producers.emplace_back([=, &aDone] {
            QThread::currentThread()->setObjectName(QString("producer-%1").arg(i));
            for (int n = 0; n < aItems; ++n) {
                apModel->mpLog(TQLogLevelInfo, QString("p%1:%2").arg(i).arg(n), 0);
                aDone[i].fetch_add(1);
            }
        });
    }
    return producers;
}

// Checks that the recorded items hold, per producer, a gap-free run 0, 1, 2, ... at least
// aAtLeast[i] long, each item once and in order, logged from that producer's thread.
void gpCheckPerProducerOrder(const QList<TQLoggerItem> &acItems, const std::vector<int> &acAtLeast)
{
    std::vector<int> next(acAtLeast.size(), 0);
    for (const TQLoggerItem &item : acItems) {
        const QStringList parts = item.mpGetMessage().mid(1).split(':');
        QCOMPARE(parts.size(), 2);
        const int producer = parts[0].toInt();
        QCOMPARE(parts[1].toInt(), next[producer]);
        QCOMPARE(item.mpGetThreadName(), QString("producer-%1").arg(producer));
        QVERIFY(item.mpGetThreadId() != 0);
        ++next[producer];
    }
    for (size_t i = 0; i < acAtLeast.size(); ++i)
        QVERIFY2(next[i] >= acAtLeast[i], qPrintable(QString("producer %1").arg(i)));
}

// What one run of logging_first_use_child printed, or how it went wrong.
QString gpFirstUseResult(QProcess &aChild)
{
    if (!aChild.waitForStarted())
        return "not started: " + aChild.errorString();
    if (!aChild.waitForFinished(60000)) {
        aChild.kill();
        aChild.waitForFinished();
        return "hung: " + aChild.errorString();
    }
    const QString output = QString::fromLocal8Bit(aChild.readAllStandardOutput()).trimmed();
    if (aChild.exitStatus() == QProcess::NormalExit && aChild.exitCode() == 0)
        return output;
    return QString("ended with %1 (%2): %3\n%4")
        .arg(aChild.exitCode())
        .arg(aChild.exitStatus() == QProcess::NormalExit ? "exit" : "crash", output,
             QString::fromLocal8Bit(aChild.readAllStandardError().right(3000)));
}

// Runs logging_first_use_child aCount times, a few at once; the result of each run.
QStringList gpRunFirstUseChildren(int aCount)
{
    const int batch = 4;
    QStringList results;
    while (results.size() < aCount) {
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < batch && results.size() + i < aCount; ++i) {
            children.push_back(std::make_unique<QProcess>());
            children.back()->start(gpTestBinary("logging_first_use_child"), QStringList());
        }
        for (auto &child : children)
            results << gpFirstUseResult(*child);
    }
    return results;
}

} // namespace

class TestLoggerModel : public QObject
{
    Q_OBJECT

private slots:
    void instances()
    {
        TQLoggerModel *defaultModel = TQLoggerModel::mpGetInstance(QString());
        QVERIFY(defaultModel);
        QCOMPARE(TQLoggerModel::mpGetInstance(QString("")), defaultModel);
        TQLoggerModel *named = TQLoggerModel::mpGetInstance("Named");
        QVERIFY(named != defaultModel);
        QCOMPARE(TQLoggerModel::mpGetInstance("Named"), named);
        QVERIFY(TQLoggerModel::mpGetInstance("named") != named);
    }

    // Each class's meta-object, whole (its own methods by index), and the virtuals of QObject it
    // overrides: only the three of the meta-object code.
    void metaObjects_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("description");
        QTest::addColumn<QStringList>("virtuals");
        QTest::newRow("TQLoggerModel")
            << &TQLoggerModel::staticMetaObject
            << QStringList{"class TQLoggerModel : QObject",
                           "0 public signal mpSignalLogItem(TQLoggerItem) [item]"}
            << VirtualsOf<TQLoggerModel>::mpDeclaringClasses();
        QTest::newRow("TQLoggerObserver")
            << &TQLoggerObserver::staticMetaObject
            << QStringList{"class TQLoggerObserver : QObject",
                           "0 protected slot mpSlotInitialize() []",
                           "1 protected slot mpSlotLogEvent(TQLoggerItem) [logitem]",
                           "2 protected slot mpSlotFinalize() []",
                           "3 private slot mpSlotPrepareForFinalization() []"}
            << VirtualsOf<TQLoggerObserver>::mpDeclaringClasses();
    }
    void metaObjects()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, description);
        QFETCH(QStringList, virtuals);
        QCOMPARE(gpDescribeClass(*meta).join(" | "), description.join(" | "));
        const QString name = QTest::currentDataTag();
        const QStringList expected{"metaObject " + name, "qt_metacast " + name,
                                   "qt_metacall " + name, "event QObject",
                                   "eventFilter QObject", "timerEvent QObject",
                                   "childEvent QObject", "customEvent QObject",
                                   "connectNotify QObject", "disconnectNotify QObject"};
        QCOMPARE(virtuals.join(" | "), expected.join(" | "));
    }

    // The first calls of a process, from 8 threads at once (4 for the default model, 4 for a
    // named one), in fresh processes again and again (100 unless DRAVENLOOP_FIRST_USE_ROUNDS says
    // otherwise): each name gives one model to every thread, and nothing crashes.
    void firstUseFromManyThreads()
    {
        const int rounds = qEnvironmentVariableIsSet("DRAVENLOOP_FIRST_USE_ROUNDS")
                               ? qEnvironmentVariableIntValue("DRAVENLOOP_FIRST_USE_ROUNDS")
                               : 100;
        const QStringList results = gpRunFirstUseChildren(rounds);
        QMap<QString, int> outcomes; // by the first line of each run that went wrong
        for (const QString &result : results)
            if (result != "1 1 same")
                ++outcomes[result.section('\n', 0, 0)];
        QString summary;
        for (auto it = outcomes.cbegin(); it != outcomes.cend(); ++it)
            summary += QString("\n  %1 x %2").arg(it.value()).arg(it.key());
        const int faulty = rounds - results.count("1 1 same");
        const int first = std::find_if(results.cbegin(), results.cend(),
                                       [](const QString &acResult) { return acResult != "1 1 same"; })
                          - results.cbegin();
        QVERIFY2(faulty == 0, qPrintable(QString("%1 of %2 rounds went wrong:%3\nfirst: %4")
                                             .arg(faulty).arg(rounds).arg(summary)
                                             .arg(results.value(first))));
    }

    // Attach (a<level>), level change (s<index>:<level>), removal (r<index>, r* for all).
    void minimumLevel_data()
    {
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<int>("passing");
        QTest::newRow("no observer: only status and fatal") << QStringList{} << 5;
        QTest::newRow("attach 2") << QStringList{"a2"} << 2;
        QTest::newRow("attach 7 keeps 5") << QStringList{"a7"} << 5;
        QTest::newRow("2,3: raise first to 4") << QStringList{"a2", "a3", "s0:4"} << 3;
        QTest::newRow("2,3: lower second to 1") << QStringList{"a2", "a3", "s1:1"} << 1;
        QTest::newRow("0 raised to 7: uncapped") << QStringList{"a0", "s0:7"} << 7;
        QTest::newRow("0 removed: back to 5") << QStringList{"a0", "r0"} << 5;
        QTest::newRow("holder removed") << QStringList{"a2", "a3", "r0"} << 3;
        QTest::newRow("other removed") << QStringList{"a2", "a3", "r1"} << 2;
        QTest::newRow("holder removed, capped") << QStringList{"a2", "a8", "r0"} << 5;
        QTest::newRow("twin holder removed") << QStringList{"a1", "a1", "r0"} << 1;
        QTest::newRow("remove all") << QStringList{"a2", "a3", "r*"} << 5;
        QTest::newRow("set below all") << QStringList{"a2", "s0:-2"} << -2;
        QTest::newRow("set non-holder up") << QStringList{"a2", "a3", "s1:4"} << 2;
        QTest::newRow("detached level read at attach") << QStringList{"a4", "a6", "s1:1"} << 1;
    }
    void minimumLevel()
    {
        QFETCH(QStringList, ops);
        QFETCH(int, passing);
        TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString("min %1").arg(QTest::currentDataTag()));
        auto journal = std::make_shared<RecordJournal>();
        QList<TQLoggerObserver *> observers;
        for (const QString &op : ops) {
            if (op.startsWith('a')) {
                observers << new LogRecorder(op.mid(1).toInt(), "o", journal);
                model->mpAddObserver(observers.last(), false);
            } else if (op.startsWith('s')) {
                const QStringList args = op.mid(1).split(':');
                observers[args[0].toInt()]->mpSetLevel(args[1].toInt());
            } else if (op == "r*") {
                model->mpRemoveObserver(nullptr);
                observers.clear();
            } else {
                model->mpRemoveObserver(observers[op.mid(1).toInt()]);
                observers[op.mid(1).toInt()] = nullptr;
            }
        }
        QCOMPARE(gpPassingLevel(model), passing);
        model->mpRemoveObserver(nullptr);
    }

    void noObserverStatusAndFatalOnly()
    {
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("no observer");
        QSignalSpy spy(model, &TQLoggerModel::mpSignalLogItem);
        for (int level = 0; level <= 4; ++level)
            model->mpLog(level, "dropped", 0);
        QCOMPARE(spy.count(), 0);
        model->mpLog(TQLogLevelStatus, "status", 0);
        model->mpLog(TQLogLevelFatal, "fatal", 0);
        QCOMPARE(spy.count(), 2);
    }

    void attachTwiceKeepsOneEntry()
    {
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("twice");
        auto journal = std::make_shared<RecordJournal>();
        auto *observer = new LogRecorder(0, "o", journal);
        model->mpAddObserver(observer, false);
        model->mpAddObserver(observer, false);
        model->mpLog(TQLogLevelInfo, "once", 0);
        model->mpRemoveObserver(nullptr);
        QCOMPARE(journal->mpEvents(),
                 QStringList({"init:o", "item:once", "final:o", "deleted:o"}));
    }

    void attachToSecondModelRefused()
    {
        TQLoggerModel *first = TQLoggerModel::mpGetInstance("first");
        TQLoggerModel *second = TQLoggerModel::mpGetInstance("second");
        auto journal = std::make_shared<RecordJournal>();
        auto *observer = new LogRecorder(0, "o", journal);
        first->mpAddObserver(observer, false);
        second->mpAddObserver(observer, false);
        second->mpLog(TQLogLevelError, "via second", 0);
        QCOMPARE(gpPassingLevel(second), 5);
        second->mpRemoveObserver(observer); // not attached there: stays alive
        first->mpLog(TQLogLevelInfo, "via first", 0);
        first->mpRemoveObserver(observer);
        QCOMPARE(journal->mpEvents(),
                 QStringList({"init:o", "item:via first", "final:o", "deleted:o"}));
    }

    void observerModelPointer()
    {
        TQLoggerModel *a = TQLoggerModel::mpGetInstance("pointer a");
        TQLoggerModel *b = TQLoggerModel::mpGetInstance("pointer b");
        LogRecorder observer(0, "o", std::make_shared<RecordJournal>());
        QVERIFY(observer.mpRemoveModel(nullptr)); // none attached
        QVERIFY(observer.mpSetModel(a));
        QVERIFY(!observer.mpSetModel(a)); // refused even for the same model
        QVERIFY(!observer.mpSetModel(b));
        QVERIFY(!observer.mpRemoveModel(b));
        QVERIFY(!observer.mpRemoveModel(nullptr));
        QVERIFY(observer.mpRemoveModel(a));
        QVERIFY(observer.mpSetModel(b));
        QVERIFY(observer.mpRemoveModel(b));
    }

    void removeUnattachedKeepsObserver()
    {
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("unattached");
        auto journal = std::make_shared<RecordJournal>();
        auto *observer = new LogRecorder(0, "o", journal);
        model->mpRemoveObserver(observer);
        QVERIFY(journal->mpEvents().isEmpty());
        delete observer;
    }

    void removeAllFinalisesInOrderOfAttachment()
    {
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("order");
        auto journal = std::make_shared<RecordJournal>();
        for (const char *name : {"A", "B", "C"})
            model->mpAddObserver(new LogRecorder(0, name, journal), true);
        model->mpLog(TQLogLevelDebug, "x", 0);
        model->mpRemoveObserver(nullptr);
        QStringList finals;
        for (const QString &event : journal->mpEvents())
            if (event.startsWith("final:") || event.startsWith("deleted:"))
                finals << event;
        QCOMPARE(finals, QStringList({"final:A", "deleted:A", "final:B", "deleted:B", "final:C",
                                      "deleted:C"}));
        QCOMPARE(journal->mpEvents().count("item:x"), 3);
        QCOMPARE(gpPassingLevel(model), 5);
    }

    void producersIntoOwnThread()
    {
        const int producerCount = 4, itemCount = 5000;
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("producers");
        auto journal = std::make_shared<RecordJournal>();
        model->mpAddObserver(new LogRecorder(0, "Recorder", journal), true);
        std::vector<std::atomic<int>> done(producerCount);
        for (std::thread &producer : gpStartProducers(model, producerCount, itemCount, done))
            producer.join();
        model->mpRemoveObserver(nullptr);

        const QList<TQLoggerItem> items = journal->mpItems();
        QCOMPARE(items.size(), producerCount * itemCount);
        gpCheckPerProducerOrder(items, std::vector<int>(producerCount, itemCount));
        const QStringList events = journal->mpEvents();
        QCOMPARE(events.first(), QString("init:Recorder"));
        QCOMPARE(events[events.size() - 2], QString("final:Recorder"));
        QCOMPARE(events.last(), QString("deleted:Recorder"));
        const QStringList threads = journal->mSlotThreads.mid(0, events.size() - 1);
        QCOMPARE(threads.count("Recorder"), threads.size());
    }

    // Removal while producers still log: whatever was logged before the removal began arrives,
    // nothing arrives after the finalisation, and the producers never notice.
    void removalWhileProducersLog()
    {
        const int producerCount = 4, itemCount = 20000;
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("racing");
        auto journal = std::make_shared<RecordJournal>();
        model->mpAddObserver(new LogRecorder(0, "Recorder", journal), true);
        std::vector<std::atomic<int>> done(producerCount);
        std::vector<std::thread> producers = gpStartProducers(model, producerCount, itemCount, done);
        QTRY_VERIFY(done[0].load() > 100);
        std::vector<int> before;
        for (auto &count : done)
            before.push_back(count.load());
        model->mpRemoveObserver(nullptr);
        for (std::thread &producer : producers)
            producer.join();
        gpCheckPerProducerOrder(journal->mpItems(), before);
        const QStringList events = journal->mpEvents();
        QCOMPARE(events[events.size() - 2], QString("final:Recorder"));
    }

    void threadNames()
    {
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("thread names");
        auto journal = std::make_shared<RecordJournal>();
        auto *observer = new LogRecorder(0, "Obs", journal);
        model->mpAddObserver(observer, true);
        std::thread([model] { model->mpLog(TQLogLevelInfo, "unnamed", 0); }).join();
        // ThreadSanitizer does not see Qt hand a queued call to another thread, so the call
        // carries nothing and waits for a lock that this thread holds until it has posted it.
        static std::mutex sPosting;
        {
            std::lock_guard<std::mutex> posting(sPosting);
            QMetaObject::invokeMethod(
                observer,
                [] {
                    std::lock_guard<std::mutex> posted(sPosting);
                    TQLoggerModel::mpGetInstance("thread names")
                        ->mpLog(TQLogLevelInfo, "from observer", 0);
                },
                Qt::QueuedConnection);
        }
        QTRY_COMPARE(journal->mpItems().size(), 2);
        model->mpRemoveObserver(nullptr);
        const QList<TQLoggerItem> items = journal->mpItems();
        QCOMPARE(items[0].mpGetThreadName(), QString());
        QCOMPARE(items[1].mpGetMessage(), QString("from observer"));
        QCOMPARE(items[1].mpGetThreadName(), QString("Obs"));
        QCOMPARE(items[1].mpGetClassId(), 0);
        QVERIFY(items[1].mpGetTimestamp().isValid());
    }

    // An observer stuck in a slot does not hold up its removal for ever; it is then left alive
    // (its thread still runs) rather than deleted under it.
    void boundedWaitForStuckObserver()
    {
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("stuck");
        auto journal = std::make_shared<RecordJournal>();
        QSemaphore gate;
        auto *observer = new LogRecorder(0, "Stuck", journal, &gate);
        model->mpAddObserver(observer, true);
        model->mpLog(TQLogLevelInfo, "held", 0);
        QThread *thread = observer->mpThread();
        model->mpRemoveObserver(observer);
        QVERIFY(!journal->mpEvents().contains("deleted:Stuck"));
        QVERIFY(thread->isRunning());
        model->mpLog(TQLogLevelInfo, "after removal", 0);
        gate.release(2);
        QVERIFY(thread->wait(10000));
        TQ_TSAN_ACQUIRE(observer); // the end of its thread, announced as the model announces it
        QCOMPARE(journal->mpEvents(), QStringList({"init:Stuck", "item:held", "final:Stuck"}));
        delete observer;
        delete thread;
    }

    // A program that must end at once waits for what the observers' threads still have to
    // write: not beyond its time while an observer is stuck in an item, and only until the last
    // item is written once it goes on. An observer removed while stuck holds up no later wait
    // once its thread has finished.
    void waitForPendingItems()
    {
        QVERIFY(TQLoggerModel::mpWaitForPendingItems(0));
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("pending");
        auto journal = std::make_shared<RecordJournal>();
        QSemaphore gate(1);
        auto *observer = new LogRecorder(0, "Slow", journal, &gate);
        model->mpAddObserver(observer, true);
        model->mpLog(TQLogLevelInfo, "first", 0);
        model->mpLog(TQLogLevelInfo, "second", 0);
        QVERIFY(!TQLoggerModel::mpWaitForPendingItems(100));
        QVERIFY(journal->mpEvents().contains("item:first"));
        std::thread opener([&gate] { gate.release(); });
        QVERIFY(TQLoggerModel::mpWaitForPendingItems(10000));
        opener.join();
        QCOMPARE(journal->mpEvents(), QStringList({"init:Slow", "item:first", "item:second"}));

        model->mpLog(TQLogLevelInfo, "held", 0);
        QThread *thread = observer->mpThread();
        model->mpRemoveObserver(observer); // its thread is stuck: left alive
        QVERIFY(!TQLoggerModel::mpWaitForPendingItems(0));
        gate.release();
        QVERIFY(thread->wait(10000));
        TQ_TSAN_ACQUIRE(observer);
        QVERIFY(TQLoggerModel::mpWaitForPendingItems(0));
        delete observer;
        delete thread;
    }

    // The clean-up at the end of the program finalises the observers of every model, named ones
    // too, after their queued items. The models stay reachable but closed: later calls from
    // other threads build nothing and reach no one.
    void exitCleanUpClosesModels()
    {
        TQLoggerModel *named = TQLoggerModel::mpGetInstance("at exit");
        TQLoggerModel *defaultModel = TQLoggerModel::mpGetInstance(QString());
        auto journal = std::make_shared<RecordJournal>();
        named->mpAddObserver(new LogRecorder(0, "N", journal), true);
        defaultModel->mpAddObserver(new LogRecorder(0, "D", journal), true);
        for (int i = 0; i < 100; ++i) {
            named->mpLog(TQLogLevelDebug, "n", 0);
            defaultModel->mpLog(TQLogLevelDebug, "d", 0);
        }
        TQLoggerModel::mpDestroyInstances();
        const QStringList events = journal->mpEvents();
        QCOMPARE(events.count("item:n"), 100);
        QCOMPARE(events.count("item:d"), 100);
        QVERIFY(events.indexOf("final:N") > events.lastIndexOf("item:n"));
        QVERIFY(events.contains("deleted:N"));
        QVERIFY(events.contains("deleted:D"));
        QCOMPARE(TQLoggerModel::mpGetInstance("at exit"), named);
        QCOMPARE(TQLoggerModel::mpGetInstance(QString()), defaultModel);
        QSignalSpy spy(defaultModel, &TQLoggerModel::mpSignalLogItem);
        defaultModel->mpLog(TQLogLevelFatal, "nobody listens", 0);
        defaultModel->mpLog(TQLogLevelStatus, "nobody listens", 0);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(gpPassingLevel(named), 10);
    }
};

QTEST_GUILESS_MAIN(TestLoggerModel)
#include "tst_tqloggermodel.moc"
