// The cost of dongle detection on a machine with 30 USB devices and 10 disks, read from a
// system tree written like sysfs (with sys/kernel/uevent_seqnum, as real sysfs has):
//   - one detection pass as the detector makes it (both product identifiers when the first
//     finds nothing), with the dongle present and nothing changed, after a device event, and
//     with no dongle; then a pass on the machine's real root;
//   - the system calls of one pass of each kind, counted with strace when it is installed
//     (the difference between a run of BENCH_PASSES passes and a run of none);
//   - the process's CPU use while a ButtonDetector polls at the 500 ms interval with nothing
//     changing (BENCH_IDLE_SECONDS, 10 by default), beside the floor: a thread that only
//     sleeps 500 ms at a time, measured in the same run. Once with no bus for the gates, once
//     with stand-in logind and screen-saver services (python3-dbusmock) on private buses.
#include "ButtonDetector.h"
#include "LinuxDesktopPlatform.h"
#include "LinuxSessionPlatform.h"
#include "DongleDetection.h"
#include "LinuxDevicePlatform.h"
#include "ProductConstants.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
QString sBase;

QString gpRoot(const char *apName)
{
    return sBase + QLatin1Char('/') + QLatin1String(apName);
}

QString gpMount()
{
    return sBase + QStringLiteral("/media/DRAVEN LOOP");
}

// 20 USB devices without storage (keyboards, hubs, cameras...), 9 USB sticks with a
// partition each, the dongle with two partitions, and one SATA disk: 30 + 10.
void gpBuildMachine(const QString &acRoot, bool aWithDongle)
{
    SysfsFixture fixture(acRoot);
    fixture.mpAddRootHub(1);
    fixture.mpAddRootHub(2);
    for (int i = 0; i < 18; ++i)
        fixture.mpAddUsbDevice(QStringLiteral("1-%1").arg(i + 1), QStringLiteral("abcd"),
                               QStringLiteral("%1").arg(0x1000 + i, 4, 16, QLatin1Char('0')));
    for (int i = 0; i < 9; ++i) {
        const QString name = QStringLiteral("sd%1").arg(QChar('c' + i));
        const QString usb = fixture.mpAddUsbDevice(QStringLiteral("2-%1").arg(i + 2), QStringLiteral("0781"),
                                                   QStringLiteral("5567"), QStringLiteral("SN%1").arg(i));
        const QString disk = fixture.mpAddUsbDisk(usb, name, 8, 32 + 16 * i, QStringLiteral("SanDisk "),
                                                  QStringLiteral("Cruzer Blade    "), QStringLiteral("1.00"));
        fixture.mpAddPartition(disk, name + QLatin1Char('1'), 8, 33 + 16 * i, 1);
        fixture.mpAddMount(8, 33 + 16 * i, QStringLiteral("/media/user/STICK %1").arg(i));
    }
    if (aWithDongle) {
        const QString dongle = fixture.mpAddUsbDevice(
            QStringLiteral("2-1"), QString::fromLatin1(ProductConstants::DongleUsbVendorId),
            QString::fromLatin1(ProductConstants::DongleUsbProductId), QStringLiteral("DL0001"));
        const QString disk = fixture.mpAddUsbDisk(dongle, QStringLiteral("sdb"), 8, 16, QStringLiteral("Tovak   "),
                                                  QStringLiteral("Dravenloop      "), QStringLiteral("1.00"));
        fixture.mpAddPartition(disk, QStringLiteral("sdb1"), 8, 17, 1);
        fixture.mpAddPartition(disk, QStringLiteral("sdb2"), 8, 18, 2);
        fixture.mpAddMount(8, 17, gpMount());
    }
    const QString ata = fixture.mpAddAtaDisk(QStringLiteral("sda"), 8, 0, QStringLiteral("ATA     "),
                                             QStringLiteral("Samsung SSD     "));
    fixture.mpAddPartition(ata, QStringLiteral("sda1"), 8, 1, 1);
    fixture.mpAddMount(8, 1, QStringLiteral("/home"));
}

bool gpDetect(const QString &acProductId, QString &aPath)
{
    return gpDetectDevice(QString::fromLatin1(ProductConstants::DongleVendor),
                          QString::fromLatin1(ProductConstants::DongleUsbVendorId),
                          QString::fromLatin1(ProductConstants::DongleProduct), acProductId,
                          QString::fromLatin1(ProductConstants::WindowsClientExecutable), aPath,
                          true);
}

// One pass as the detector makes it: the product identifier, then the alternative.
bool gpPass()
{
    const DevicePass pass;
    QString path;
    return gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductId), path)
        || gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductIdAlternative), path);
}

// The kinds of pass measured, each on a platform of its own.
enum class PassKind { Present, AfterChange, Absent, RealRoot };

struct PassSetup
{
    const char *mName;
    PassKind mKind;
};

const PassSetup kPasses[] = {{"present", PassKind::Present},
                             {"after-change", PassKind::AfterChange},
                             {"absent", PassKind::Absent},
                             {"real-root", PassKind::RealRoot}};

QString gpRootOf(PassKind aKind)
{
    switch (aKind) {
    case PassKind::Absent:
        return gpRoot("root-absent");
    case PassKind::RealRoot:
        return QStringLiteral("/");
    default:
        return gpRoot("root");
    }
}

// A device event as the kernel reports it: the counter moves (the tree stays the same).
void gpRaiseCounter()
{
    SysfsFixture(gpRoot("root")).mpRaiseEventCounter();
}

// The first reading, and the one that follows once it can be trusted (a reading is trusted
// only when it began some time after the counter last moved, or after the watch began).
void gpSettle()
{
    gpPass();
    QThread::msleep(LinuxDevicePlatform::kSettleMs + 50);
    gpPass();
}

void BM_Pass(benchmark::State &aState, PassKind aKind)
{
    LinuxDevicePlatform platform(gpRootOf(aKind));
    const PlatformInstallation<DevicePlatform> installation(&platform);
    const bool expected = aKind == PassKind::Present || aKind == PassKind::AfterChange;
    if (aKind != PassKind::RealRoot && gpPass() != expected)
        aState.SkipWithError("the dongle is not as expected");
    gpSettle();
    for (auto _ : aState) {
        if (aKind == PassKind::AfterChange) {
            aState.PauseTiming();
            gpRaiseCounter();
            aState.ResumeTiming();
        }
        benchmark::DoNotOptimize(gpPass());
    }
}
BENCHMARK_CAPTURE(BM_Pass, present, PassKind::Present)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pass, after_change, PassKind::AfterChange)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pass, absent, PassKind::Absent)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Pass, real_root, PassKind::RealRoot)->Unit(benchmark::kMicrosecond);

// Child mode: "--passes <kind> <count>": the first readings, then <count> passes.
int gpRunPasses(const char *apKind, int aCount)
{
    for (const PassSetup &setup : kPasses) {
        if (std::strcmp(setup.mName, apKind) != 0)
            continue;
        LinuxDevicePlatform platform(gpRootOf(setup.mKind));
        const PlatformInstallation<DevicePlatform> installation(&platform);
        gpSettle();
        for (int i = 0; i < aCount; ++i) {
            if (setup.mKind == PassKind::AfterChange)
                gpRaiseCounter();
            gpPass();
        }
        return 0;
    }
    return 2;
}

// The system calls of a child run by name, from "strace -c -U name,calls".
QMap<QString, qint64> gpCountCalls(const QString &acStrace, const QString &acKind, int aCount)
{
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("calls"));
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(acStrace, {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-U"),
                           QStringLiteral("name,calls"), QStringLiteral("-o"), output,
                           QCoreApplication::applicationFilePath(), QStringLiteral("--base"),
                           sBase, QStringLiteral("--passes"), acKind, QString::number(aCount)});
    child.waitForFinished(-1);
    QMap<QString, qint64> calls;
    QFile file(output);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        bool ok = false;
        const qint64 count = fields.value(1).toLongLong(&ok);
        if (fields.size() == 2 && ok)
            calls.insert(QString::fromLatin1(fields.at(0)), count);
    }
    return calls;
}

void gpPrintSystemCalls()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty()) {
        std::printf("system calls: strace is not installed\n");
        return;
    }
    const int passes = qEnvironmentVariableIsSet("BENCH_PASSES")
        ? qEnvironmentVariableIntValue("BENCH_PASSES") : 200;
    for (const PassSetup &setup : kPasses) {
        const QString kind = QString::fromLatin1(setup.mName);
        const QMap<QString, qint64> base = gpCountCalls(strace, kind, 0);
        const QMap<QString, qint64> run = gpCountCalls(strace, kind, passes);
        QString detail;
        for (auto it = run.cbegin(); it != run.cend(); ++it) {
            const double perPass = double(it.value() - base.value(it.key())) / passes;
            if (it.key() != QLatin1String("total") && perPass >= 0.05)
                detail += QStringLiteral(" %1 %2").arg(it.key()).arg(perPass, 0, 'f', 1);
        }
        const double total = double(run.value(QStringLiteral("total"))
                                    - base.value(QStringLiteral("total"))) / passes;
        std::printf("system calls per pass, %-12s %7.1f:%s\n", setup.mName, total,
                    qPrintable(detail));
        if (setup.mKind == PassKind::AfterChange)
            std::printf("  (after-change includes the benchmark's own write of the counter: "
                        "mkdir, openat, read, lseek, write, ftruncate, close)\n");
    }
}

// CPU time of the process or of the calling thread, to the nanosecond (not sampled by ticks).
double gpCpuSeconds(clockid_t aClock)
{
    struct timespec time;
    clock_gettime(aClock, &time);
    return double(time.tv_sec) + double(time.tv_nsec) / 1e9;
}

// The floor: a thread that only sleeps 500 ms at a time.
class SleepingThread : public QThread
{
public:
    std::atomic<bool> mStop{false};
    double mCpu = 0;

protected:
    void run() override
    {
        const double start = gpCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        while (!mStop)
            QThread::msleep(ButtonDetector::kDefaultIntervalMs);
        mCpu = gpCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - start;
    }
};

void gpMeasureIdle(const char *apGates)
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_IDLE_SECONDS")
        ? qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS") : 10;
    LinuxDevicePlatform platform(gpRoot("root"));
    const PlatformInstallation<DevicePlatform> installation(&platform);
    ButtonDetector detector(true);
    detector.mpSetInterval(ButtonDetector::kDefaultIntervalMs);
    detector.mpStart();
    QThread::msleep(1000); // the first pass reports the insertion; idle from then on
    SleepingThread floor;
    floor.start();
    const double cpuStart = gpCpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    floor.mStop = true;
    floor.wait();
    const double elapsed = wall.elapsed() / 1000.0;
    const double cpu = gpCpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart - floor.mCpu;
    std::printf("idle detector at %d ms, %s: %.3f ms CPU per second (%.3f %% of a core); "
                "sleeping thread: %.3f ms per second; ratio %.1f\n",
                ButtonDetector::kDefaultIntervalMs, apGates, 1000.0 * cpu / elapsed,
                100.0 * cpu / elapsed,
                1000.0 * floor.mCpu / elapsed, floor.mCpu > 0 ? cpu / floor.mCpu : 0.0);
}

// A private dbus-daemon with one python3-dbusmock stand-in on it, for as long as it lives.
class StandIn
{
public:
    StandIn(const QString &acSocket, bool aSystem, const QString &acService,
            const QString &acTemplate)
        : mName(acSocket)
    {
        mDaemon.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"),
                       QStringLiteral("--print-address=1"),
                       QStringLiteral("--address=unix:path=") + acSocket});
        if (!mDaemon.waitForReadyRead(10000))
            return;
        mAddress = QString::fromLatin1(mDaemon.readLine().trimmed());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(aSystem ? QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS")
                                   : QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), mAddress);
        mMock.setProcessEnvironment(environment);
        mMock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mMock.setStandardOutputFile(QProcess::nullDevice());
        mMock.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"),
                     QStringLiteral("--template"), acTemplate});
        const QDBusConnection bus = QDBusConnection::connectToBus(mAddress, mName);
        for (int i = 0; i < 500 && bus.interface()
                        && !bus.interface()->isServiceRegistered(acService).value(); ++i)
            QThread::msleep(20);
        mReady = bus.interface() && bus.interface()->isServiceRegistered(acService).value();
    }
    ~StandIn()
    {
        QDBusConnection::disconnectFromBus(mName);
        mMock.kill();
        mMock.waitForFinished();
        mDaemon.kill();
        mDaemon.waitForFinished();
    }
    bool mpReady() const { return mReady; }
    QString mpAddress() const { return mAddress; }
    QDBusMessage mpCall(const QString &acService, const QString &acPath, const QString &acInterface,
                        const QString &acMethod, const QVariantList &acArguments) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(acService, acPath, acInterface, acMethod);
        call.setArguments(acArguments);
        return QDBusConnection(mName).call(call, QDBus::Block, 10000);
    }

private:
    QString mName;
    QProcess mDaemon;
    QProcess mMock;
    QString mAddress;
    bool mReady = false;
};

// The idle detector with its gates answered by stand-in services: logind with this process's
// session in front, and GNOME's screen saver.
void gpMeasureIdleWithStandIns()
{
    QTemporaryDir dir;
    const StandIn logind(dir.filePath(QStringLiteral("system")), true,
                         QStringLiteral("org.freedesktop.login1"), QStringLiteral("logind"));
    const StandIn saver(dir.filePath(QStringLiteral("session")), false,
                        QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("gnome_screensaver"));
    if (!logind.mpReady() || !saver.mpReady()) {
        std::printf("idle detector with stand-in services: python3-dbusmock is not available\n");
        return;
    }
    const QString manager = QStringLiteral("/org/freedesktop/login1");
    const QString mock = QStringLiteral("org.freedesktop.DBus.Mock");
    logind.mpCall(QStringLiteral("org.freedesktop.login1"), manager, mock, QStringLiteral("AddSession"),
                  {QStringLiteral("c1"), QStringLiteral("seat0"), 1000u, QStringLiteral("user"), true});
    logind.mpCall(QStringLiteral("org.freedesktop.login1"), manager, mock, QStringLiteral("AddMethod"),
                  {QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("GetSessionByPID"),
                   QStringLiteral("u"), QStringLiteral("o"),
                   QStringLiteral("ret = dbus.ObjectPath('/org/freedesktop/login1/session/c1')")});
    LinuxSessionPlatform session(logind.mpAddress(), saver.mpAddress());
    LinuxDesktopPlatform desktop(&session.mpClient());
    const PlatformInstallation<SessionPlatform> sessionInstallation(&session);
    const PlatformInstallation<DesktopPlatform> desktopInstallation(&desktop);
    gpMeasureIdle("stand-in logind and screen saver");
}

void gpBuildMachines()
{
    QDir().mkpath(gpMount());
    QFile(gpMount() + QStringLiteral("/Dravenloop_for_Windows.exe")).open(QIODevice::WriteOnly);
    gpBuildMachine(gpRoot("root"), true);
    gpBuildMachine(gpRoot("root-absent"), false);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv); // for D-Bus, asked by the detector's gates
    const QStringList arguments = application.arguments();
    if (arguments.size() == 6 && arguments.at(1) == QLatin1String("--base")) {
        sBase = arguments.at(2);
        return gpRunPasses(argv[4], arguments.at(5).toInt());
    }
    // No bus: the gates find none, as on a machine without D-Bus.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session_bus_socket");
    QTemporaryDir dir;
    sBase = dir.path();
    gpBuildMachines();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gpPrintSystemCalls();
    gpMeasureIdle("no bus");
    gpMeasureIdleWithStandIns();
    return 0;
}
