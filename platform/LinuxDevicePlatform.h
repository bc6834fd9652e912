#pragma once

#include "DevicePlatform.h"

// The device lookups on Linux, read from sysfs and mountinfo below a root folder:
// - USB device interfaces: the entries of sys/bus/usb/devices with idVendor and idProduct;
// - volume interfaces: every disk of sys/block on a USB device and each of its partitions,
//   named by the disk's vendor, model and revision and the USB device's serial number;
//   a partition's path carries its number where the disk's carries 0;
// - a volume's name: "\\?\Volume{dravenloop-<major>:<minor>}\"; its path names: its mount
//   points in mountinfo order, as they stand (not placed under the root), each with a '/';
// - logical drives: the mount points of those volumes, with the disk's vendor and model;
// - the Windows version: one at which the interface lookup is used.
class LinuxDevicePlatform : public DevicePlatform
{
public:
    // An empty root means gpSystemRoot(), read on every call.
    explicit LinuxDevicePlatform(const QString &acRoot = QString());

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

private:
    QString mpRoot() const;

    const QString mRoot;
};
