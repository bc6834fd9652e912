#include "ButtonDetector.h"
#include "DongleDetection.h"
#include "FakeClockPlatform.h"
#include "LauncherCore.h"
#include "LinuxDevicePlatform.h"
#include "ProductConstants.h"
#include "SysfsFixture.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kExe = QString::fromLatin1(ProductConstants::WindowsClientExecutable);

// One detection with the product's identifiers, as the detector makes it.
bool gpDetectDongle(QString &aPath, bool aRequireExecutable)
{
    return gpDetectDevice(QString::fromLatin1(ProductConstants::DongleVendor),
                          QString::fromLatin1(ProductConstants::DongleUsbVendorId),
                          QString::fromLatin1(ProductConstants::DongleProduct),
                          QString::fromLatin1(ProductConstants::DongleUsbProductId), kExe, aPath,
                          aRequireExecutable);
}

// One detection pass as the detector makes it: both product identifiers, one reading.
bool gpPass(QString &aPath, bool aRequireExecutable)
{
    const DevicePass pass;
    return gpDetectDongle(aPath, aRequireExecutable)
        || gpDetectDevice(QString::fromLatin1(ProductConstants::DongleVendor),
                          QString::fromLatin1(ProductConstants::DongleUsbVendorId),
                          QString::fromLatin1(ProductConstants::DongleProduct),
                          QString::fromLatin1(ProductConstants::DongleUsbProductIdAlternative),
                          kExe, aPath, aRequireExecutable);
}

void gpTouch(const QString &acPath)
{
    QDir().mkpath(QFileInfo(acPath).absolutePath());
    QFile file(acPath);
    file.open(QIODevice::WriteOnly);
}
} // namespace

class TestDongleDetectionLinux : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    QString mRoot;
    LinuxDevicePlatform *mPlatform = nullptr;
    PlatformInstallation<DevicePlatform> *mInstallation = nullptr;
    int mRoots = 0;

    // The dongle with two partitions, beside a SATA disk, a USB stick and a keyboard.
    QString mpBuildMachine(SysfsFixture &aFixture)
    {
        aFixture.mpAddRootHub(2);
        aFixture.mpAddUsbDevice(QStringLiteral("2-4"), QStringLiteral("abcd"), QStringLiteral("1234"));
        const QString ata = aFixture.mpAddAtaDisk(QStringLiteral("sda"), 8, 0, QStringLiteral("ATA     "),
                                                  QStringLiteral("Samsung SSD     "));
        aFixture.mpAddPartition(ata, QStringLiteral("sda1"), 8, 1, 1);
        const QString stick = aFixture.mpAddUsbDevice(QStringLiteral("2-2"), QStringLiteral("0781"),
                                                      QStringLiteral("5567"), QStringLiteral("4C53"));
        aFixture.mpAddUsbDisk(stick, QStringLiteral("sdc"), 8, 32, QStringLiteral("SanDisk "),
                              QStringLiteral("Cruzer Blade    "), QStringLiteral("1.00"));
        const QString dongle = aFixture.mpAddUsbDevice(
            QStringLiteral("2-1"), QString::fromLatin1(ProductConstants::DongleUsbVendorId),
            QString::fromLatin1(ProductConstants::DongleUsbProductId), QStringLiteral("DL0001"));
        const QString disk = aFixture.mpAddUsbDisk(dongle, QStringLiteral("sdb"), 8, 16,
                                                   QStringLiteral("Tovak   "),
                                                   QStringLiteral("Dravenloop      "), QStringLiteral("1.00"));
        aFixture.mpAddPartition(disk, QStringLiteral("sdb1"), 8, 17, 1);
        aFixture.mpAddPartition(disk, QStringLiteral("sdb2"), 8, 18, 2);
        return dongle;
    }

    // The first reading, and the one after it that is trusted (it begins well after the watch
    // began); both find the dongle as aPresent says.
    void mpSettle(FakeClockPlatform &aClock, bool aPresent)
    {
        QString path;
        QCOMPARE(gpPass(path, true), aPresent);
        aClock.mpAdvance(500);
        QCOMPARE(gpPass(path, true), aPresent);
    }

    // The machine with the dongle's first partition mounted, read and trusted; the dongle's
    // USB device folder.
    QString mpBuildDetectedMachine(SysfsFixture &aFixture, FakeClockPlatform &aClock)
    {
        const QString dongle = mpBuildMachine(aFixture);
        aFixture.mpAddMount(8, 17, mpDongleMount());
        mpSettle(aClock, true);
        return dongle;
    }

    // A mount folder for the dongle's first partition, with the executable in its root.
    QString mpDongleMount()
    {
        const QString mount = mDir.filePath(QStringLiteral("media %1/DRAVEN LOOP").arg(mRoots));
        gpTouch(mount + QLatin1Char('/') + kExe);
        return mount;
    }

private slots:
    void init()
    {
        QVERIFY(mDir.isValid());
        mRoot = mDir.filePath(QStringLiteral("root-%1").arg(++mRoots));
        mPlatform = new LinuxDevicePlatform(mRoot);
        mInstallation = new PlatformInstallation<DevicePlatform>(mPlatform);
    }

    void cleanup()
    {
        delete mInstallation;
        delete mPlatform;
    }

    // The first mounted volume of the dongle (in the order of sys/block, disk before its
    // partitions) gives the path; the executable must be in its root.
    void findsTheMountedVolume_data()
    {
        QTest::addColumn<int>("mountedMinor");
        QTest::addColumn<bool>("exe");
        QTest::addColumn<bool>("found");
        QTest::newRow("first partition") << 17 << true << true;
        QTest::newRow("second partition") << 18 << true << true;
        QTest::newRow("whole disk") << 16 << true << true;
        QTest::newRow("no executable") << 17 << false << false;
        QTest::newRow("not mounted") << 0 << true << false;
    }
    void findsTheMountedVolume()
    {
        QFETCH(int, mountedMinor);
        QFETCH(bool, exe);
        QFETCH(bool, found);
        SysfsFixture fixture(mRoot);
        mpBuildMachine(fixture);
        const QString mount = mDir.filePath(QStringLiteral("media %1/DRAVEN LOOP").arg(mRoots));
        QVERIFY(QDir().mkpath(mount));
        if (exe)
            gpTouch(mount + QLatin1Char('/') + kExe);
        fixture.mpAddMount(8, 1, mDir.path()); // the SATA disk holds the executable too
        gpTouch(mDir.filePath(kExe));
        fixture.mpAddMount(8, 32, mDir.path());
        if (mountedMinor != 0)
            fixture.mpAddMount(8, mountedMinor, mount);
        QString path = QStringLiteral("unchanged");
        QCOMPARE(gpDetectDongle(path, true), found);
        QCOMPARE(path, found ? mount + QLatin1Char('/') + kExe : QStringLiteral("unchanged"));
    }

    // Without a mounted volume the USB device alone keeps the dongle present, when allowed.
    void usbDeviceAlone()
    {
        SysfsFixture fixture(mRoot);
        const QString dongle = mpBuildMachine(fixture);
        QString path = QStringLiteral("unchanged");
        QVERIFY(!gpDetectDongle(path, true));
        QVERIFY(gpDetectDongle(path, false));
        QCOMPARE(path, QString());
        QVERIFY(QDir(dongle).removeRecursively());
        fixture.mpRaiseEventCounter();
        QVERIFY(!gpDetectDongle(path, false));
    }

    // The dongle plugged in and taken out between two passes, the way the kernel shows it: the
    // event counter moves, the folders come or go, and the mount table changes or (a volume
    // not unmounted yet) stays. The next pass sees it; passes in between read nothing.
    void plugAndUnplugBetweenPasses_data()
    {
        QTest::addColumn<bool>("unmount");
        QTest::newRow("unmounted") << true;
        QTest::newRow("mount left behind") << false;
    }
    void plugAndUnplugBetweenPasses()
    {
        QFETCH(bool, unmount);
        FakeClockPlatform clock;
        SysfsFixture fixture(mRoot);
        const QString dongle = mpBuildMachine(fixture);
        QVERIFY(QDir(dongle).removeRecursively());
        const QString mount = mpDongleMount();
        QString path;
        mpSettle(clock, false);
        const int settled = mPlatform->mpReadingCount();
        clock.mpAdvance(500);
        QVERIFY(!gpPass(path, true));
        QCOMPARE(mPlatform->mpReadingCount(), settled); // nothing moved: nothing read

        mpBuildMachine(fixture); // plug: the counter moves with the new folders
        fixture.mpAddMount(8, 17, mount);
        clock.mpAdvance(500);
        QVERIFY(gpPass(path, true));
        QCOMPARE(path, mount + QLatin1Char('/') + kExe);

        QVERIFY(QDir(dongle).removeRecursively());
        fixture.mpRaiseEventCounter();
        if (unmount)
            fixture.mpWriteFile(QStringLiteral("proc/self/mountinfo"), QByteArray());
        clock.mpAdvance(500);
        QVERIFY(!gpPass(path, true));
    }

    // The kernel raises the counter for a removal before the device's folders go: a pass that
    // reads in between still finds the dongle. The next pass reads again and finds it gone,
    // although the counter did not move once more.
    void removalWhoseCounterMovedJustBeforeTheScan()
    {
        FakeClockPlatform clock;
        SysfsFixture fixture(mRoot);
        const QString dongle = mpBuildDetectedMachine(fixture, clock);
        QString path;

        fixture.mpRaiseEventCounter(); // the removal's event; the folders are still there
        clock.mpAdvance(500);
        QVERIFY(gpPass(path, true));
        QVERIFY(QDir(dongle).removeRecursively());
        clock.mpAdvance(LinuxDevicePlatform::kSettleMs - 1);
        QVERIFY(!gpPass(path, true));
    }

    // A dongle pulled out before it was unmounted: its folders go, its mount line stays, and
    // the event counter is written in place, replaced by a new file renamed over it (raised,
    // or with the same value) or deleted. The next pass, at the interval after an insertion,
    // finds the dongle gone. Without a counter every pass reads the system, until a counter
    // is there again; a replaced counter is watched from then on like the first one.
    void removalSeenWhateverBecameOfTheCounter_data()
    {
        QTest::addColumn<QString>("counter");
        QTest::newRow("written in place") << "raise";
        QTest::newRow("replaced, raised") << "replace";
        QTest::newRow("replaced, same value") << "replace same";
        QTest::newRow("deleted") << "delete";
    }
    void removalSeenWhateverBecameOfTheCounter()
    {
        QFETCH(QString, counter);
        FakeClockPlatform clock;
        SysfsFixture fixture(mRoot);
        const QString dongle = mpBuildDetectedMachine(fixture, clock);
        QString path;

        QVERIFY(QDir(dongle).removeRecursively());
        if (counter == QLatin1String("raise"))
            fixture.mpRaiseEventCounter();
        else if (counter == QLatin1String("delete"))
            QVERIFY(QFile::remove(mRoot + QStringLiteral("/sys/kernel/uevent_seqnum")));
        else
            QVERIFY(fixture.mpReplaceEventCounter(counter == QLatin1String("replace") ? 1 : 0));
        clock.mpAdvance(LauncherCore::kIntervalAfterInsertionMs);
        QVERIFY(!gpPass(path, true));

        int readings = mPlatform->mpReadingCount();
        if (counter == QLatin1String("delete")) {
            for (int pass = 1; pass <= 3; ++pass) {
                clock.mpAdvance(ButtonDetector::kDefaultIntervalMs);
                QVERIFY(!gpPass(path, true));
                QCOMPARE(mPlatform->mpReadingCount(), readings + pass);
            }
            fixture.mpWriteFile(QStringLiteral("sys/kernel/uevent_seqnum"), "4000\n");
        }
        mpSettle(clock, false);
        readings = mPlatform->mpReadingCount();
        clock.mpAdvance(ButtonDetector::kDefaultIntervalMs);
        QVERIFY(!gpPass(path, true));
        QCOMPARE(mPlatform->mpReadingCount(), readings); // watched again: nothing read
        fixture.mpRaiseEventCounter();
        clock.mpAdvance(ButtonDetector::kDefaultIntervalMs);
        QVERIFY(!gpPass(path, true));
        QCOMPARE(mPlatform->mpReadingCount(), readings + 1);
    }

    // A change that moved neither the counter nor the mount table (a file system that never
    // reports) is seen within the full-rescan period.
    void changeWithoutEventSeenWithinTheFullRescan()
    {
        FakeClockPlatform clock;
        SysfsFixture fixture(mRoot);
        const QString dongle = mpBuildDetectedMachine(fixture, clock);
        QString path;
        const qint64 readAt = clock.mpGetMonotonicMs();

        QVERIFY(QDir(dongle).removeRecursively());
        clock.mpAdvance(500);
        QVERIFY(gpPass(path, true)); // the reading is kept
        clock.mpAdvance(readAt + LinuxDevicePlatform::kFullRescanMs - clock.mpGetMonotonicMs());
        QVERIFY(!gpPass(path, true));
    }

    // A fake tree without sys/kernel/uevent_seqnum (written before it had one) is read on
    // every pass, and one pass still reads it only once.
    void rootWithoutCounterIsReadEveryPass()
    {
        FakeClockPlatform clock;
        SysfsFixture fixture(mRoot);
        const QString dongle = mpBuildMachine(fixture);
        fixture.mpAddMount(8, 17, mpDongleMount());
        QVERIFY(QFile::remove(mRoot + QStringLiteral("/sys/kernel/uevent_seqnum")));
        QString path;
        QVERIFY(gpPass(path, true));
        const int readings = mPlatform->mpReadingCount();
        QVERIFY(gpPass(path, true));
        QCOMPARE(mPlatform->mpReadingCount(), readings + 1);
        QVERIFY(QDir(dongle).removeRecursively());
        QVERIFY(!gpPass(path, true)); // same moment: no time needs to pass
        QCOMPARE(mPlatform->mpReadingCount(), readings + 2);
    }

    // Below a fake root, proc/self/mountinfo is a plain file that poll() never signals: a
    // mount added later, in place or by a new file renamed over it, is still seen.
    void lateMountInFakeMountInfo_data()
    {
        QTest::addColumn<bool>("renamed");
        QTest::newRow("appended") << false;
        QTest::newRow("renamed over") << true;
    }
    void lateMountInFakeMountInfo()
    {
        QFETCH(bool, renamed);
        FakeClockPlatform clock;
        SysfsFixture fixture(mRoot);
        mpBuildMachine(fixture);
        QString path;
        mpSettle(clock, false);
        const QString mountInfo = mRoot + QStringLiteral("/proc/self/mountinfo");
        if (renamed) {
            QVERIFY(QFile::copy(mountInfo, mountInfo + QStringLiteral(".new")));
            QVERIFY(QFile::remove(mountInfo));
            QVERIFY(QFile::rename(mountInfo + QStringLiteral(".new"), mountInfo));
        }
        fixture.mpAddMount(8, 17, mpDongleMount());
        clock.mpAdvance(500);
        QVERIFY(gpPass(path, true));
    }

    // A sub-folder of the dongle's volume bind-mounted and listed first: the client is looked
    // for in the root of the volume, at the mount that shows it.
    void bindMountListedFirst()
    {
        SysfsFixture fixture(mRoot);
        mpBuildMachine(fixture);
        const QString mount = mpDongleMount();
        const QString bind = mDir.filePath(QStringLiteral("bind %1").arg(mRoots));
        gpTouch(bind + QLatin1Char('/') + kExe); // a stray copy inside the sub-folder
        fixture.mpAddMount(8, 17, bind, QStringLiteral("/tools"));
        fixture.mpAddMount(8, 17, mount);
        QString path;
        QVERIFY(gpPass(path, true));
        QCOMPARE(path, mount + QLatin1Char('/') + kExe);
    }

    // scripts/fake-dongle writes a tree that the launcher's detection finds, and takes it away.
    void fakeDongleScript()
    {
        const QString mount = mDir.filePath(QStringLiteral("stick with blanks"));
        const QString client = mDir.filePath(QStringLiteral("client"));
        gpTouch(client);
        SysfsFixture fixture(mRoot); // an existing machine: root disk and its mounts stay
        auto run = [this](const QStringList &acArguments) {
            QProcess script;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DRAVENLOOP_FAKE_DONGLE_BIN"),
                               QStringLiteral(DRAVENLOOP_FAKE_DONGLE_BIN));
            script.setProcessEnvironment(environment);
            script.start(QStringLiteral(DRAVENLOOP_FAKE_DONGLE), acArguments);
            return script.waitForFinished(30000) && script.exitStatus() == QProcess::NormalExit
                && script.exitCode() == 0;
        };
        QString path;
        QVERIFY(!gpDetectDongle(path, false));
        QVERIFY(run({QStringLiteral("plug"), mRoot, mount, client}));
        QVERIFY(QFileInfo(mount + QLatin1Char('/') + kExe).isExecutable());
        QVERIFY(gpDetectDongle(path, true));
        QCOMPARE(path, QFileInfo(mount).canonicalFilePath() + QLatin1Char('/') + kExe);
        QVERIFY(run({QStringLiteral("plug"), mRoot, mount})); // again: still one mount line
        QCOMPARE(mPlatform->mpGetLogicalDrives().size(), 1);
        QVERIFY(run({QStringLiteral("unplug"), mRoot}));
        QVERIFY(!gpDetectDongle(path, false));
        QVERIFY(QFileInfo::exists(mount + QLatin1Char('/') + kExe));
        QFile mountInfo(mRoot + QStringLiteral("/proc/self/mountinfo"));
        QVERIFY(mountInfo.open(QIODevice::ReadOnly));
        QVERIFY(mountInfo.readAll().startsWith("22 1 259:2 / / "));
        QVERIFY(run({QStringLiteral("unplug"), mRoot}));
        QVERIFY(!run({QStringLiteral("eject"), mRoot}));
    }
};

QTEST_GUILESS_MAIN(TestDongleDetectionLinux)
#include "tst_dongledetection_linux.moc"
