// The cost of one gpDetectDevice call on a machine with 30 USB devices and 10 disks, read
// from a system tree written like sysfs; then the process's CPU use while a ButtonDetector
// polls that machine at the 500 ms interval with nothing changing (BENCH_IDLE_SECONDS, 10 by
// default), which is all the launcher does while idle.
#include "ButtonDetector.h"
#include "DongleDetection.h"
#include "LinuxDevicePlatform.h"
#include "ProductConstants.h"
#include "SysfsFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>

namespace {
QTemporaryDir *sgDir = nullptr;
QString sgMount;

// 20 USB devices without storage (keyboards, hubs, cameras...), 9 USB sticks with a
// partition each, the dongle with two partitions, and one SATA disk: 30 + 10.
void gpBuildMachine(const QString &acRoot)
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
    const QString dongle = fixture.mpAddUsbDevice(
        QStringLiteral("2-1"), QString::fromLatin1(ProductConstants::DongleUsbVendorId),
        QString::fromLatin1(ProductConstants::DongleUsbProductId), QStringLiteral("DL0001"));
    const QString disk = fixture.mpAddUsbDisk(dongle, QStringLiteral("sdb"), 8, 16, QStringLiteral("Tovak   "),
                                              QStringLiteral("Dravenloop      "), QStringLiteral("1.00"));
    fixture.mpAddPartition(disk, QStringLiteral("sdb1"), 8, 17, 1);
    fixture.mpAddPartition(disk, QStringLiteral("sdb2"), 8, 18, 2);
    fixture.mpAddMount(8, 17, sgMount);
    const QString ata = fixture.mpAddAtaDisk(QStringLiteral("sda"), 8, 0, QStringLiteral("ATA     "),
                                             QStringLiteral("Samsung SSD     "));
    fixture.mpAddPartition(ata, QStringLiteral("sda1"), 8, 1, 1);
    fixture.mpAddMount(8, 1, QStringLiteral("/home"));
}

bool gpDetect(const QString &acProductId, bool aRequireExecutable)
{
    QString path;
    return gpDetectDevice(QString::fromLatin1(ProductConstants::DongleVendor),
                          QString::fromLatin1(ProductConstants::DongleUsbVendorId),
                          QString::fromLatin1(ProductConstants::DongleProduct), acProductId,
                          QString::fromLatin1(ProductConstants::WindowsClientExecutable), path,
                          aRequireExecutable);
}

// Dongle plugged in: one interface lookup, found on the first volume path name.
void BM_DetectDevicePresent(benchmark::State &aState)
{
    LinuxDevicePlatform platform(sgDir->filePath(QStringLiteral("root")));
    DevicePlatform::mpSet(&platform);
    if (!gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductId), true))
        aState.SkipWithError("the dongle is not found");
    for (auto _ : aState)
        benchmark::DoNotOptimize(gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductId), true));
    DevicePlatform::mpSet(nullptr);
}
BENCHMARK(BM_DetectDevicePresent)->Unit(benchmark::kMicrosecond);

// Dongle not plugged in, executable not required: a pass makes two calls, each with an
// interface lookup and a USB lookup.
void BM_DetectPassAbsent(benchmark::State &aState)
{
    LinuxDevicePlatform platform(sgDir->filePath(QStringLiteral("root-absent")));
    DevicePlatform::mpSet(&platform);
    if (gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductId), false))
        aState.SkipWithError("a dongle is found");
    for (auto _ : aState) {
        benchmark::DoNotOptimize(gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductId), false)
                                 || gpDetect(QString::fromLatin1(ProductConstants::DongleUsbProductIdAlternative), false));
    }
    DevicePlatform::mpSet(nullptr);
}
BENCHMARK(BM_DetectPassAbsent)->Unit(benchmark::kMicrosecond);

double gpCpuSeconds()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void gpMeasureIdle()
{
    const int seconds = qEnvironmentVariableIsSet("BENCH_IDLE_SECONDS")
        ? qEnvironmentVariableIntValue("BENCH_IDLE_SECONDS") : 10;
    LinuxDevicePlatform platform(sgDir->filePath(QStringLiteral("root")));
    DevicePlatform::mpSet(&platform);
    ButtonDetector detector(true);
    detector.mpSetInterval(ButtonDetector::kDefaultIntervalMs);
    detector.mpStart();
    QThread::msleep(1000); // the first pass reports the insertion; idle from then on
    const double cpuStart = gpCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QThread::msleep(static_cast<unsigned long>(seconds) * 1000);
    const double cpu = gpCpuSeconds() - cpuStart;
    const double elapsed = wall.elapsed() / 1000.0;
    std::printf("idle detector at %d ms: %.3f s CPU in %.1f s wall = %.3f %% of one core "
                "(%.2f ms CPU per second)\n",
                ButtonDetector::kDefaultIntervalMs, cpu, elapsed, 100.0 * cpu / elapsed,
                1000.0 * cpu / elapsed);
    DevicePlatform::mpSet(nullptr);
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv); // for D-Bus, asked by the detector's gates
    QTemporaryDir dir;
    sgDir = &dir;
    sgMount = dir.filePath(QStringLiteral("media/DRAVEN LOOP"));
    QDir().mkpath(sgMount);
    QFile(sgMount + QStringLiteral("/Dravenloop_for_Windows.exe")).open(QIODevice::WriteOnly);
    gpBuildMachine(dir.filePath(QStringLiteral("root")));
    gpBuildMachine(dir.filePath(QStringLiteral("root-absent")));
    QDir(dir.filePath(QStringLiteral("root-absent/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1"))).removeRecursively();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gpMeasureIdle();
    return 0;
}
