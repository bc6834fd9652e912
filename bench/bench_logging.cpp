// Throughput to a log file on disk (flush per line) and the cost on the calling thread of an
// accepted and of a rejected call (directly and through gpLog), with 1 and 8 producer threads:
// the logging library (TQLoggerModel with a TQLoggerFile in its own thread) beside spdlog
// (asynchronous logger, one worker thread, basic file sink, flush on every line).
#include "TQLoggerFile.h"
#include "TQLoggerModel.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <spdlog/async.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 200000;          // per throughput run, spread over the producers
constexpr int kRejectedCalls = 2000000; // per producer

struct Measure
{
    double itemsPerSecond = 0; // throughput runs: from the first call until the file holds all
    double nsPerCall = 0;      // time spent inside the log calls, per call
    double faultsPerItem = 0;  // page faults of the whole process, per item
    double switchesPerItem = 0; // context switches of the whole process (waits, wake-ups), per item
};

// What decides the figures besides the code itself: page faults (memory touched for the first
// time) and context switches (a thread that waits and is woken again).
struct Usage
{
    long faults = 0;
    long switches = 0;

    static Usage mpNow()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return {usage.ru_minflt + usage.ru_majflt, usage.ru_nvcsw + usage.ru_nivcsw};
    }
    void mpFill(Measure &aMeasure, int aItems) const
    {
        const Usage now = mpNow();
        aMeasure.faultsPerItem = double(now.faults - faults) / aItems;
        aMeasure.switchesPerItem = double(now.switches - switches) / aItems;
    }
};

double gpSeconds(Clock::time_point aStart)
{
    return std::chrono::duration<double>(Clock::now() - aStart).count();
}

// Runs aProducers threads that each call aLog(n) for n in [0, aCalls); returns the mean time
// spent per call on the calling threads.
double gpRunProducers(int aProducers, int aCalls, const std::function<void(int)> &aLog)
{
    std::vector<double> spent(size_t(aProducers), 0.0);
    std::vector<std::thread> threads;
    for (int p = 0; p < aProducers; ++p) {
        threads.emplace_back([&, p] {
            const Clock::time_point start = Clock::now();
            for (int n = 0; n < aCalls; ++n)
                aLog(n);
            spent[size_t(p)] = gpSeconds(start);
        });
    }
    double total = 0;
    for (int p = 0; p < aProducers; ++p) {
        threads[size_t(p)].join();
        total += spent[size_t(p)];
    }
    return total * 1e9 / (double(aProducers) * aCalls);
}

Measure gpTqThroughput(const QString &acPath, int aProducers)
{
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString("bench %1").arg(aProducers));
    auto *writer = new TQLoggerFile(acPath, TQLogLevelInfo, 0, 0, false);
    model->mpAddObserver(writer, true);
    const int calls = kItems / aProducers;
    Measure measure;
    const Usage usage = Usage::mpNow();
    const Clock::time_point start = Clock::now();
    measure.nsPerCall = gpRunProducers(aProducers, calls, [model](int n) {
        model->mpLog(TQLogLevelInfo, QString("benchmark message %1").arg(n), 0);
    });
    // Returns once the writer's thread has handled every item queued before it.
    QMetaObject::invokeMethod(writer, [] {}, Qt::BlockingQueuedConnection);
    measure.itemsPerSecond = calls * aProducers / gpSeconds(start);
    usage.mpFill(measure, calls * aProducers);
    model->mpRemoveObserver(writer);
    return measure;
}

Measure gpSpdThroughput(const std::string &acPath, int aProducers)
{
    // The queue holds every item, as the model's queue does, so producers never wait for room.
    auto pool = std::make_shared<spdlog::details::thread_pool>(size_t(kItems), 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(acPath, true);
    auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool,
                                                         spdlog::async_overflow_policy::block);
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%l\t: Class 0\t: PID %t\t: PName Unknown\t: %d.%m.%Y %H:%M:%S.%e\t: %v",
        spdlog::pattern_time_type::local, "\r\n"));
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    const int calls = kItems / aProducers;
    Measure measure;
    const Usage usage = Usage::mpNow();
    const Clock::time_point start = Clock::now();
    measure.nsPerCall = gpRunProducers(aProducers, calls, [&logger](int n) {
        logger->info("benchmark message {}", n);
    });
    logger.reset();
    pool.reset(); // joins the worker after it has written every queued item
    measure.itemsPerSecond = calls * aProducers / gpSeconds(start);
    usage.mpFill(measure, calls * aProducers);
    return measure;
}

double gpTqRejected(const QString &acPath, int aProducers)
{
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString("bench rejected %1").arg(aProducers));
    auto *writer = new TQLoggerFile(acPath, TQLogLevelInfo, 0, 0, false);
    model->mpAddObserver(writer, true);
    const QString message("benchmark message");
    const double ns = gpRunProducers(aProducers, kRejectedCalls, [model, &message](int) {
        model->mpLog(TQLogLevelDebug, message, 0);
    });
    model->mpRemoveObserver(writer);
    return ns;
}

double gpSpdRejected(const std::string &acPath, int aProducers)
{
    auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(acPath, true);
    auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool,
                                                         spdlog::async_overflow_policy::block);
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);
    return gpRunProducers(aProducers, kRejectedCalls, [&logger](int) {
        logger->debug("benchmark message");
    });
}

// A rejected call as the system's own code makes it: gpLog, through the default model (which
// has no observer here, so nothing below Fatal passes).
double gpTqRejectedThroughDefault(int aProducers)
{
    const QString message("benchmark message");
    return gpRunProducers(aProducers, kRejectedCalls,
                          [&message](int) { gpLog(TQLogLevelDebug, message); });
}

void gpRow(const char *acWhat, double aTq, double aSpd, const char *acGoal = "")
{
    std::printf("%-40s %14.3f %14.3f %8.2f  %s\n", acWhat, aTq, aSpd, aSpd != 0 ? aTq / aSpd : 0.0,
                acGoal);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    std::printf("%-40s %14s %14s %8s  %s\n", "", "TQLogger", "spdlog", "TQ/spd", "goal");
    for (int producers : {1, 8}) {
        const QString tqPath = dir.filePath(QString("tq_%1.log").arg(producers));
        const std::string spdPath = dir.filePath(QString("spd_%1.log").arg(producers)).toStdString();
        const Measure tq = gpTqThroughput(tqPath, producers);
        const Measure spd = gpSpdThroughput(spdPath, producers);
        const double tqRejected = gpTqRejected(dir.filePath("rejected_tq.log"), producers);
        const double spdRejected = gpSpdRejected(dir.filePath("rejected_spd.log").toStdString(), producers);
        const double tqRejectedDefault = gpTqRejectedThroughDefault(producers);
        std::printf("-- %d producer thread%s, %d items\n", producers, producers > 1 ? "s" : "", kItems);
        gpRow("items/s to the file (flush per line)", tq.itemsPerSecond, spd.itemsPerSecond,
              "TQ/spd >= 1.0");
        gpRow("accepted call, ns on the calling thread", tq.nsPerCall, spd.nsPerCall,
              producers == 1 ? "TQ/spd <= 2.5" : "TQ/spd <= 1.0");
        gpRow("rejected call, ns on the calling thread", tqRejected, spdRejected, "TQ <= 5 ns");
        gpRow("rejected gpLog call (default model), ns", tqRejectedDefault, spdRejected);
        gpRow("page faults per item (throughput run)", tq.faultsPerItem, spd.faultsPerItem);
        gpRow("context switches per item (throughput)", tq.switchesPerItem, spd.switchesPerItem);
    }
    return 0;
}
