#pragma once

#include "LinuxBackend.h"

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Tells the device platform when its last reading of the system may be out of date, at the
// price of three system calls a look. It keeps two files of a root open:
// - sys/kernel/uevent_seqnum, which the kernel raises with every device event (read again
//   from its start on every look). A stat of its name tells whether it is still the file that
//   was opened: one replaced (a new file renamed over it) is opened again, which counts as a
//   move; one deleted leaves the root without a counter;
// - proc/self/mountinfo, which signals a change of the mount table through poll() (POLLPRI,
//   POLLERR). Below a fake root it is a plain file that poll() never signals; there its
//   identity, size and times are compared instead (a stat of its name).
// A root without the counter file (or whose counter is not a regular file) cannot tell device
// events: every look counts as a change, and looks for the counter again.
class SystemChangeWatch
{
public:
    SystemChangeWatch() = default;
    ~SystemChangeWatch();
    SystemChangeWatch(const SystemChangeWatch &) = delete;
    SystemChangeWatch &operator=(const SystemChangeWatch &) = delete;

    // Watches acRoot from now on, its files opened afresh.
    void mpWatch(const QString &acRoot, qint64 aNowMs);
    // True when the counter or the mount table moved since the previous look, or when this
    // root has no counter. aNowMs is the monotonic time of the look.
    bool mpLook(qint64 aNowMs);
    // The monotonic time of the look that last saw the counter move; the time the files were
    // opened before that (a device event may have come just before).
    qint64 mpCounterMovedAtMs() const { return mCounterMovedAtMs; }
    bool mpHasCounter() const { return mCounterFd >= 0; }

private:
    void mpClose();
    void mpCloseCounter();
    void mpOpenCounter();
    bool mpCounterIsTheOpenFile() const;
    bool mpCounterMoved(qint64 aNowMs);
    bool mpMountTableMoved();
    QByteArray mpMountInfoStamp() const;

    QByteArray mCounterPath;   // the two files' names below the root
    QByteArray mMountInfoPath;
    int mCounterFd = -1;
    dev_t mCounterDevice = 0; // identity of the open counter file
    ino_t mCounterInode = 0;
    QByteArray mCounter;
    qint64 mCounterMovedAtMs = 0;
    int mMountInfoFd = -1;       // kept open on procfs only, for poll()
    QByteArray mMountInfoStamp;  // below a fake root: what stat told at the last look
};
