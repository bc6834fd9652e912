// logging_console_child table [<level>]  items of levels -2..7, then special texts, straight
//                                        into a console logger (level 4 unless given)
// logging_console_child model            three items through the default model, then exit(0)
// logging_console_child blocked          standard output becomes a pipe nobody reads; many
//                                        items through the default model, then exit(0)
#include "TQConsoleLogger.h"
#include "TQLoggerModel.h"

#include <QCoreApplication>

#include <cstdlib>
#include <unistd.h>

namespace {

void gpDeliver(TQConsoleLogger *apLogger, const QString &acMessage, int aLevel, const QTime &acTime)
{
    const TQLoggerItem item(acMessage, QDateTime(QDate(2021, 3, 1), acTime), aLevel, 1, "t", 0);
    QMetaObject::invokeMethod(apLogger, "mpSlotLogEvent", Qt::DirectConnection,
                              Q_ARG(TQLoggerItem, item));
}

int gpTable(int argc, char *argv[])
{
    TQConsoleLogger logger;
    if (argc > 2)
        logger.mpSetLevel(QByteArray(argv[2]).toInt());
    for (int level = -2; level <= 7; ++level)
        gpDeliver(&logger, QString("m%1").arg(level), level, QTime(8, 5, 3, 42));
    const QTime noon(12, 0, 0, 500);
    gpDeliver(&logger, QString::fromUtf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"), TQLogLevelFatal, noon);
    gpDeliver(&logger, QString::fromUtf8("a\0b", 3), TQLogLevelFatal, noon);
    gpDeliver(&logger, "%s%n%d", TQLogLevelFatal, noon);
    gpDeliver(&logger, "x\ny", TQLogLevelFatal, noon);
    return 0;
}

TQLoggerModel *gpModelWithConsole()
{
    TQLoggerModel *model = TQLoggerModel::mpGetInstance(QString());
    auto *logger = new TQConsoleLogger;
    logger->mpSetLevel(TQLogLevelDebug);
    model->mpAddObserver(logger, true);
    return model;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "table")
        return gpTable(argc, argv);
    if (mode == "model") {
        TQLoggerModel *model = gpModelWithConsole();
        model->mpLog(TQLogLevelDebug, "debug", 0);
        model->mpLog(TQLogLevelDiag, "diag", 0);
        model->mpLog(TQLogLevelStatus, "status", 0);
        std::exit(0); // as the launcher ends: the application object is never destroyed

    }
    if (mode == "blocked") {
        int fds[2];
        if (pipe(fds) != 0 || dup2(fds[1], STDOUT_FILENO) < 0)
            return 3;
        TQLoggerModel *model = gpModelWithConsole();
        for (int i = 0; i < 3000; ++i)
            model->mpLog(TQLogLevelInfo, QString(200, 'x'), 0);
        std::exit(0);
    }
    return 2;
}
