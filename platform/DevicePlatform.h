#pragma once

#include "PlatformSeam.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Windows version values as Qt numbers them (QSysInfo::WinVersion); the dongle detection
// looks for volumes through their interfaces from Windows 7 on.
constexpr int kWindowsVersionUnknown = 0x0000;
constexpr int kWindowsVersionXp = 0x0030;
constexpr int kWindowsVersionWindows7 = 0x0090;

enum class DeviceInterfaceClass {
    UsbDevice, // {a5dcbf10-6530-11d2-901f-00c04fb951ed}
    Volume     // {53f5630d-b6bf-11d0-94f2-00a0c91efb8b}
};

// One present device interface; its device path only when its detail could be read.
struct DeviceInterface
{
    bool mDetailAvailable = false;
    QString mDevicePath;
};

// What the dongle detection asks of the system: the present device interfaces of a class,
// a volume's path names, the logical drives with their storage vendor and product strings,
// and the Windows version. A change of the system is seen by the next pass.
class DevicePlatform : public PlatformSeam<DevicePlatform>
{
public:
    virtual ~DevicePlatform();

    // The lookups between mpBeginPass and mpEndPass form one detection pass and may answer
    // from one reading of the system (DevicePass calls them); outside a pass each lookup
    // looks at the system as it is. Passes may nest.
    virtual void mpBeginPass() {}
    virtual void mpEndPass() {}

    virtual int mpGetWindowsVersion() = 0;
    // False when the set of present interfaces cannot be opened.
    virtual bool mpGetPresentInterfaces(DeviceInterfaceClass aClass,
                                        QVector<DeviceInterface> &aInterfaces) = 0;
    // The unique name of the volume whose interface path, followed by one backslash, is
    // acMountPoint; false when there is none.
    virtual bool mpGetVolumeNameForVolumeMountPoint(const QString &acMountPoint,
                                                    QString &aVolumeName) = 0;
    // The volume's path names (drive letters, mount folders), each ending in a separator;
    // an empty list for a volume that is not mounted; false when the name is unknown.
    virtual bool mpGetVolumePathNamesForVolumeName(const QString &acVolumeName,
                                                   QStringList &aPathNames) = 0;
    // The logical drives in the platform's order, each ending in '/'.
    virtual QStringList mpGetLogicalDrives() = 0;
    // The storage vendor and product strings of a logical drive's device as the device
    // reports them (blank-padded, empty when it reports none); false when the drive cannot be
    // opened or does not answer.
    virtual bool mpQueryStorageStrings(const QString &acDrive, QByteArray &aVendor,
                                       QByteArray &aProduct) = 0;
};

// One detection pass on the installed device platform, for the lifetime of the object.
class DevicePass
{
public:
    DevicePass() : mPlatform(DevicePlatform::mpGet()) { mPlatform->mpBeginPass(); }
    ~DevicePass() { mPlatform->mpEndPass(); }
    DevicePass(const DevicePass &) = delete;
    DevicePass &operator=(const DevicePass &) = delete;

private:
    DevicePlatform *mPlatform;
};

// The system's own implementation: LinuxDevicePlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
DevicePlatform &PlatformSeam<DevicePlatform>::mpSystem();
