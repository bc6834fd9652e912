// logging_exit_child <log file>
// A worker thread logs "line <n>" without pause; once it has logged 2000 lines, main prints how
// many calls had returned and calls exit(0) while the worker goes on logging.
#include "TQLoggerFile.h"
#include "TQLoggerModel.h"

#include <QCoreApplication>
#include <QSemaphore>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString());
    model->mpAddObserver(new TQLoggerFile(QString::fromLocal8Bit(argv[1]), TQLogLevelDebug, 0, 0, false),
                         true);
    std::atomic<int> logged{0};
    QSemaphore enough;
    std::thread([&] {
        for (int n = 0;; ++n) {
            model->mpLog(TQLogLevelInfo, QString("line %1").arg(n), 0);
            if (logged.fetch_add(1) + 1 == 2000)
                enough.release();
        }
    }).detach();
    enough.acquire();
    std::printf("%d\n", logged.load());
    std::fflush(stdout);
    std::exit(0);
}
