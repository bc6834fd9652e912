#include "LinuxSysfs.h"

#include "BoundedFile.h"
#include "FileDescriptor.h"
#include "SysfsAttribute.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const QString kUsbInterfaceForm = QStringLiteral(
    "\\\\?\\usb#vid_%1&pid_%2#%3#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
const QString kVolumeInterfaceForm = QStringLiteral(
    "\\\\?\\storage#volume#_??_usbstor#disk&ven_%1&prod_%2&rev_%3#%4&%5"
    "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}#{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}");
const QByteArray kUsbDevicesFolder = QByteArrayLiteral("bus/usb/devices");
const QByteArray kBlockFolder = QByteArrayLiteral("block");

struct FolderEntry
{
    QByteArray mName;
    unsigned char mType = DT_UNKNOWN;
};

// The entries of a folder below aFolderFd (without "." and ".."), sorted by name.
QVector<FolderEntry> gpListFolder(int aFolderFd, const QByteArray &acPath)
{
    QVector<FolderEntry> entries;
    const FileDescriptor fd(::openat(aFolderFd, acPath.constData(),
                                 O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.mpGet() < 0)
        return entries;
    alignas(dirent64) char buffer[16384];
    for (;;) {
        const ssize_t count = ::getdents64(fd.mpGet(), buffer, sizeof buffer);
        if (count <= 0)
            break;
        for (ssize_t offset = 0; offset < count;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + offset);
            offset += entry->d_reclen;
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                entries.append(FolderEntry{name, entry->d_type});
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.mName < b.mName; });
    return entries;
}

bool gpIsFolder(int aFolderFd, const QByteArray &acPath, unsigned char aType)
{
    if (aType != DT_UNKNOWN)
        return aType == DT_DIR;
    struct stat info;
    return ::fstatat(aFolderFd, acPath.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISDIR(info.st_mode);
}

// acFolder joined with a relative path and made plain ("." and ".." taken out); empty when it
// leaves the top. Both are relative to the sys folder.
QByteArray gpJoin(const QByteArray &acFolder, const QByteArray &acRelative)
{
    QList<QByteArray> parts = acFolder.split('/');
    for (const QByteArray &part : acRelative.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part != "..")
            parts.append(part);
        else if (parts.isEmpty())
            return QByteArray();
        else
            parts.removeLast();
    }
    return parts.join('/');
}

// Where the entry acName of acFolder (relative to the sys folder) leads: the folder its
// relative link names, or the entry itself when it is no link. Empty for a link out of sys.
QByteArray gpResolveEntry(int aSysFd, const QByteArray &acFolder, const QByteArray &acName)
{
    const QByteArray path = acFolder + '/' + acName;
    char target[4096];
    const ssize_t length = ::readlinkat(aSysFd, path.constData(), target, sizeof target);
    if (length < 0)
        return errno == EINVAL ? path : QByteArray();
    if (length == ssize_t(sizeof target) || target[0] == '/')
        return QByteArray();
    return gpJoin(acFolder, QByteArray(target, int(length)));
}

// Trimmed, blanks made '_': the form Windows gives the strings in a device path.
QString gpPathComponent(const QString &acText)
{
    return acText.trimmed().replace(QLatin1Char(' '), QLatin1Char('_'));
}

bool gpReadDev(int aSysFd, const QByteArray &acFolder, UsbBlockDevice &aDevice)
{
    QString dev;
    return gpReadSysfsAttribute(aSysFd, acFolder + "/dev", dev)
        && gpParseMajorMinor(dev.toLatin1(), aDevice.mMajor, aDevice.mMinor);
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
        return kVolumeInterfaceForm
            .arg(gpPathComponent(mVendor), gpPathComponent(mModel), gpPathComponent(mRev),
                 mSerial, acInstance)
            .toLower();
    }
};

// The USB devices of one reading: their interface paths, and each device folder (relative
// to sys) with the serial its volumes are named by.
struct UsbDevices
{
    QStringList mInterfacePaths;
    QHash<QByteArray, QString> mSerialByFolder;

    // The serial of the nearest USB device above acFolder; false when there is none.
    bool mpFindAncestor(QByteArray acFolder, QString &aSerial) const
    {
        for (int slash = acFolder.lastIndexOf('/'); slash > 0; slash = acFolder.lastIndexOf('/')) {
            acFolder.truncate(slash);
            const auto found = mSerialByFolder.constFind(acFolder);
            if (found != mSerialByFolder.constEnd()) {
                aSerial = found.value();
                return true;
            }
        }
        return false;
    }
};

UsbDevices gpScanUsbDevices(int aSysFd)
{
    UsbDevices devices;
    for (const FolderEntry &entry : gpListFolder(aSysFd, kUsbDevicesFolder)) {
        const QByteArray folder = kUsbDevicesFolder + '/' + entry.mName;
        QString vendorId;
        QString productId;
        bool vendorFile = false;
        bool productFile = false;
        // Both are read, whatever the first gives: each tells whether its file is there.
        const bool vendorRead =
            gpReadSysfsAttribute(aSysFd, folder + "/idVendor", vendorId, &vendorFile);
        const bool productRead =
            gpReadSysfsAttribute(aSysFd, folder + "/idProduct", productId, &productFile);
        const bool readable = vendorRead && productRead;
        // A folder with both identifier files is a USB device, even when they cannot be read.
        if (!vendorFile || !productFile)
            continue;
        // A device that reports no serial number is named by its entry.
        QString serial;
        if (!gpReadSysfsAttribute(aSysFd, folder + "/serial", serial) || serial.isEmpty())
            serial = QString::fromLatin1(entry.mName);
        if (readable)
            devices.mInterfacePaths.append(kUsbInterfaceForm.arg(vendorId, productId, serial));
        const QByteArray resolved = gpResolveEntry(aSysFd, kUsbDevicesFolder, entry.mName);
        if (!resolved.isEmpty())
            devices.mSerialByFolder.insert(resolved, serial);
    }
    return devices;
}

// The disk at acFolder (relative to sys); false when its attributes cannot be read.
bool gpDescribeDisk(int aSysFd, const QByteArray &acFolder, UsbBlockDevice &aDisk,
                    DiskIdentity &aIdentity)
{
    if (!gpReadDev(aSysFd, acFolder, aDisk)
        || !gpReadSysfsAttribute(aSysFd, acFolder + "/device/vendor", aIdentity.mVendor)
        || !gpReadSysfsAttribute(aSysFd, acFolder + "/device/model", aIdentity.mModel)
        || !gpReadSysfsAttribute(aSysFd, acFolder + "/device/rev", aIdentity.mRev))
        return false;
    aDisk.mVendor = aIdentity.mVendor.toLatin1();
    aDisk.mModel = aIdentity.mModel.toLatin1();
    aDisk.mInterfacePath = aIdentity.mpInterfacePath(QStringLiteral("0"));
    return true;
}

void gpAppendPartitions(int aSysFd, const QByteArray &acDiskFolder, const UsbBlockDevice &acDisk,
                        const DiskIdentity &acIdentity, QVector<UsbBlockDevice> &aDevices)
{
    for (const FolderEntry &entry : gpListFolder(aSysFd, acDiskFolder)) {
        const QByteArray folder = acDiskFolder + '/' + entry.mName;
        if (!gpIsFolder(aSysFd, folder, entry.mType))
            continue;
        UsbBlockDevice partition = acDisk;
        QString number;
        if (!gpReadDev(aSysFd, folder, partition)
            || !gpReadSysfsAttribute(aSysFd, folder + "/partition", number))
            continue;
        partition.mInterfacePath = acIdentity.mpInterfacePath(number);
        aDevices.append(partition);
    }
}

QVector<UsbBlockDevice> gpScanUsbBlockDevices(int aSysFd, const UsbDevices &acUsb)
{
    QVector<UsbBlockDevice> devices;
    for (const FolderEntry &entry : gpListFolder(aSysFd, kBlockFolder)) {
        const QByteArray diskFolder = gpResolveEntry(aSysFd, kBlockFolder, entry.mName);
        UsbBlockDevice disk;
        DiskIdentity identity;
        if (diskFolder.isEmpty() || !acUsb.mpFindAncestor(diskFolder, identity.mSerial)
            || !gpDescribeDisk(aSysFd, diskFolder, disk, identity))
            continue;
        devices.append(disk);
        gpAppendPartitions(aSysFd, diskFolder, disk, identity, devices);
    }
    return devices;
}

QVector<MountEntry> gpReadMountEntries(const QString &acRoot)
{
    QByteArray text;
    if (!gpReadBoundedFile(QDir(acRoot).filePath(QStringLiteral("proc/self/mountinfo")),
                           kMountInfoLimit, text))
        return {};
    return gpParseMountInfo(text);
}
} // namespace

SystemReading gpReadSystem(const QString &acRoot)
{
    SystemReading reading;
    const QByteArray sys = QFile::encodeName(QDir(acRoot).filePath(QStringLiteral("sys")));
    const FileDescriptor sysFd(::open(sys.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sysFd.mpGet() >= 0) {
        const UsbDevices usb = gpScanUsbDevices(sysFd.mpGet());
        reading.mUsbInterfacePaths = usb.mInterfacePaths;
        reading.mBlockDevices = gpScanUsbBlockDevices(sysFd.mpGet(), usb);
    }
    reading.mMounts = gpReadMountEntries(acRoot);
    return reading;
}

QString gpMountPointPathName(const QString &acMountPoint)
{
    return acMountPoint.endsWith(QLatin1Char('/')) ? acMountPoint
                                                   : acMountPoint + QLatin1Char('/');
}
