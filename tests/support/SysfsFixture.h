#pragma once

#include <QString>

// Writes a system tree in the shape Linux gives it (sysfs with its symlinks, and
// proc/self/mountinfo) below a root folder, for the Linux device platform to read. The one
// writer of such trees: the tests, the benchmarks and scripts/fake-dongle (through the
// fake_dongle program) use it. Like the kernel, it raises sys/kernel/uevent_seqnum whenever
// a device comes or goes.
class SysfsFixture
{
public:
    explicit SysfsFixture(const QString &acRoot);

    // The Dravenloop Button as scripts/fake-dongle plugs it, with the identifiers of
    // ProductConstants: USB device 2-1 (serial DL0001, acProductId or the product identifier),
    // SCSI disk sdd (8:48) and its partition sdd1 (8:49), mounted at acMountFolder (created;
    // one mountinfo line, replacing an earlier one). With acClient, that program is copied into
    // the folder as the client executable. False when a file cannot be written.
    bool mpPlugDongle(const QString &acMountFolder, const QString &acClient = QString(),
                      const QString &acProductId = QString());
    // Takes that dongle away again: its mountinfo line first, then its sysfs entries, with an
    // event in between (a removal's event comes before its folders go). The mount folder stays.
    bool mpUnplugDongle();
    // Only that dongle's sysfs entries go, as when a stick is pulled out before it was
    // unmounted: its mountinfo line stays and the counter does not move.
    bool mpRemoveDongleFolders() const;

    QString mpRoot() const { return mRoot; }

    // A USB device at sys/devices/pci0000:00/0000:00:14.0/usb<bus>/<name> ("<bus>-<port>")
    // with its link in sys/bus/usb/devices; no serial file when acSerial is null. Also its
    // first interface "<name>:1.0" (no identifiers), linked the same way. Returns its folder.
    QString mpAddUsbDevice(const QString &acName, const QString &acVendorId,
                           const QString &acProductId, const QString &acSerial = QString());
    // A root hub usb<bus> (vendor 1d6b), linked in sys/bus/usb/devices.
    QString mpAddRootHub(int aBus);
    // A mass-storage disk on a USB device (a folder from mpAddUsbDevice): interface, SCSI
    // host, target and device (vendor, model, rev as given: pass them blank-padded) and
    // block/<disk> with its dev file; linked as sys/block/<disk>. Returns the disk's folder.
    QString mpAddUsbDisk(const QString &acUsbDevice, const QString &acDisk, int aMajor,
                         int aMinor, const QString &acVendor, const QString &acModel,
                         const QString &acRev);
    // A disk on a SATA controller, linked as sys/block/<disk>. Returns its folder.
    QString mpAddAtaDisk(const QString &acDisk, int aMajor, int aMinor, const QString &acVendor,
                         const QString &acModel);
    // A partition folder with dev and partition files inside a disk's folder.
    QString mpAddPartition(const QString &acDiskFolder, const QString &acName, int aMajor,
                           int aMinor, int aNumber);
    // Appends a mountinfo line for major:minor at acMountPoint (escaped as the kernel does);
    // acRoot is the folder of the volume that is mounted there ("/" but for a bind mount).
    void mpAddMount(int aMajor, int aMinor, const QString &acMountPoint,
                    const QString &acRoot = QStringLiteral("/"));
    // Raises sys/kernel/uevent_seqnum by one, as the kernel does with every device event; the
    // mpAdd* calls raise it themselves, a test that takes something away calls it.
    void mpRaiseEventCounter() const;
    // Puts a new sys/kernel/uevent_seqnum in place by renaming it over the old one, raised by
    // aRaise (0 keeps the value), as a tool that writes whole files does. False on failure.
    bool mpReplaceEventCounter(int aRaise) const;
    // Rewrites proc/self/mountinfo without the lines of major:minor, plus acLine when given;
    // by renaming a new file over it, as a reader must not see half of it.
    bool mpReplaceMount(int aMajor, int aMinor, const QByteArray &acLine) const;
    // Writes (replacing) a file below the root, creating its folders.
    void mpWriteFile(const QString &acRelativePath, const QByteArray &acContent) const;
    // A relative symlink at acLink (below the root) to acTarget (below the root).
    void mpLink(const QString &acTarget, const QString &acLink) const;

private:
    QString mpPath(const QString &acRelativePath) const;
    QString mpRelative(const QString &acPath) const;
    void mpWriteAttribute(const QString &acFolder, const QString &acName,
                          const QString &acValue) const;

    QString mRoot;
    int mNextMountId = 30;
    int mNextScsiHost = 6;
};
