#pragma once

#include "DevicePlatform.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>

#include <functional>

// A machine described by the test: interface lists, volume names and path names, logical
// drives with storage strings. Any thread may read it while the test changes it. Installs
// itself while it lives.
class FakeDevicePlatform : public DevicePlatform
{
public:
    int mWindowsVersion = kWindowsVersionWindows7;
    bool mUsbSetOpens = true;
    bool mVolumeSetOpens = true;
    QVector<DeviceInterface> mUsbInterfaces;
    QVector<DeviceInterface> mVolumeInterfaces;
    QHash<QString, QString> mVolumeNames;     // mount point -> volume name; others fail
    QHash<QString, QStringList> mPathNames;   // volume name -> path names; others fail
    QStringList mDrives;
    QHash<QString, QPair<QByteArray, QByteArray>> mStorage; // drive -> vendor, product
    int mInterfaceCalls = 0;
    int mStorageQueries = 0;
    int mPasses = 0;               // passes begun
    int mOpenPasses = 0;           // passes begun and not ended
    int mCallsOutsidePasses = 0;   // lookups made while no pass was open
    std::function<void()> mOnEnumeration;     // runs at every interface enumeration

    QMutex mMutex;

    // Runs aChange on the machine while no lookup is under way.
    void mpChange(const std::function<void(FakeDevicePlatform &)> &aChange)
    {
        QMutexLocker locker(&mMutex);
        aChange(*this);
    }

    void mpClearDongle()
    {
        mUsbInterfaces.clear();
        mVolumeInterfaces.clear();
        mVolumeNames.clear();
        mPathNames.clear();
        mDrives.clear();
        mStorage.clear();
    }

    // A dongle volume at aVolumePath with the given path names (Windows 7 and later path).
    void mpAddVolume(const QString &acVolumePath, const QString &acVolumeName,
                     const QStringList &acPathNames)
    {
        mVolumeInterfaces.append(DeviceInterface{true, acVolumePath});
        mVolumeNames.insert(acVolumePath + QLatin1Char('\\'), acVolumeName);
        mPathNames.insert(acVolumeName, acPathNames);
    }

    void mpAddUsb(const QString &acUsbPath)
    {
        mUsbInterfaces.append(DeviceInterface{true, acUsbPath});
    }

    void mpBeginPass() override
    {
        QMutexLocker locker(&mMutex);
        ++mPasses;
        ++mOpenPasses;
    }
    void mpEndPass() override
    {
        QMutexLocker locker(&mMutex);
        --mOpenPasses;
    }

    int mpGetWindowsVersion() override
    {
        QMutexLocker locker(&mMutex);
        return mWindowsVersion;
    }

    bool mpGetPresentInterfaces(DeviceInterfaceClass aClass,
                                QVector<DeviceInterface> &aInterfaces) override
    {
        QMutexLocker locker(&mMutex);
        ++mInterfaceCalls;
        if (mOpenPasses == 0)
            ++mCallsOutsidePasses;
        if (mOnEnumeration)
            mOnEnumeration();
        const bool usb = aClass == DeviceInterfaceClass::UsbDevice;
        if (!(usb ? mUsbSetOpens : mVolumeSetOpens))
            return false;
        aInterfaces = usb ? mUsbInterfaces : mVolumeInterfaces;
        return true;
    }

    bool mpGetVolumeNameForVolumeMountPoint(const QString &acMountPoint,
                                            QString &aVolumeName) override
    {
        QMutexLocker locker(&mMutex);
        if (!mVolumeNames.contains(acMountPoint))
            return false;
        aVolumeName = mVolumeNames.value(acMountPoint);
        return true;
    }

    bool mpGetVolumePathNamesForVolumeName(const QString &acVolumeName,
                                           QStringList &aPathNames) override
    {
        QMutexLocker locker(&mMutex);
        if (!mPathNames.contains(acVolumeName))
            return false;
        aPathNames = mPathNames.value(acVolumeName);
        return true;
    }

    QStringList mpGetLogicalDrives() override
    {
        QMutexLocker locker(&mMutex);
        return mDrives;
    }

    bool mpQueryStorageStrings(const QString &acDrive, QByteArray &aVendor,
                               QByteArray &aProduct) override
    {
        QMutexLocker locker(&mMutex);
        ++mStorageQueries;
        if (!mStorage.contains(acDrive))
            return false;
        aVendor = mStorage.value(acDrive).first;
        aProduct = mStorage.value(acDrive).second;
        return true;
    }

private:
    const PlatformInstallation<DevicePlatform> mInstallation{this};
};
