// logging_exit_child <mode> <folder>
// Attaches three observers to the default model, each in a thread of its own and at Debug: the
// log files <folder>/a.log and <folder>/b.log and a console logger. Then, by mode:
//   return          logs "line 0" to "line 2" and returns from main
//   quit            logs the three lines, ends the event loop with QCoreApplication::quit and
//                   returns from main
//   exit            logs the three lines and calls exit(0)
//   threads-return  8 threads each log "t<i> <n>" for n from 0 to 4999; main joins them and
//                   returns
//   threads-exit    8 threads log "t<i> <n>" without pause; once each has logged 1000 lines,
//                   main prints how many calls of each had returned (one line, 8 numbers) and
//                   calls exit(0) while they go on logging
#include "TQConsoleLogger.h"
#include "TQLoggerFile.h"
#include "TQLoggerModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QSemaphore>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr int kItemsPerThread = 5000;

TQLoggerModel *gpModelWithObservers(const QString &acFolder)
{
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString());
    for (const char *name : {"a.log", "b.log"})
        model->mpAddObserver(new TQLoggerFile(QDir(acFolder).filePath(name), TQLogLevelDebug, 0, 0, false),
                             true);
    auto *console = new TQConsoleLogger;
    console->mpSetLevel(TQLogLevelDebug);
    model->mpAddObserver(console, true);
    return model;
}

void gpLogThreeLines(TQLoggerModel *apModel)
{
    for (int n = 0; n < 3; ++n)
        apModel->mpLog(TQLogLevelInfo, "line " + QString::number(n), 0);
}

// The message of thread i's n-th call.
QString gpThreadLine(int aThread, int aNumber)
{
    return 't' + QString::number(aThread) + ' ' + QString::number(aNumber);
}

int gpThreadsReturn(TQLoggerModel *apModel)
{
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([apModel, i] {
            for (int n = 0; n < kItemsPerThread; ++n)
                apModel->mpLog(TQLogLevelInfo, gpThreadLine(i, n), 0);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    return 0;
}

[[noreturn]] void gpThreadsExit(TQLoggerModel *apModel)
{
    static std::array<std::atomic<int>, kThreads> returned{};
    static QSemaphore enough;
    for (int i = 0; i < kThreads; ++i) {
        std::thread([apModel, i] {
            for (int n = 0;; ++n) {
                apModel->mpLog(TQLogLevelInfo, gpThreadLine(i, n), 0);
                if (returned[size_t(i)].fetch_add(1) + 1 == 1000)
                    enough.release();
            }
        }).detach();
    }
    enough.acquire(kThreads);
    QByteArray counts;
    for (const std::atomic<int> &count : returned)
        counts += QByteArray::number(count.load()) + ' ';
    std::fprintf(stderr, "%s\n", counts.trimmed().constData());
    std::fflush(stderr);
    std::exit(0);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 3)
        return 2;
    const QByteArray mode = argv[1];
    TQLoggerModel *model = gpModelWithObservers(QString::fromLocal8Bit(argv[2]));
    if (mode == "threads-return")
        return gpThreadsReturn(model);
    if (mode == "threads-exit")
        gpThreadsExit(model);
    gpLogThreeLines(model);
    if (mode == "exit")
        std::exit(0);
    if (mode == "quit") {
        QTimer::singleShot(0, &application, &QCoreApplication::quit);
        return QCoreApplication::exec();
    }
    return mode == "return" ? 0 : 2;
}
