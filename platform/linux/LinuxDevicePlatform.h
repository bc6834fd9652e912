#pragma once

#include "LinuxBackend.h"

#include "DevicePlatform.h"
#include "LinuxSysfs.h"
#include "SystemChangeWatch.h"

#include <QMutex>

// The device lookups on Linux, read from sysfs and mountinfo below a root folder:
// - USB device interfaces: the entries of sys/bus/usb/devices with idVendor and idProduct;
// - volume interfaces: every disk of sys/block on a USB device and each of its partitions,
//   named by the disk's vendor, model and revision and the USB device's serial number;
//   a partition's path carries its number where the disk's carries 0;
// - a volume's name: "\\?\Volume{dravenloop-<major>:<minor>}\"; its path names: its mount
//   points as they stand (not placed under the root), each with a '/', those that mount the
//   volume's own root first (a bind mount of a sub-folder comes after them), each group in
//   mountinfo order;
// - logical drives: the mount points of those volumes, with the disk's vendor and model;
// - the Windows version: one at which the interface lookup is used.
//
// The lookups answer from one reading of the system, kept while nothing changed: within a
// pass every lookup uses the reading the pass began with; outside a pass every lookup first
// looks whether the system moved. A reading is made again when the kernel's device event
// counter or the mount table moved, until one begins kSettleMs after the counter last moved
// (a removal's event comes before its folders go), and at least every kFullRescanMs. Below a
// root without the counter (or whose counter was deleted) every look reads the system again;
// a counter replaced by another file counts as a move. Any thread may call it.
class LinuxDevicePlatform : public DevicePlatform
{
public:
    static constexpr qint64 kSettleMs = 100;
    static constexpr qint64 kFullRescanMs = 10000;

    // Reads the system below acRoot ("/" for the machine's own), for as long as it lives.
    explicit LinuxDevicePlatform(const QString &acRoot);

    void mpBeginPass() override;
    void mpEndPass() override;
    int mpGetWindowsVersion() override;
    bool mpGetPresentInterfaces(DeviceInterfaceClass aClass,
                                QVector<DeviceInterface> &aInterfaces) override;
    bool mpGetVolumeNameForVolumeMountPoint(const QString &acMountPoint,
                                            QString &aVolumeName) override;
    bool mpGetVolumePathNamesForVolumeName(const QString &acVolumeName,
                                           QStringList &aPathNames) override;
    QStringList mpGetLogicalDrives() override;
    bool mpQueryStorageStrings(const QString &acDrive, QByteArray &aVendor,
                               QByteArray &aProduct) override;

    // How many times the system was read (for tests and benchmarks).
    int mpReadingCount();

private:
    // The reading to answer from; the caller holds mMutex.
    const SystemReading &mpReading();
    void mpRefresh();

    const QString mRoot;
    QMutex mMutex;
    int mPassDepth = 0;
    SystemChangeWatch mWatch;
    bool mHaveReading = false;
    bool mTrusted = false;
    qint64 mReadAtMs = 0;
    int mReadings = 0;
    SystemReading mReading;
};
