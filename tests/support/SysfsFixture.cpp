/*
 * Builds a fake Linux system tree under one root folder, holding sysfs device folders with their
 * symlinks, sys/kernel/uevent_seqnum and proc/self/mountinfo. The path helpers turn root-relative
 * names into absolute paths and back, so every writer below can take either kind. Each mpAdd* call
 * writes its files, links them the way the kernel does and then raises the event counter. The
 * dongle calls combine these steps with mountinfo edits, and they do it in an order that a reader
 * polling the counter can rely on.
 */
#include "SysfsFixture.h"

#include "ProductConstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
// Escapes mountinfo fields the way the kernel does, as a backslash and three octal digits for
// space, tab, newline and backslash. A space (32) becomes "\040", so "/media/my stick" turns into
// "/media/my\040stick". It works on the encoded bytes, so other bytes pass through unchanged.
QByteArray gpEscapeMountPoint(const QString &acMountPoint)
{
    QByteArray escaped;
    for (const char c : QFile::encodeName(acMountPoint)) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\')
            escaped += QByteArray("\\") + QByteArray::number(uchar(c), 8).rightJustified(3, '0');
        else
            escaped += c;
    }
    return escaped;
}
} // namespace

// The root is made absolute so that mpRelative and the relative link targets built by mpLink stay
// correct. Files that already exist are kept, so a second fixture on the same root does not reset
// its counter or its mounts.
SysfsFixture::SysfsFixture(const QString &acRoot) : mRoot(QDir(acRoot).absolutePath())
{
    QDir().mkpath(mpPath(QStringLiteral("sys/bus/usb/devices")));
    QDir().mkpath(mpPath(QStringLiteral("sys/block")));
    if (!QFileInfo::exists(mpPath(QStringLiteral("sys/kernel/uevent_seqnum"))))
        mpWriteFile(QStringLiteral("sys/kernel/uevent_seqnum"), "1\n");
    if (!QFileInfo::exists(mpPath(QStringLiteral("proc/self/mountinfo"))))
        mpWriteFile(QStringLiteral("proc/self/mountinfo"),
                    "22 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
                    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n");
}

// Plain concatenation with no cleaning of the path: "sys/block" becomes "<root>/sys/block".
QString SysfsFixture::mpPath(const QString &acRelativePath) const
{
    return mRoot + QLatin1Char('/') + acRelativePath;
}

// The inverse of mpPath for paths under the root. mpAdd* build absolute folders, but mpWriteFile
// and mpLink take root-relative ones.
QString SysfsFixture::mpRelative(const QString &acPath) const
{
    return QDir(mRoot).relativeFilePath(acPath);
}

void SysfsFixture::mpWriteFile(const QString &acRelativePath, const QByteArray &acContent) const
{
    const QString path = mpPath(acRelativePath);
    // Creates the parent folders first, because a new attribute often lies in a folder that does
    // not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(acContent);
}

// Reads the value and adds one: "41\n" becomes "42\n". Empty or unreadable text counts as 0 and so
// becomes 1.
void SysfsFixture::mpRaiseEventCounter() const
{
    QFile file(mpPath(QStringLiteral("sys/kernel/uevent_seqnum")));
    if (!file.open(QIODevice::ReadWrite))
        return;
    const qint64 next = file.readAll().trimmed().toLongLong() + 1;
    // Rewritten in place, as the kernel's own file is: readers keep it open.
    file.seek(0);
    file.write(QByteArray::number(next) + '\n');
    // Cuts off any tail of the old text past the new end, such as trailing blanks that trimmed()
    // skipped.
    file.resize(file.pos());
}

// Unlike mpRaiseEventCounter, QSaveFile writes a new file and renames it over the old one on
// commit, so readers holding the old file keep the old inode. The call returns false if the read,
// a full write or the commit fails.
bool SysfsFixture::mpReplaceEventCounter(int aRaise) const
{
    QFile current(mpPath(QStringLiteral("sys/kernel/uevent_seqnum")));
    if (!current.open(QIODevice::ReadOnly))
        return false;
    const qint64 next = current.readAll().trimmed().toLongLong() + aRaise;
    QSaveFile file(current.fileName());
    const QByteArray text = QByteArray::number(next) + '\n';
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

void SysfsFixture::mpWriteAttribute(const QString &acFolder, const QString &acName,
                                    const QString &acValue) const
{
    // acFolder is absolute and is turned back into a root-relative path. The value is written as
    // Latin-1 followed by a newline.
    mpWriteFile(mpRelative(acFolder + QLatin1Char('/') + acName), acValue.toLatin1() + '\n');
}

void SysfsFixture::mpLink(const QString &acTarget, const QString &acLink) const
{
    const QString link = mpPath(acLink);
    QDir().mkpath(QFileInfo(link).absolutePath());
    // Removing the old link first lets a second call replace it, because QFile::link does not
    // overwrite.
    QFile::remove(link);
    // The target is made relative to the link's own folder, so the tree can still be resolved if
    // the root moves.
    QFile::link(QFileInfo(link).dir().relativeFilePath(mpPath(acTarget)), link);
}

QString SysfsFixture::mpAddRootHub(int aBus)
{
    const QString name = QStringLiteral("usb%1").arg(aBus);
    const QString folder = mpPath(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/") + name);
    QDir().mkpath(folder);
    mpWriteAttribute(folder, QStringLiteral("idVendor"), QStringLiteral("1d6b"));
    mpWriteAttribute(folder, QStringLiteral("idProduct"), QStringLiteral("0002"));
    mpWriteAttribute(folder, QStringLiteral("serial"), QStringLiteral("0000:00:14.0"));
    mpLink(mpRelative(folder), QStringLiteral("sys/bus/usb/devices/") + name);
    mpRaiseEventCounter();
    return folder;
}

QString SysfsFixture::mpAddUsbDevice(const QString &acName, const QString &acVendorId,
                                     const QString &acProductId, const QString &acSerial)
{
    // The bus is the text before the first '-', so "2-1" gives "2" and the folder usb2/2-1.
    const QString bus = acName.section(QLatin1Char('-'), 0, 0);
    const QString folder =
        mpPath(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb%1/%2").arg(bus, acName));
    const QString interface = folder + QLatin1Char('/') + acName + QStringLiteral(":1.0");
    // mkpath on the interface folder also creates the device folder above it.
    QDir().mkpath(interface);
    mpWriteAttribute(folder, QStringLiteral("idVendor"), acVendorId);
    mpWriteAttribute(folder, QStringLiteral("idProduct"), acProductId);
    mpWriteAttribute(folder, QStringLiteral("busnum"), bus);
    // A null serial writes no file, while an empty one writes a file holding only "\n".
    if (!acSerial.isNull())
        mpWriteAttribute(folder, QStringLiteral("serial"), acSerial);
    mpWriteAttribute(interface, QStringLiteral("bInterfaceNumber"), QStringLiteral("00"));
    mpLink(mpRelative(folder), QStringLiteral("sys/bus/usb/devices/") + acName);
    mpLink(mpRelative(interface),
           QStringLiteral("sys/bus/usb/devices/") + acName + QStringLiteral(":1.0"));
    mpRaiseEventCounter();
    return folder;
}

QString SysfsFixture::mpAddUsbDisk(const QString &acUsbDevice, const QString &acDisk, int aMajor,
                                   int aMinor, const QString &acVendor, const QString &acModel,
                                   const QString &acRev)
{
    // Each USB disk gets the next host number. With host 6 and device 2-1, the path ends
    // ".../2-1/2-1:1.0/host6/target6:0:0/6:0:0:0", because %3 is filled by the second arg call.
    const int host = mNextScsiHost++;
    const QString scsi = QStringLiteral("%1/%2:1.0/host%3/target%3:0:0/%3:0:0:0")
                             .arg(acUsbDevice, QFileInfo(acUsbDevice).fileName())
                             .arg(host);
    const QString disk = scsi + QStringLiteral("/block/") + acDisk;
    QDir().mkpath(disk + QStringLiteral("/queue"));
    mpWriteAttribute(scsi, QStringLiteral("vendor"), acVendor);
    mpWriteAttribute(scsi, QStringLiteral("model"), acModel);
    mpWriteAttribute(scsi, QStringLiteral("rev"), acRev);
    mpWriteAttribute(disk, QStringLiteral("dev"), QStringLiteral("%1:%2").arg(aMajor).arg(aMinor));
    mpWriteAttribute(disk, QStringLiteral("removable"), QStringLiteral("1"));
    // The disk's device link points back to its SCSI folder, so a reader can walk from the block
    // device up to its USB ancestors.
    mpLink(mpRelative(scsi), mpRelative(disk + QStringLiteral("/device")));
    mpLink(mpRelative(disk), QStringLiteral("sys/block/") + acDisk);
    mpRaiseEventCounter();
    return disk;
}

QString SysfsFixture::mpAddAtaDisk(const QString &acDisk, int aMajor, int aMinor,
                                   const QString &acVendor, const QString &acModel)
{
    // The SCSI path is fixed, so a second ATA disk shares this folder and overwrites its vendor
    // and model.
    const QString scsi =
        mpPath(QStringLiteral("sys/devices/pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0"));
    const QString disk = scsi + QStringLiteral("/block/") + acDisk;
    QDir().mkpath(disk + QStringLiteral("/queue"));
    mpWriteAttribute(scsi, QStringLiteral("vendor"), acVendor);
    mpWriteAttribute(scsi, QStringLiteral("model"), acModel);
    mpWriteAttribute(scsi, QStringLiteral("rev"), QStringLiteral("1.00"));
    mpWriteAttribute(disk, QStringLiteral("dev"), QStringLiteral("%1:%2").arg(aMajor).arg(aMinor));
    mpLink(mpRelative(scsi), mpRelative(disk + QStringLiteral("/device")));
    mpLink(mpRelative(disk), QStringLiteral("sys/block/") + acDisk);
    mpRaiseEventCounter();
    return disk;
}

QString SysfsFixture::mpAddPartition(const QString &acDiskFolder, const QString &acName,
                                     int aMajor, int aMinor, int aNumber)
{
    // The partition lies inside its disk's folder and gets no sys/block link of its own.
    const QString folder = acDiskFolder + QLatin1Char('/') + acName;
    QDir().mkpath(folder + QStringLiteral("/power"));
    mpWriteAttribute(folder, QStringLiteral("dev"), QStringLiteral("%1:%2").arg(aMajor).arg(aMinor));
    mpWriteAttribute(folder, QStringLiteral("partition"), QString::number(aNumber));
    mpRaiseEventCounter();
    return folder;
}

namespace {
const QString kDongleUsbDevice = QStringLiteral("2-1");
const QString kDongleDisk = QStringLiteral("sdd");
constexpr int kDongleMajor = 8;
constexpr int kDongleDiskMinor = 48;
constexpr int kDonglePartitionMinor = 49;

// A SCSI string as a device reports it: blank-padded to its field's width.
QString gpPadded(const char *apText, int aWidth)
{
    // Longer text is not truncated, because leftJustified keeps it whole; "ab" at width 8 becomes
    // "ab" plus six blanks.
    return QString::fromLatin1(apText).leftJustified(aWidth, QLatin1Char(' '));
}

QByteArray gpMountLine(int aId, int aMajor, int aMinor, const QString &acRoot,
                       const QString &acMountPoint)
{
    // The parent id 22 matches the root line that the constructor writes. aId serves both as the
    // mount id and as the shared peer group.
    return QByteArray::number(aId) + " 22 " + QByteArray::number(aMajor) + ':'
        + QByteArray::number(aMinor) + ' ' + gpEscapeMountPoint(acRoot) + ' '
        + gpEscapeMountPoint(acMountPoint) + " rw,nosuid,nodev,relatime shared:"
        + QByteArray::number(aId) + " - vfat /dev/sdx rw,fmask=0022\n";
}
} // namespace

bool SysfsFixture::mpReplaceMount(int aMajor, int aMinor, const QByteArray &acLine) const
{
    QFile current(mpPath(QStringLiteral("proc/self/mountinfo")));
    QByteArray text;
    if (current.open(QIODevice::ReadOnly))
        text = current.readAll();
    // The surrounding blanks keep " 8:4 " from matching a line for 8:49.
    const QByteArray device = ' ' + QByteArray::number(aMajor) + ':' + QByteArray::number(aMinor) + ' ';
    QByteArray kept;
    // A missing file gives empty text, so the result is just acLine. Empty lines are dropped and
    // each kept line ends in a newline.
    for (const QByteArray &line : text.split('\n')) {
        if (!line.isEmpty() && !line.contains(device))
            kept += line + '\n';
    }
    QSaveFile file(current.fileName());
    return file.open(QIODevice::WriteOnly) && file.write(kept + acLine) == kept.size() + acLine.size()
        && file.commit();
}

bool SysfsFixture::mpPlugDongle(const QString &acMountFolder, const QString &acClient,
                                const QString &acProductId)
{
    const QString productId = acProductId.isEmpty()
        ? QString::fromLatin1(ProductConstants::DongleUsbProductId) : acProductId;
    // The sysfs entries come before the mount line, and each of the three mpAdd* calls raises the
    // counter once.
    const QString usb = mpAddUsbDevice(kDongleUsbDevice,
                                       QString::fromLatin1(ProductConstants::DongleUsbVendorId),
                                       productId, QStringLiteral("DL0001"));
    const QString disk = mpAddUsbDisk(usb, kDongleDisk, kDongleMajor, kDongleDiskMinor,
                                      gpPadded(ProductConstants::DongleVendor, 8),
                                      gpPadded(ProductConstants::DongleProduct, 16),
                                      QStringLiteral("1.00"));
    mpAddPartition(disk, kDongleDisk + QLatin1Char('1'), kDongleMajor, kDonglePartitionMinor, 1);
    // If this fails, the sysfs entries are already in place.
    if (!QDir().mkpath(acMountFolder))
        return false;
    if (!acClient.isEmpty()) {
        const QString exe = QDir(acMountFolder).filePath(
            QString::fromLatin1(ProductConstants::WindowsClientExecutable));
        // QFile::copy does not overwrite an existing file, so the old executable is removed first.
        QFile::remove(exe);
        if (!QFile::copy(acClient, exe)
            || !QFile::setPermissions(exe, QFile::permissions(exe) | QFile::ExeOwner
                                               | QFile::ExeGroup | QFile::ExeOther))
            return false;
    }
    // The folder exists by now, so canonicalFilePath resolves symlinks without returning empty.
    const QString mountPoint = QFileInfo(acMountFolder).canonicalFilePath();
    return mpReplaceMount(kDongleMajor, kDonglePartitionMinor,
                          gpMountLine(4099, kDongleMajor, kDonglePartitionMinor,
                                      QStringLiteral("/"), mountPoint));
}

bool SysfsFixture::mpUnplugDongle()
{
    // The mount line goes first and then the counter rises, so the event comes before the folders
    // disappear.
    if (!mpReplaceMount(kDongleMajor, kDonglePartitionMinor, QByteArray()))
        return false;
    mpRaiseEventCounter();
    return mpRemoveDongleFolders();
}

bool SysfsFixture::mpRemoveDongleFolders() const
{
    const QString devices = QStringLiteral("sys/bus/usb/devices/");
    // The links go before the device folder, so a reader never follows a link into a folder that
    // is already gone.
    QFile::remove(mpPath(QStringLiteral("sys/block/") + kDongleDisk));
    QFile::remove(mpPath(devices + kDongleUsbDevice));
    QFile::remove(mpPath(devices + kDongleUsbDevice + QStringLiteral(":1.0")));
    // usb2 matches the bus that mpAddUsbDevice takes from "2-1". Only this folder's removal
    // decides the result, and a folder that is already gone counts as success.
    QDir folder(mpPath(QStringLiteral("sys/devices/pci0000:00/0000:00:14.0/usb2/") + kDongleUsbDevice));
    return !folder.exists() || folder.removeRecursively();
}

void SysfsFixture::mpAddMount(int aMajor, int aMinor, const QString &acMountPoint,
                              const QString &acRoot)
{
    QFile file(mpPath(QStringLiteral("proc/self/mountinfo")));
    if (!file.open(QIODevice::Append))
        return;
    // Each appended line takes the next mount id, starting from mNextMountId. If the file cannot
    // be opened, nothing is written.
    file.write(gpMountLine(mNextMountId++, aMajor, aMinor, acRoot, acMountPoint));
}
