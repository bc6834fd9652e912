#pragma once

#include "LinuxBackend.h"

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

// One reading of the devices and mounts below a root folder.
struct SystemReading
{
    // The USB device interface paths of the entries of sys/bus/usb/devices that have an
    // idVendor and an idProduct, in the order of their entry names:
    //   \\?\usb#vid_<idVendor>&pid_<idProduct>#<serial or entry name>#{a5dcbf10-...}
    QStringList mUsbInterfacePaths;
    // The disks of sys/block whose device folder lies below one of those USB devices, each
    // followed by its partitions, in the order of their names. A disk whose attributes cannot
    // be read is left out with its partitions; so is a partition without a readable dev or
    // partition.
    QVector<UsbBlockDevice> mBlockDevices;
    // The mounts of proc/self/mountinfo in its order; none when it cannot be read.
    QVector<MountEntry> mMounts;
};

// Reads the system below acRoot. Folders are opened relative to the sys folder, entry types
// come from the directory entries, links are resolved by reading them (never component by
// component), and each attribute takes one read.
SystemReading gpReadSystem(const QString &acRoot);

// A mount point as a path name: with a '/' at its end.
QString gpMountPointPathName(const QString &acMountPoint);
