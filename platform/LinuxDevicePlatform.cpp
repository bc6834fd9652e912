/*
 * Maps the Windows-style device lookups onto sysfs and mountinfo, read below a root folder.
 * mpBeginPass and mpEndPass are not overridden, so every lookup rescans the system anew. A volume
 * name carries the device's major:minor numbers between a fixed prefix and suffix.
 * mpGetVolumePathNamesForVolumeName parses these numbers back out. Logical drives and storage
 * strings join mount entries to USB block devices by the same numbers.
 */
#include "LinuxDevicePlatform.h"

#include "LinuxSysfs.h"
#include "SystemRoot.h"

namespace {
// The device numbers sit between this prefix and suffix, so the name can be parsed back. For
// example, major 8, minor 17 gives prefix + "8:17" + suffix.
const QString kVolumeNamePrefix = QStringLiteral("\\\\?\\Volume{dravenloop-");
const QString kVolumeNameSuffix = QStringLiteral("}\\");

// Linear search for the first match. It returns nullptr when the numbers are not those of a USB
// block device.
const UsbBlockDevice *gpFindDevice(const QVector<UsbBlockDevice> &acDevices, quint32 aMajor,
                                   quint32 aMinor)
{
    for (const UsbBlockDevice &device : acDevices) {
        if (device.mMajor == aMajor && device.mMinor == aMinor)
            return &device;
    }
    return nullptr;
}
} // namespace

LinuxDevicePlatform::LinuxDevicePlatform(const QString &acRoot) : mRoot(acRoot)
{
}

QString LinuxDevicePlatform::mpRoot() const
{
    // An empty root re-reads gpSystemRoot() on each call, so a change to it applies from the next
    // lookup on.
    return mRoot.isEmpty() ? gpSystemRoot() : mRoot;
}

int LinuxDevicePlatform::mpGetWindowsVersion()
{
    // A fixed Windows 7 value, so the detection always takes the interface path.
    return kWindowsVersionWindows7;
}

bool LinuxDevicePlatform::mpGetPresentInterfaces(DeviceInterfaceClass aClass,
                                                 QVector<DeviceInterface> &aInterfaces)
{
    // Cleared first, so the output holds only this scan.
    aInterfaces.clear();
    QStringList paths;
    if (aClass == DeviceInterfaceClass::UsbDevice) {
        paths = gpScanUsbDeviceInterfacePaths(mpRoot());
    } else {
        for (const UsbBlockDevice &device : gpScanUsbBlockDevices(mpRoot()))
            paths.append(device.mInterfacePath);
    }
    for (const QString &path : qAsConst(paths))
        aInterfaces.append(DeviceInterface{true, path});
    // Always succeeds: a scan that finds nothing gives an empty list, not a failure.
    return true;
}

bool LinuxDevicePlatform::mpGetVolumeNameForVolumeMountPoint(const QString &acMountPoint,
                                                             QString &aVolumeName)
{
    // The mount point must be an interface path plus one trailing backslash, which is stripped
    // before comparing. For example, "P\" is compared as "P".
    if (!acMountPoint.endsWith(QLatin1Char('\\')))
        return false;
    const QString interfacePath = acMountPoint.left(acMountPoint.size() - 1);
    for (const UsbBlockDevice &device : gpScanUsbBlockDevices(mpRoot())) {
        if (device.mInterfacePath == interfacePath) {
            aVolumeName = kVolumeNamePrefix + QString::number(device.mMajor) + QLatin1Char(':')
                + QString::number(device.mMinor) + kVolumeNameSuffix;
            return true;
        }
    }
    return false;
}

bool LinuxDevicePlatform::mpGetVolumePathNamesForVolumeName(const QString &acVolumeName,
                                                            QStringList &aPathNames)
{
    if (!acVolumeName.startsWith(kVolumeNamePrefix) || !acVolumeName.endsWith(kVolumeNameSuffix))
        return false;
    // Takes the text between prefix and suffix, for example "8:17".
    const QString majorMinor = acVolumeName.mid(
        kVolumeNamePrefix.size(),
        acVolumeName.size() - kVolumeNamePrefix.size() - kVolumeNameSuffix.size());
    quint32 major = 0;
    quint32 minor = 0;
    // An unparsable middle fails and leaves aPathNames untouched.
    if (!gpParseMajorMinor(majorMinor.toLatin1(), major, minor))
        return false;
    // Cleared only once the name is valid, so a known but unmounted volume gives true with an
    // empty list.
    aPathNames.clear();
    for (const MountEntry &mount : gpReadMountEntries(mpRoot())) {
        if (mount.mMajor == major && mount.mMinor == minor)
            aPathNames.append(gpMountPointPathName(mount.mMountPoint));
    }
    return true;
}

QStringList LinuxDevicePlatform::mpGetLogicalDrives()
{
    QStringList drives;
    const QVector<UsbBlockDevice> devices = gpScanUsbBlockDevices(mpRoot());
    for (const MountEntry &mount : gpReadMountEntries(mpRoot())) {
        const QString drive = gpMountPointPathName(mount.mMountPoint);
        // Only mounts of USB block devices count. A mount point repeated in mountinfo is listed
        // once, at its first place.
        if (gpFindDevice(devices, mount.mMajor, mount.mMinor) && !drives.contains(drive))
            drives.append(drive);
    }
    return drives;
}

bool LinuxDevicePlatform::mpQueryStorageStrings(const QString &acDrive, QByteArray &aVendor,
                                                QByteArray &aProduct)
{
    const QVector<UsbBlockDevice> devices = gpScanUsbBlockDevices(mpRoot());
    for (const MountEntry &mount : gpReadMountEntries(mpRoot())) {
        const UsbBlockDevice *device = gpFindDevice(devices, mount.mMajor, mount.mMinor);
        // The first mountinfo entry on a USB device whose mount point matches wins. Vendor and
        // model are handed over as sysfs gave them.
        if (device && gpMountPointPathName(mount.mMountPoint) == acDrive) {
            aVendor = device->mVendor;
            aProduct = device->mModel;
            return true;
        }
    }
    return false;
}
