#pragma once

#include <QString>

// Finding the Dravenloop Button. Every call enumerates the machine through DevicePlatform,
// which sees a change by the next detection pass; nothing is kept here, nothing is logged,
// and failures only make the answer negative.

// True when the dongle counts as present. On true, aPath holds the client executable in the
// root of the dongle's volume, or the empty text when the dongle counts as present only
// through its USB device (possible only when aRequireExecutable is false and no dongle volume
// was found). On false, aPath is left as it was.
bool gpDetectDevice(QString aVendor, QString aVendorId, QString aProduct, QString aProductId,
                    QString aExeName, QString &aPath, bool aRequireExecutable);

// The first path name of the first volume whose interface path contains
// "ven_<vendor>&prod_<product>" (lower-cased) and that has one; empty when there is none.
QString gpGetDeviceDriveByInterface(QString aVendor, QString aProduct);

// The first logical drive whose storage product and vendor strings begin with aProduct and
// aVendor (case-sensitive); empty when there is none.
QString gpGetDeviceDriveByStorageQuery(QString aVendor, QString aProduct);

// True when some USB device interface path contains "vid_<vendor id>&pid_<product id>"
// (lower-cased).
bool gpIsUsbDevicePresent(QString aVendorId, QString aProductId);
