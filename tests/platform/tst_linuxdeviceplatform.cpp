/*
 * Builds a sysfs and proc tree below a temporary folder with SysfsFixture, points
 * LinuxDevicePlatform at that root, and checks what it reports: USB device and volume interface
 * paths, volume names and their mount path names, logical drives and SCSI vendor and product
 * strings. initTestCase builds one shared machine that most tests read through a fresh platform on
 * mRoot. damagedFiles and brokenTrees build their own smaller trees so that they can replace or
 * break single files. gpPaths and gpPathNames turn each result into a string list with marker
 * entries for failed steps, so a QCOMPARE shows which step went wrong.
 */
#include "LinuxDevicePlatform.h"
#include "MountInfo.h"
#include "SysfsFixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Suffix expected at the end of every USB device interface path the platform reports.
const QString kUsbGuid = QStringLiteral("#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
// Two braced identifiers expected at the end of every volume interface path.
const QString kVolumeGuids = QStringLiteral(
    "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
// Shared prefix of the dongle's volume paths, built from the padded vendor, model and revision
// with spaces trimmed and the serial lower-cased. Tests append "0" for the whole disk and the
// partition number for a partition; sdb1 (8:17) becomes "1".
const QString kDongleVolume =
    QStringLiteral("\\\\?\\storage#volume#_??_usbstor#disk&ven_tovak&prod_dravenloop&rev_1.00#dl0001&");

// A failed query gives the single entry "<failed>" and an entry without detail gives "<no
// detail>", so a failure can be told apart from an empty but successful list.
QStringList gpPaths(LinuxDevicePlatform &aPlatform, DeviceInterfaceClass aClass)
{
    QVector<DeviceInterface> interfaces;
    if (!aPlatform.mpGetPresentInterfaces(aClass, interfaces))
        return {QStringLiteral("<failed>")};
    QStringList paths;
    for (const DeviceInterface &device : interfaces)
        paths.append(device.mDetailAvailable ? device.mDevicePath : QStringLiteral("<no detail>"));
    return paths;
}

// A FIFO made in place of a file; given bytes, it also holds the writing end open with them
// in it, so that a reader that opens it gets them.
class FifoWriter
{
public:
    FifoWriter() = default;
    // Closing the writing end is what ends the FIFO's single batch of bytes; until then the
    // descriptor keeps the pipe open with the data in it.
    ~FifoWriter()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    FifoWriter(const FifoWriter &) = delete;
    FifoWriter &operator=(const FifoWriter &) = delete;

    // Mode 0600 limits the FIFO to the test user. With empty bytes only the FIFO is made and
    // nothing holds it open, which is the "fifo" case without a writer.
    bool mpMake(const QString &acPath, const QByteArray &acBytes)
    {
        const QByteArray path = QFile::encodeName(acPath);
        if (::mkfifo(path.constData(), 0600) != 0)
            return false;
        if (acBytes.isEmpty())
            return true;
        // Read and write: opening does not wait for a reader.
        mFd = ::open(path.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // Succeeds only when every byte goes in with one write. The bytes then wait in the pipe
        // until a reader takes them, after which the FIFO is empty again.
        return mFd >= 0 && ::write(mFd, acBytes.constData(), size_t(acBytes.size())) == acBytes.size();
    }

private:
    // -1 means no writing end is held, so the destructor closes nothing.
    int mFd = -1;
};

// The mount point argument gets a trailing backslash because the lookup fails without one
// (volumePathNames checks this). Each failing step returns its own marker instead of the names.
QStringList gpPathNames(LinuxDevicePlatform &aPlatform, const QString &acInterfacePath)
{
    QString volume;
    QStringList names;
    if (!aPlatform.mpGetVolumeNameForVolumeMountPoint(acInterfacePath + QLatin1Char('\\'), volume))
        return {QStringLiteral("<no volume>")};
    if (!aPlatform.mpGetVolumePathNamesForVolumeName(volume, names))
        return {QStringLiteral("<no path names>")};
    return names;
}
} // namespace

// A machine with a dongle (partition 1 mounted at a folder with a blank, partition 2 not
// mounted), another USB stick mounted as a whole disk, a USB keyboard, two root hubs and a
// SATA disk that claims the dongle's vendor and product.
class TestLinuxDevicePlatform : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so the tree built in initTestCase stays for every test
    // function.
    QTemporaryDir mDir;
    QString mRoot;
    QString mStickMount;
    QString mDongleMount;
    QString mDongleDisk;

    // Two root hubs, a keyboard on 1-3 without a serial, the dongle on 2-1 as disk sdb (8:16) with
    // partitions 8:17 and 8:18, a stick on 2-2 as the unpartitioned disk sdc (8:32), and an ATA
    // disk sda whose partition 8:1 is mounted at /data. The ATA disk has the same vendor and model
    // strings as the dongle, so anything the platform reports for the dongle must come from the
    // USB link and not from those strings.
    void mpBuildMachine(SysfsFixture &aFixture)
    {
        // Both root hubs give the same expected path, so usbDeviceInterfaces lists that path twice
        // at the end.
        aFixture.mpAddRootHub(1);
        aFixture.mpAddRootHub(2);
        aFixture.mpAddUsbDevice(QStringLiteral("1-3"), QStringLiteral("abcd"), QStringLiteral("1234"));
        const QString dongle = aFixture.mpAddUsbDevice(QStringLiteral("2-1"), QStringLiteral("f0d7"),
                                                       QStringLiteral("0b01"), QStringLiteral("DL0001"));
        mDongleDisk = aFixture.mpAddUsbDisk(dongle, QStringLiteral("sdb"), 8, 16,
                                            QStringLiteral("Tovak   "),
                                            QStringLiteral("Dravenloop      "), QStringLiteral("1.00"));
        aFixture.mpAddPartition(mDongleDisk, QStringLiteral("sdb1"), 8, 17, 1);
        aFixture.mpAddPartition(mDongleDisk, QStringLiteral("sdb2"), 8, 18, 2);
        const QString stick = aFixture.mpAddUsbDevice(QStringLiteral("2-2"), QStringLiteral("0781"),
                                                      QStringLiteral("5567"), QStringLiteral("4C53000"));
        aFixture.mpAddUsbDisk(stick, QStringLiteral("sdc"), 8, 32, QStringLiteral("SanDisk "),
                              QStringLiteral("Cruzer Blade    "), QStringLiteral("1.00"));
        const QString ata = aFixture.mpAddAtaDisk(QStringLiteral("sda"), 8, 0,
                                                  QStringLiteral("Tovak   "),
                                                  QStringLiteral("Dravenloop      "));
        aFixture.mpAddPartition(ata, QStringLiteral("sda1"), 8, 1, 1);
        // A partition of the non-USB disk: it must be missing from logical drives and from storage
        // strings, while its volume name still resolves to /data/.
        aFixture.mpAddMount(8, 1, QStringLiteral("/data"));
        aFixture.mpAddMount(8, 32, mStickMount);
        aFixture.mpAddMount(8, 17, mDongleMount);
        // A second mount of the dongle's first partition, so that volume has two path names, kept
        // in the order they were added.
        aFixture.mpAddMount(8, 17, QStringLiteral("/mnt/second"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        // Every platform in the shared tests reads below this root.
        mRoot = mDir.filePath(QStringLiteral("root"));
        mStickMount = mDir.filePath(QStringLiteral("media/stick"));
        mDongleMount = mDir.filePath(QStringLiteral("media/DRAVEN LOOP"));
        SysfsFixture fixture(mRoot);
        mpBuildMachine(fixture);
    }

    void usbDeviceInterfaces()
    {
        LinuxDevicePlatform platform(mRoot);
        // The expected order is keyboard, dongle, stick, then the two root hubs. The keyboard has
        // no serial, so its bus name "1-3" fills the last field.
        QCOMPARE(gpPaths(platform, DeviceInterfaceClass::UsbDevice),
                 QStringList({QStringLiteral("\\\\?\\usb#vid_abcd&pid_1234#1-3") + kUsbGuid,
                              QStringLiteral("\\\\?\\usb#vid_f0d7&pid_0b01#DL0001") + kUsbGuid,
                              QStringLiteral("\\\\?\\usb#vid_0781&pid_5567#4C53000") + kUsbGuid,
                              QStringLiteral("\\\\?\\usb#vid_1d6b&pid_0002#0000:00:14.0") + kUsbGuid,
                              QStringLiteral("\\\\?\\usb#vid_1d6b&pid_0002#0000:00:14.0") + kUsbGuid}));
    }

    void volumeInterfaces()
    {
        LinuxDevicePlatform platform(mRoot);
        // Only disks below a USB device give volumes. The stick has no partitions, so it gives
        // only its whole-disk entry "0".
        QCOMPARE(gpPaths(platform, DeviceInterfaceClass::Volume),
                 QStringList({kDongleVolume + QStringLiteral("0") + kVolumeGuids,
                              kDongleVolume + QStringLiteral("1") + kVolumeGuids,
                              kDongleVolume + QStringLiteral("2") + kVolumeGuids,
                              QStringLiteral("\\\\?\\storage#volume#_??_usbstor#disk&ven_sandisk"
                                             "&prod_cruzer_blade&rev_1.00#4c53000&0")
                                  + kVolumeGuids}));
    }

    void volumePathNames()
    {
        LinuxDevicePlatform platform(mRoot);
        // The folder name's space is kept as is, and each path name ends in '/'.
        QCOMPARE(gpPathNames(platform, kDongleVolume + QStringLiteral("1") + kVolumeGuids),
                 QStringList({mDongleMount + QLatin1Char('/'), QStringLiteral("/mnt/second/")}));
        // The unmounted second partition still resolves, and an empty list of path names counts as
        // success.
        QCOMPARE(gpPathNames(platform, kDongleVolume + QStringLiteral("2") + kVolumeGuids),
                 QStringList());
        // The whole dongle disk is not mounted itself, so it resolves to no path names.
        QCOMPARE(gpPathNames(platform, kDongleVolume + QStringLiteral("0") + kVolumeGuids),
                 QStringList());
        // There is no partition 7, so the lookup fails at the volume name step.
        QCOMPARE(gpPathNames(platform, kDongleVolume + QStringLiteral("7") + kVolumeGuids),
                 QStringList({QStringLiteral("<no volume>")}));

        QString volume;
        // The same mount point without the trailing backslash is rejected.
        QVERIFY(!platform.mpGetVolumeNameForVolumeMountPoint(
            kDongleVolume + QStringLiteral("1") + kVolumeGuids, volume)); // no backslash
        QStringList names;
        // A volume name in a form the platform does not produce is rejected.
        QVERIFY(!platform.mpGetVolumePathNamesForVolumeName(QStringLiteral("\\\\?\\Volume{x}\\"), names));
        // This name carries device number 8:1 directly, the ATA partition, and resolves to its
        // mount, so path names are looked up by device number whether or not the disk is on USB.
        QVERIFY(platform.mpGetVolumePathNamesForVolumeName(
            QStringLiteral("\\\\?\\Volume{dravenloop-8:1}\\"), names));
        QCOMPARE(names, QStringList({QStringLiteral("/data/")}));
    }

    void logicalDrivesAndStorageStrings()
    {
        LinuxDevicePlatform platform(mRoot);
        // Mount points of USB volumes only, each with '/', in the order the mounts were added;
        // /data is left out.
        QCOMPARE(platform.mpGetLogicalDrives(),
                 QStringList({mStickMount + QLatin1Char('/'), mDongleMount + QLatin1Char('/'),
                              QStringLiteral("/mnt/second/")}));
        QByteArray vendor;
        QByteArray product;
        // Vendor and model come back with their padding exactly as the fixture wrote them.
        QVERIFY(platform.mpQueryStorageStrings(mDongleMount + QLatin1Char('/'), vendor, product));
        QCOMPARE(vendor, QByteArray("Tovak   "));
        QCOMPARE(product, QByteArray("Dravenloop      "));
        QVERIFY(platform.mpQueryStorageStrings(mStickMount + QLatin1Char('/'), vendor, product));
        QCOMPARE(product, QByteArray("Cruzer Blade    "));
        // /data belongs to the ATA disk, so there are no strings for it.
        QVERIFY(!platform.mpQueryStorageStrings(QStringLiteral("/data/"), vendor, product));
        // The dongle's mount point without its trailing '/' is not matched.
        QVERIFY(!platform.mpQueryStorageStrings(mDongleMount, vendor, product));
    }

    void windowsVersionUsesInterfaces()
    {
        // Only a lower bound is checked.
        QVERIFY(LinuxDevicePlatform(mRoot).mpGetWindowsVersion() >= kWindowsVersionWindows7);
    }

    // The platform reads below the root it was given, whatever the environment names later;
    // a root that does not exist gives nothing.
    void rootIsTheOneGiven()
    {
        // Built before the variable is set, so a change to the environment must not move this
        // platform to another root.
        LinuxDevicePlatform platform(mRoot);
        LinuxDevicePlatform missing(mDir.filePath(QStringLiteral("none")));
        qputenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT", QFile::encodeName(mDir.filePath(QStringLiteral("none"))));
        // All four volumes of the shared machine, though the variable now names a missing folder.
        QCOMPARE(gpPaths(platform, DeviceInterfaceClass::Volume).size(), 4);
        qputenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT", QFile::encodeName(mRoot));
        // A missing root gives empty lists and not the "<failed>" marker.
        QCOMPARE(gpPaths(missing, DeviceInterfaceClass::Volume), QStringList());
        QCOMPARE(gpPaths(missing, DeviceInterfaceClass::UsbDevice), QStringList());
        QCOMPARE(missing.mpGetLogicalDrives(), QStringList());
        // Unset so that no later test inherits it.
        qunsetenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT");
    }

    // Damaged attributes make that one device "not found"; the others are still listed.
    // The file is replaced by the content, by a folder ("folder"), or by a FIFO: without a
    // writer ("fifo"), or with one that holds it open and has written what follows "fifo:".
    // Identifier files that are not regular files make their folder no USB device at all, so
    // the disks below it are not found either.
    void damagedFiles_data()
    {
        // The path below the temporary root of the file to replace, with the short prefixes
        // "usb/", "scsi/" and "disk/"; the replacement content; the expected counts; and the
        // dongle's expected path when it is listed.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("usbDevices");
        QTest::addColumn<int>("volumes");
        QTest::addColumn<QString>("donglePath");
        // The path the dongle has when its serial is read; entry is the path with the bus name
        // "2-1" in place of the serial. This tree has two USB devices and three dongle volumes
        // (whole disk and two partitions).
        const QString serial = QStringLiteral("\\\\?\\usb#vid_f0d7&pid_0b01#DL0001") + kUsbGuid;
        const QString entry = QStringLiteral("\\\\?\\usb#vid_f0d7&pid_0b01#2-1") + kUsbGuid;
        QTest::newRow("intact") << "" << QByteArray() << 2 << 3 << serial;
        // A non-hex byte in idVendor removes the dongle from the USB list, yet all three volumes
        // are still found.
        QTest::newRow("odd idVendor") << "usb/idVendor" << QByteArray("f0\x7f" "7\n") << 1 << 3 << "";
        // An over-long idProduct is rejected like a malformed one.
        QTest::newRow("huge idProduct") << "usb/idProduct" << QByteArray(100000, '0') << 1 << 3 << "";
        QTest::newRow("idProduct folder") << "usb/idProduct" << QByteArray("folder") << 1 << 0 << "";
        QTest::newRow("idVendor fifo") << "usb/idVendor" << QByteArray("fifo") << 1 << 0 << "";
        QTest::newRow("idVendor fifo with a writer")
            << "usb/idVendor" << QByteArray("fifo:f0d7\n") << 1 << 0 << "";
        QTest::newRow("idProduct fifo with a writer")
            << "usb/idProduct" << QByteArray("fifo:0b01\n") << 1 << 0 << "";
        // An unusable serial does not drop the device; its path falls back to the bus name.
        QTest::newRow("odd serial") << "usb/serial" << QByteArray("DL\xff\n") << 2 << 3 << entry;
        QTest::newRow("empty serial") << "usb/serial" << QByteArray("\n") << 2 << 3 << entry;
        QTest::newRow("serial fifo") << "usb/serial" << QByteArray("fifo") << 2 << 3 << entry;
        QTest::newRow("serial fifo with a writer")
            << "usb/serial" << QByteArray("fifo:DL0001\n") << 2 << 3 << entry;
        // A NUL inside the vendor string gives no volumes at all, while the USB device stays
        // listed.
        QTest::newRow("odd vendor") << "scsi/vendor" << QByteArray("To\0ak\n", 6) << 2 << 0 << serial;
        QTest::newRow("huge model") << "scsi/model" << QByteArray(5000, 'D') << 2 << 0 << serial;
        QTest::newRow("rev fifo") << "scsi/rev" << QByteArray("fifo") << 2 << 0 << serial;
        QTest::newRow("rev fifo with a writer") << "scsi/rev" << QByteArray("fifo:1.00\n") << 2 << 0 << serial;
        // A dev value that is not in major:minor form drops the disk and its partitions.
        QTest::newRow("bad disk dev") << "disk/dev" << QByteArray("8-16\n") << 2 << 0 << serial;
        // An empty dev in one partition drops only that partition, leaving the whole disk and
        // sdb2.
        QTest::newRow("bad partition dev") << "disk/sdb1/dev" << QByteArray("\n") << 2 << 2 << serial;
        // A folder in place of sdb2's partition number drops only sdb2.
        QTest::newRow("partition number folder") << "disk/sdb2/partition" << QByteArray("folder") << 2 << 2 << serial;
    }
    void damagedFiles()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, usbDevices);
        QFETCH(int, volumes);
        QFETCH(QString, donglePath);
        QTemporaryDir dir;
        SysfsFixture fixture(dir.path());
        const QString usb = fixture.mpAddUsbDevice(QStringLiteral("2-1"), QStringLiteral("f0d7"),
                                                   QStringLiteral("0b01"), QStringLiteral("DL0001"));
        fixture.mpAddUsbDevice(QStringLiteral("1-3"), QStringLiteral("abcd"), QStringLiteral("1234"));
        const QString disk = fixture.mpAddUsbDisk(usb, QStringLiteral("sdb"), 8, 16,
                                                  QStringLiteral("Tovak   "),
                                                  QStringLiteral("Dravenloop      "), QStringLiteral("1.00"));
        fixture.mpAddPartition(disk, QStringLiteral("sdb1"), 8, 17, 1);
        fixture.mpAddPartition(disk, QStringLiteral("sdb2"), 8, 18, 2);
        // Expands the short prefixes into paths inside this tree: the USB device folder, the
        // disk's device folder, and the disk folder.
        QString path = file;
        path.replace(QLatin1String("usb/"), usb + QLatin1Char('/'));
        path.replace(QLatin1String("scsi/"), disk + QStringLiteral("/device/"));
        path.replace(QLatin1String("disk/"), disk + QLatin1Char('/'));
        FifoWriter writer;
        if (!path.isEmpty()) {
            // The fixture's file is removed first so that mkfifo, mkpath and the new write all
            // find the path free.
            QVERIFY(QFile::remove(path));
            if (content.startsWith("fifo"))
                QVERIFY(writer.mpMake(path, content.mid(5)));
            else if (content == "folder")
                QVERIFY(QDir().mkpath(path));
            else
                fixture.mpWriteFile(QDir(dir.path()).relativeFilePath(path), content);
        }
        LinuxDevicePlatform platform(dir.path());
        platform.mpBeginPass(); // one reading, as in a detection pass: a FIFO gives its bytes once
        const QStringList usbPaths = gpPaths(platform, DeviceInterfaceClass::UsbDevice);
        const int volumesFound = gpPaths(platform, DeviceInterfaceClass::Volume).size();
        platform.mpEndPass();
        QCOMPARE(usbPaths.size(), usbDevices);
        // The dongle is second, after 1-3, in the order seen in usbDeviceInterfaces.
        if (!donglePath.isEmpty())
            QCOMPARE(usbPaths.value(1), donglePath);
        QCOMPARE(volumesFound, volumes);
    }

    void brokenTrees()
    {
        QTemporaryDir dir;
        SysfsFixture fixture(dir.path());
        // A dangling disk link, a disk that is not a folder, and a mountinfo that is too big.
        fixture.mpLink(QStringLiteral("sys/devices/gone/block/sdq"), QStringLiteral("sys/block/sdq"));
        fixture.mpWriteFile(QStringLiteral("sys/block/sdr"), "8:0\n");
        fixture.mpWriteFile(QStringLiteral("sys/bus/usb/devices/3-1"), "not a folder\n");
        const QString usb = fixture.mpAddUsbDevice(QStringLiteral("2-1"), QStringLiteral("f0d7"),
                                                   QStringLiteral("0b01"), QStringLiteral("DL0001"));
        const QString disk = fixture.mpAddUsbDisk(usb, QStringLiteral("sdb"), 8, 16,
                                                  QStringLiteral("Tovak   "),
                                                  QStringLiteral("Dravenloop      "), QStringLiteral("1.00"));
        fixture.mpAddMount(8, 16, QStringLiteral("/media/dongle"));
        LinuxDevicePlatform platform(dir.path());
        // One volume: the dongle disk has no partitions here.
        QCOMPARE(gpPaths(platform, DeviceInterfaceClass::Volume).size(), 1);
        QCOMPARE(gpPaths(platform, DeviceInterfaceClass::UsbDevice).size(), 1);
        QCOMPARE(platform.mpGetLogicalDrives(), QStringList({QStringLiteral("/media/dongle/")}));

        // One valid mountinfo line for the whole dongle disk, padded with kMountInfoLimit extra
        // bytes so that the file exceeds the limit.
        QByteArray huge = "40 22 8:16 / /media/dongle rw - vfat /dev/sdb rw\n";
        huge += QByteArray(int(kMountInfoLimit), '#');
        fixture.mpWriteFile(QStringLiteral("proc/self/mountinfo"), huge);
        // The same platform object re-reads mountinfo on this call. A file over the limit is
        // dropped as a whole, so even the valid line gives neither a drive nor path names.
        QCOMPARE(platform.mpGetLogicalDrives(), QStringList());
        QCOMPARE(gpPathNames(platform, kDongleVolume + QStringLiteral("0") + kVolumeGuids), QStringList());
    }
};

// A QCoreApplication-based main, enough for these tests, which need no event loop beyond QtTest's
// own.
QTEST_GUILESS_MAIN(TestLinuxDevicePlatform)
#include "tst_linuxdeviceplatform.moc"
