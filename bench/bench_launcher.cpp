// The real launcher binary on a fake dongle with the stand-in client as the client program.
//   1. Plug to running client, over BENCH_CYCLES plug/unplug cycles (10 by default): the time
//      from the end of "scripts/fake-dongle plug" to the launcher's insertion line (its own
//      time stamp) and to the client's "listening" record line. Between cycles the benchmark
//      sends "exit" to the client itself, waits for the launcher's "Process finished" line,
//      unplugs, waits for the launcher's removal line and lets the detector return to its
//      500 ms polling before the next plug.
//   2. The launcher's resident memory (VmRSS) while idle: just after its start without a
//      dongle, after BENCH_IDLE_SECONDS (5 by default), and at the end of the cycles.
// Every wait runs the event loop and is woken by the launcher's output or a change of the
// record file.
#include "ButtonDetector.h"
#include "LauncherCore.h"
#include "LauncherSandbox.h"
#include "ProductConstants.h"
#include "ZNRLocalCommunication.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
constexpr int kEventTimeoutMs = LauncherLines::kStartTimeoutMs;
const QString kStartedLine = QStringLiteral("DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set.");
const QString &kInsertedLine = LauncherLines::kInserted;
const QString &kRemovedLine = LauncherLines::kRemoved;
const QString kFinishedLine = QStringLiteral("Process finished. Exit code: 3");

int gpSetting(const char *apName, int aDefault)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(apName, &ok);
    return ok && value > 0 ? value : aDefault;
}

// One launcher in a sandbox, with a watch on the stand-in client's record file.
class Run
{
public:
    Run()
    {
        QFile(mpRecordFile()).open(QIODevice::WriteOnly);
        mWatcher.addPath(mpRecordFile());
        mSandbox.mpUseRuntimeFolderHere();
    }

    QString mpRecordFile() const { return mSandbox.mpPath(QStringLiteral("record")); }
    LauncherSandbox &mpSandbox() { return mSandbox; }
    LauncherProcess &mpLauncher() { return mLauncher; }

    // Runs the event loop until acDone holds or aTimeoutMs have passed; checks again whenever
    // the launcher prints or the record file changes. False on the time-out.
    bool mpWaitFor(const std::function<bool()> &acDone, int aTimeoutMs = kEventTimeoutMs)
    {
        if (acDone())
            return true;
        QEventLoop loop;
        QObject context;
        auto check = [&] {
            if (acDone())
                loop.quit();
        };
        QObject::connect(&mLauncher.mpProcess(), &QProcess::readyReadStandardOutput, &context, check);
        QObject::connect(&mWatcher, &QFileSystemWatcher::fileChanged, &context, check);
        QTimer::singleShot(aTimeoutMs, &context, [&loop] { loop.quit(); });
        loop.exec();
        return acDone();
    }

    // Lets aMs pass with the event loop running.
    static void mpIdle(int aMs)
    {
        QEventLoop loop;
        QTimer::singleShot(aMs, &loop, &QEventLoop::quit);
        loop.exec();
    }

    // VmRSS of the launcher in KiB, -1 when it cannot be read.
    long mpResidentKiB()
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(mLauncher.mpProcess().processId()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
        return -1;
    }

private:
    LauncherSandbox mSandbox;
    LauncherProcess mLauncher;
    QFileSystemWatcher mWatcher;
};

bool gpFail(const char *apWhat)
{
    std::fprintf(stderr, "bench_launcher: %s\n", apWhat);
    return false;
}

bool gpStartIdle(Run &aRun)
{
    aRun.mpLauncher().mpStart(aRun.mpSandbox().mpEnvironment());
    return aRun.mpWaitFor([&aRun] { return aRun.mpLauncher().mpHasLine(kStartedLine); })
           || gpFail("the launcher did not start");
}

// One plug/unplug cycle (aCycle from 0); adds the two times in milliseconds.
bool gpCycle(Run &aRun, int aCycle, std::vector<double> &aDetected, std::vector<double> &aListening)
{
    LauncherSandbox &sandbox = aRun.mpSandbox();
    LauncherProcess &launcher = aRun.mpLauncher();
    if (!sandbox.mpPlug())
        return gpFail("scripts/fake-dongle plug failed");
    const QDateTime plugged = QDateTime::currentDateTime();
    QElapsedTimer sincePlug;
    sincePlug.start();
    if (!aRun.mpWaitFor([&] { return sandbox.mpRecordCount(QStringLiteral("listening")) > aCycle; }))
        return gpFail("the client did not start");
    aListening.push_back(sincePlug.nsecsElapsed() / 1e6);
    if (!aRun.mpWaitFor([&] { return launcher.mpLineCount(kInsertedLine) > aCycle; }))
        return gpFail("no insertion line");
    aDetected.push_back(double(plugged.msecsTo(aRun.mpLauncher().mpLineTime(kInsertedLine, aCycle))));

    {
        ZNRLocalCommunication request(QString::fromLatin1(ProductConstants::ClientInstanceName));
        if (!request.mpStartCommunication(ZNRLocalCommunicationModeClientOnly))
            return gpFail("the client's local server did not answer");
        request.mpSendMessage(QStringLiteral("exit"));
    }
    if (!aRun.mpWaitFor([&] { return launcher.mpLineCount(kFinishedLine) > aCycle; }))
        return gpFail("the client did not end");
    if (!sandbox.mpUnplug())
        return gpFail("scripts/fake-dongle unplug failed");
    if (!aRun.mpWaitFor([&] { return launcher.mpLineCount(kRemovedLine) > aCycle; }))
        return gpFail("no removal line");
    // The removal's return to the 500 ms interval counts from the detector's next sleep: the
    // sleep after the removal pass still takes the 3000 ms set at the insertion. Plugging
    // before it ends would measure that sleep; after it, the plug falls at a random point of
    // the 500 ms polling, as for a user who plugs the dongle into an idle launcher.
    const qint64 sinceRemoval = aRun.mpLauncher().mpLineTime(kRemovedLine, aCycle).msecsTo(QDateTime::currentDateTime());
    Run::mpIdle(int(qMax<qint64>(0, LauncherCore::kIntervalAfterInsertionMs + 100 - sinceRemoval))
                + int(QRandomGenerator::global()->bounded(ButtonDetector::kDefaultIntervalMs)));
    return true;
}

void gpPrintTimes(const char *apLabel, std::vector<double> aValues)
{
    std::sort(aValues.begin(), aValues.end());
    const size_t n = aValues.size();
    const double median = n % 2 ? aValues[n / 2] : (aValues[n / 2 - 1] + aValues[n / 2]) / 2;
    std::printf("  %-40s %8.1f %8.1f %8.1f\n", apLabel, median, aValues.front(), aValues.back());
}

void gpPrintMemory(const char *apLabel, long aKiB)
{
    std::printf("  %-40s %8ld KiB (%.1f MiB)\n", apLabel, aKiB, aKiB / 1024.0);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (qEnvironmentVariableIsEmpty("DRAVENLOOP_TEST_BIN"))
        qputenv("DRAVENLOOP_TEST_BIN", QFile::encodeName(QCoreApplication::applicationDirPath()));
    const int cycles = gpSetting("BENCH_CYCLES", 10);
    const int idleSeconds = gpSetting("BENCH_IDLE_SECONDS", 5);

    long idleAtStart = -1;
    long idleLater = -1;
    {
        Run idle;
        if (!gpStartIdle(idle))
            return 1;
        idleAtStart = idle.mpResidentKiB();
        Run::mpIdle(idleSeconds * 1000);
        idleLater = idle.mpResidentKiB();
        idle.mpLauncher().mpTerminate();
    }

    Run run;
    if (!gpStartIdle(run))
        return 1;
    std::vector<double> detected;
    std::vector<double> listening;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        if (!gpCycle(run, cycle, detected, listening))
            return 1;
    }
    const long afterCycles = run.mpResidentKiB();
    run.mpLauncher().mpTerminate();

    std::printf("Plug to running client, %d cycles (plugged while the detector polls every 500 ms)\n",
                cycles);
    std::printf("  %-40s %8s %8s %8s\n", "", "median", "min", "max");
    gpPrintTimes("plug -> launcher logs the insertion (ms)", detected);
    gpPrintTimes("plug -> client listening (ms)", listening);
    std::vector<double> start(listening.size());
    for (size_t i = 0; i < start.size(); ++i)
        start[i] = listening[i] - detected[i];
    gpPrintTimes("insertion line -> client listening (ms)", start);
    std::printf("Launcher resident memory (VmRSS), no dongle\n");
    gpPrintMemory("just after the start", idleAtStart);
    gpPrintMemory(qPrintable(QStringLiteral("after %1 s idle").arg(idleSeconds)), idleLater);
    gpPrintMemory(qPrintable(QStringLiteral("after the %1 cycles").arg(cycles)), afterCycles);
    return 0;
}
