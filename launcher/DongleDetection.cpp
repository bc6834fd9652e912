// The round trip through the Windows-shaped device lookups, one real string per step, for the
// dongle plugged in as USB device 2-1 and its first partition mounted on Linux:
//   USB interface path     "\\?\usb#vid_f0d7&pid_0b01#DL0001#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"
//                          found by "vid_f0d7&pid_0b01"
//   volume interface path  "\\?\storage#volume#_??_usbstor#disk&ven_tovak&prod_dravenloop&rev_1.00
//                          #dl0001&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}
//                          #{53f5630d-b6bf-11d0-94f2-00a0c91efb8b}" (one line)
//                          found by "ven_tovak&prod_dravenloop"
//   mount point handed in  the same followed by one backslash: "...-00a0c91efb8b}\"
//   volume name            "\\?\Volume{dravenloop-8:17}\"
//   first path name        "/media/alice/DRAVENLOOP/" (on Windows a drive letter: "E:\")
//   client executable      "/media/alice/DRAVENLOOP/Dravenloop_for_Windows.exe"
#include "DongleDetection.h"

#include "DevicePlatform.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QVector>

namespace {
// A storage query answer keeps at most 259 characters of each device string.
constexpr int kStorageStringCapacity = 259;

// Whether a device string, as a zero-terminated text of at most 259 characters, begins with
// acPrefix, compared byte for byte over the prefix's length.
bool gpStorageStringBeginsWith(const QByteArray &acDeviceString, const QByteArray &acPrefix)
{
    QByteArray text = acDeviceString.left(kStorageStringCapacity);
    const int end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    return text.startsWith(acPrefix);
}
} // namespace

bool gpDetectDevice(QString aVendor, QString aVendorId, QString aProduct, QString aProductId,
                    QString aExeName, QString &aPath, bool aRequireExecutable)
{
    bool result = false;
    const QString drive =
        DevicePlatform::mpGet()->mpGetWindowsVersion() >= kWindowsVersionWindows7
            ? gpGetDeviceDriveByInterface(aVendor, aProduct)
            : gpGetDeviceDriveByStorageQuery(aVendor, aProduct);
    if (!drive.isEmpty()) {
        const QString candidate = QDir::toNativeSeparators(drive + aExeName);
        if (QFile::exists(candidate)) {
            aPath = candidate;
            result = true;
        }
    } else if (!aRequireExecutable && gpIsUsbDevicePresent(aVendorId, aProductId)) {
        aPath = QString();
        result = true;
    }
    return result;
}

QString gpGetDeviceDriveByInterface(QString aVendor, QString aProduct)
{
    DevicePlatform *platform = DevicePlatform::mpGet();
    QString result;
    const QString search =
        QStringLiteral("ven_%1&prod_%2").arg(aVendor.toLower(), aProduct.toLower());
    QVector<DeviceInterface> interfaces;
    if (!platform->mpGetPresentInterfaces(DeviceInterfaceClass::Volume, interfaces))
        return result;
    for (int index = 0; index < interfaces.size() && result.isEmpty(); ++index) {
        const DeviceInterface &device = interfaces.at(index);
        if (!device.mDetailAvailable || !device.mDevicePath.contains(search))
            continue;
        const QString mountPoint = device.mDevicePath + QLatin1Char('\\');
        QString volumeName;
        QStringList pathNames;
        if (!platform->mpGetVolumeNameForVolumeMountPoint(mountPoint, volumeName)
            || !platform->mpGetVolumePathNamesForVolumeName(volumeName, pathNames))
            continue;
        result = pathNames.value(0);
    }
    return result;
}

QString gpGetDeviceDriveByStorageQuery(QString aVendor, QString aProduct)
{
    DevicePlatform *platform = DevicePlatform::mpGet();
    const QByteArray vendor = aVendor.toLatin1();
    const QByteArray product = aProduct.toLatin1();
    for (const QString &drive : platform->mpGetLogicalDrives()) {
        QByteArray deviceVendor;
        QByteArray deviceProduct;
        if (!platform->mpQueryStorageStrings(drive, deviceVendor, deviceProduct))
            continue;
        if (!gpStorageStringBeginsWith(deviceProduct, product))
            continue;
        if (!gpStorageStringBeginsWith(deviceVendor, vendor))
            continue;
        return drive;
    }
    return QString();
}

bool gpIsUsbDevicePresent(QString aVendorId, QString aProductId)
{
    const QString search =
        QStringLiteral("vid_%1&pid_%2").arg(aVendorId.toLower(), aProductId.toLower());
    QVector<DeviceInterface> interfaces;
    if (!DevicePlatform::mpGet()->mpGetPresentInterfaces(DeviceInterfaceClass::UsbDevice,
                                                         interfaces))
        return false;
    bool matched = false;
    for (const DeviceInterface &device : qAsConst(interfaces)) {
        if (device.mDetailAvailable && device.mDevicePath.contains(search))
            matched = true;
    }
    return matched;
}
