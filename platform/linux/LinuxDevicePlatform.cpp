/*
 * Answers Windows-style device queries on Linux from one cached SystemReading of sysfs and
 * mountinfo below mRoot. Every public lookup except the version takes mMutex and then calls
 * mpReading, which refreshes outside a pass or when no reading exists yet. mpRefresh reads the
 * system again only when the change watch moved, the last reading is untrusted, or kFullRescanMs
 * passed. Volume names carry a block device's major:minor numbers; mounts are matched back to
 * block devices by those numbers.
 */
#include "LinuxDevicePlatform.h"

#include "ClockPlatform.h"

#include <QMutexLocker>

namespace {
const QString kVolumeNamePrefix = QStringLiteral("\\\\?\\Volume{dravenloop-");
const QString kVolumeNameSuffix = QStringLiteral("}\\");
const QString kFileSystemRoot = QStringLiteral("/");

// Linear search by device number; nullptr when the mount's device is not among the reading's block
// devices.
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

void LinuxDevicePlatform::mpBeginPass()
{
    QMutexLocker locker(&mMutex);
    // Only the outermost begin refreshes; nested passes reuse the reading the first one made.
    if (mPassDepth++ == 0)
        mpRefresh();
}

void LinuxDevicePlatform::mpEndPass()
{
    QMutexLocker locker(&mMutex);
    // The guard keeps an unmatched end from driving the depth below zero.
    if (mPassDepth > 0)
        --mPassDepth;
}

int LinuxDevicePlatform::mpReadingCount()
{
    QMutexLocker locker(&mMutex);
    return mReadings;
}

const SystemReading &LinuxDevicePlatform::mpReading()
{
    // Outside a pass every lookup goes through mpRefresh, which may still return early.
    if (mPassDepth == 0 || !mHaveReading)
        mpRefresh();
    return mReading;
}

// Reads the system again unless the last reading is trusted and nothing moved since.
void LinuxDevicePlatform::mpRefresh()
{
    const qint64 now = ClockPlatform::mpGet()->mpGetMonotonicMs();
    // The first refresh starts watching mRoot from this moment.
    if (!mHaveReading)
        mWatch.mpWatch(mRoot, now);
    const bool moved = mWatch.mpLook(now);
    // Example: read at 5000 ms, trusted, nothing moved; a look at 14000 ms returns here, one at
    // 15000 ms reads again.
    if (mHaveReading && mTrusted && !moved && now - mReadAtMs < kFullRescanMs)
        return;
    mReading = gpReadSystem(mRoot);
    mHaveReading = true;
    mReadAtMs = now;
    // Example: counter moved at 1000 ms, read at 1050 ms gives an untrusted reading, so the next
    // look reads again.
    mTrusted = mWatch.mpHasCounter() && now - mWatch.mpCounterMovedAtMs() >= kSettleMs;
    ++mReadings;
}

int LinuxDevicePlatform::mpGetWindowsVersion()
{
    return kWindowsVersionWindows7;
}

bool LinuxDevicePlatform::mpGetPresentInterfaces(DeviceInterfaceClass aClass,
                                                 QVector<DeviceInterface> &aInterfaces)
{
    QMutexLocker locker(&mMutex);
    const SystemReading &reading = mpReading();
    aInterfaces.clear();
    // Any other class lists the block devices' interface paths; every entry is reported present.
    if (aClass == DeviceInterfaceClass::UsbDevice) {
        for (const QString &path : reading.mUsbInterfacePaths)
            aInterfaces.append(DeviceInterface{true, path});
    } else {
        for (const UsbBlockDevice &device : reading.mBlockDevices)
            aInterfaces.append(DeviceInterface{true, device.mInterfacePath});
    }
    return true;
}

bool LinuxDevicePlatform::mpGetVolumeNameForVolumeMountPoint(const QString &acMountPoint,
                                                             QString &aVolumeName)
{
    // The mount point is an interface path plus a trailing backslash, which is stripped before
    // matching.
    if (!acMountPoint.endsWith(QLatin1Char('\\')))
        return false;
    const QString interfacePath = acMountPoint.left(acMountPoint.size() - 1);
    QMutexLocker locker(&mMutex);
    for (const UsbBlockDevice &device : mpReading().mBlockDevices) {
        if (device.mInterfacePath == interfacePath) {
            // Example: major 8, minor 1 gives the prefix, "8:1", then the suffix.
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
    // The text between prefix and suffix must parse as major:minor, else false.
    const QString majorMinor = acVolumeName.mid(
        kVolumeNamePrefix.size(),
        acVolumeName.size() - kVolumeNamePrefix.size() - kVolumeNameSuffix.size());
    quint32 major = 0;
    quint32 minor = 0;
    if (!gpParseMajorMinor(majorMinor.toLatin1(), major, minor))
        return false;
    QMutexLocker locker(&mMutex);
    QStringList subFolders;
    aPathNames.clear();
    for (const MountEntry &mount : mpReading().mMounts) {
        if (mount.mMajor != major || mount.mMinor != minor)
            continue;
        // A bind mount of a folder inside the volume does not show the volume's root.
        (mount.mRoot == kFileSystemRoot ? aPathNames : subFolders)
            .append(gpMountPointPathName(mount.mMountPoint));
    }
    // Mounts of the volume's own root come first, sub-folder bind mounts after, each group in
    // mountinfo order.
    aPathNames += subFolders;
    return true;
}

QStringList LinuxDevicePlatform::mpGetLogicalDrives()
{
    QMutexLocker locker(&mMutex);
    const SystemReading &reading = mpReading();
    QStringList drives;
    for (const MountEntry &mount : reading.mMounts) {
        const QString drive = gpMountPointPathName(mount.mMountPoint);
        // Only mounts of known block devices count; a path mounted twice appears once.
        if (gpFindDevice(reading.mBlockDevices, mount.mMajor, mount.mMinor)
            && !drives.contains(drive))
            drives.append(drive);
    }
    return drives;
}

bool LinuxDevicePlatform::mpQueryStorageStrings(const QString &acDrive, QByteArray &aVendor,
                                                QByteArray &aProduct)
{
    QMutexLocker locker(&mMutex);
    const SystemReading &reading = mpReading();
    for (const MountEntry &mount : reading.mMounts) {
        const UsbBlockDevice *device = gpFindDevice(reading.mBlockDevices, mount.mMajor, mount.mMinor);
        // The first mount in mountinfo order whose path name equals acDrive gives the strings.
        if (device && gpMountPointPathName(mount.mMountPoint) == acDrive) {
            aVendor = device->mVendor;
            aProduct = device->mModel;
            return true;
        }
    }
    return false;
}
