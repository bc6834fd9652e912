#pragma once

#include "MountInfo.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// A block device whose disk sits on a USB device: the disk itself or one of its partitions.
struct UsbBlockDevice
{
    QString mInterfacePath; // volume interface path in the Windows form, lower case
    quint32 mMajor = 0;
    quint32 mMinor = 0;
    QByteArray mVendor; // the disk's device/vendor as the device reports it, blank-padded
    QByteArray mModel;  // the disk's device/model, likewise
};

// The USB device interface paths of the USB devices under acRoot/sys/bus/usb/devices, in the
// order of their entry names:
//   \\?\usb#vid_<idVendor>&pid_<idProduct>#<serial or entry name>#{a5dcbf10-...}
QStringList gpScanUsbDeviceInterfacePaths(const QString &acRoot);

// The disks under acRoot/sys/block whose device path passes through a USB device, each
// followed by its partitions, in the order of their names. A disk whose attributes cannot be
// read is left out with its partitions; so is a partition without a readable dev or partition.
QVector<UsbBlockDevice> gpScanUsbBlockDevices(const QString &acRoot);

// The mounts of acRoot/proc/self/mountinfo in its order; none when it cannot be read.
QVector<MountEntry> gpReadMountEntries(const QString &acRoot);

// A mount point as a path name: with a '/' at its end.
QString gpMountPointPathName(const QString &acMountPoint);
