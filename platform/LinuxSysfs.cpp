/*
 * Reads a sysfs and procfs tree below a given root and turns what it finds into Windows-form
 * device and volume interface paths. Each disk under sys/block is resolved to its real folder and
 * walked upwards to the nearest USB device folder. Its vendor, model and revision come from the
 * disk's device folder and its serial from that USB device. Attribute reads share one ok flag, so
 * a single failed read rejects the whole description.
 */
#include "LinuxSysfs.h"

#include "SystemRoot.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Filled in with QString::arg; the braced parts are fixed text.
const QString kUsbInterfaceForm = QStringLiteral(
    "\\\\?\\usb#vid_%1&pid_%2#%3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const QString kVolumeInterfaceForm = QStringLiteral(
    "\\\\?\\storage#volume#_??_usbstor#disk&ven_%1&prod_%2&rev_%3#%4&%5"
    "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");

// aOk is both input and output: once it is false, later reads are skipped by the short-circuit and
// return empty text, so a chain of reads fails as a whole.
QString gpAttribute(const QString &acFolder, const QString &acName, bool &aOk)
{
    QString text;
    aOk = aOk && gpReadSysfsAttribute(acFolder + QLatin1Char('/') + acName, text);
    return text;
}

// The serial number of a USB device, or its entry name when it reports none.
QString gpUsbSerial(const QString &acDeviceFolder)
{
    bool ok = true;
    const QString serial = gpAttribute(acDeviceFolder, QStringLiteral("serial"), ok);
    // An empty serial also falls back: a folder ".../1-1.2" without a usable serial gives "1-1.2".
    return ok && !serial.isEmpty() ? serial : QFileInfo(acDeviceFolder).fileName();
}

bool gpIsUsbDeviceFolder(const QString &acFolder)
{
    // Folders lacking either identifier file are not treated as USB devices.
    return QFileInfo(acFolder + QStringLiteral("/idVendor")).isFile()
        && QFileInfo(acFolder + QStringLiteral("/idProduct")).isFile();
}

// The nearest folder above acDevicePath, inside acSysFolder, that is a USB device.
QString gpUsbAncestor(const QString &acSysFolder, const QString &acDevicePath)
{
    const QString prefix = acSysFolder + QLatin1Char('/');
    // Starts at the device folder itself and cuts one component at a time. It stops as soon as the
    // path leaves sys, so an empty or outside path finds nothing.
    for (QString path = acDevicePath; path.startsWith(prefix);
         path = path.left(path.lastIndexOf(QLatin1Char('/')))) {
        if (gpIsUsbDeviceFolder(path))
            return path;
    }
    return QString();
}

// Trimmed, blanks made '_': the form Windows gives the strings in a device path.
QString gpPathComponent(const QString &acText)
{
    // For example, " Disk Model " gives "Disk_Model".
    return acText.trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
}

bool gpReadDev(const QString &acFolder, UsbBlockDevice &aDevice)
{
    QByteArray dev;
    // At most 64 bytes are read, then parsed into major and minor numbers.
    return gpReadBoundedFile(acFolder + QStringLiteral("/dev"), 64, dev)
        && gpParseMajorMinor(dev, aDevice.mMajor, aDevice.mMinor);
}

// What names a disk in its volume interface paths.
struct DiskIdentity
{
    QString mVendor;
    QString mModel;
    QString mRev;
    QString mSerial;

    // The path of the disk's volume (instance "0") or of one of its partitions (its number).
    QString mpInterfacePath(const QString &acInstance) const
    {
        // The serial is inserted as read, without trimming; only the three strings from the disk
        // pass through gpPathComponent. Then the whole path is lower-cased.
        return kVolumeInterfaceForm
            .arg(gpPathComponent(mVendor), gpPathComponent(mModel), gpPathComponent(mRev),
                 mSerial, acInstance)
            .toLower();
    }
};

// The disk at acDiskFolder (resolved) on the USB device at acUsbFolder; false when unreadable.
bool gpDescribeDisk(const QString &acDiskFolder, const QString &acUsbFolder,
                    UsbBlockDevice &aDisk, DiskIdentity &aIdentity)
{
    // The three reads below are skipped once this one fails.
    bool ok = gpReadDev(acDiskFolder, aDisk);
    const QString scsi = acDiskFolder + QStringLiteral("/device");
    aIdentity.mVendor = gpAttribute(scsi, QStringLiteral("vendor"), ok);
    aIdentity.mModel = gpAttribute(scsi, QStringLiteral("model"), ok);
    aIdentity.mRev = gpAttribute(scsi, QStringLiteral("rev"), ok);
    if (!ok)
        return false;
    // Read only after success; it cannot fail, since it falls back to the entry name.
    aIdentity.mSerial = gpUsbSerial(acUsbFolder);
    // The raw, possibly blank-padded text is kept here, while the interface path uses the trimmed
    // form.
    aDisk.mVendor = aIdentity.mVendor.toLatin1();
    aDisk.mModel = aIdentity.mModel.toLatin1();
    aDisk.mInterfacePath = aIdentity.mpInterfacePath(QStringLiteral("0"));
    return true;
}

void gpAppendPartitions(const QString &acDiskFolder, const UsbBlockDevice &acDisk,
                        const DiskIdentity &acIdentity, QVector<UsbBlockDevice> &aDevices)
{
    const QDir disk(acDiskFolder);
    const QStringList children =
        disk.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name);
    for (const QString &child : children) {
        const QString folder = disk.filePath(child);
        if (!QFileInfo::exists(folder + QStringLiteral("/dev")))
            continue;
        // A copy of the disk, so vendor and model carry over while dev and the path are replaced.
        UsbBlockDevice partition = acDisk;
        bool ok = gpReadDev(folder, partition);
        const QString number = gpAttribute(folder, QStringLiteral("partition"), ok);
        if (!ok)
            continue;
        partition.mInterfacePath = acIdentity.mpInterfacePath(number);
        aDevices.append(partition);
    }
}
} // namespace

QStringList gpScanUsbDeviceInterfacePaths(const QString &acRoot)
{
    QStringList paths;
    const QDir devices(QDir(acRoot).filePath(QStringLiteral("sys/bus/usb/devices")));
    // Sorted by name, which fixes the order of the result.
    const QStringList entries = devices.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &entry : entries) {
        const QString folder = devices.filePath(entry);
        bool ok = true;
        const QString vendorId = gpAttribute(folder, QStringLiteral("idVendor"), ok);
        const QString productId = gpAttribute(folder, QStringLiteral("idProduct"), ok);
        // An entry missing either identifier is left out.
        if (ok)
            paths.append(kUsbInterfaceForm.arg(vendorId, productId, gpUsbSerial(folder)));
    }
    return paths;
}

QVector<UsbBlockDevice> gpScanUsbBlockDevices(const QString &acRoot)
{
    QVector<UsbBlockDevice> devices;
    // Canonical, so the prefix test in gpUsbAncestor matches the resolved disk paths; it is empty
    // when acRoot/sys does not exist, and then nothing is scanned.
    const QString sysFolder = QFileInfo(QDir(acRoot).filePath(QStringLiteral("sys")))
                                  .canonicalFilePath();
    const QDir block(QDir(acRoot).filePath(QStringLiteral("sys/block")));
    if (sysFolder.isEmpty())
        return devices;
    const QStringList disks = block.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : disks) {
        // Resolves the sys/block entry to its real folder, whose path carries the USB device above
        // it.
        const QString diskFolder = QFileInfo(block.filePath(name)).canonicalFilePath();
        const QString usbFolder = gpUsbAncestor(sysFolder, diskFolder);
        UsbBlockDevice disk;
        DiskIdentity identity;
        if (usbFolder.isEmpty() || !gpDescribeDisk(diskFolder, usbFolder, disk, identity))
            continue;
        devices.append(disk);
        // Each disk is directly followed by its partitions.
        gpAppendPartitions(diskFolder, disk, identity, devices);
    }
    return devices;
}

QVector<MountEntry> gpReadMountEntries(const QString &acRoot)
{
    QByteArray text;
    // A missing file or one larger than kMountInfoLimit gives no entries.
    if (!gpReadBoundedFile(QDir(acRoot).filePath(QStringLiteral("proc/self/mountinfo")),
                           kMountInfoLimit, text))
        return {};
    return gpParseMountInfo(text);
}

QString gpMountPointPathName(const QString &acMountPoint)
{
    // "/media/usb" gives "/media/usb/", and "/" stays "/".
    return acMountPoint.endsWith(QLatin1Char('/')) ? acMountPoint
                                                   : acMountPoint + QLatin1Char('/');
}
