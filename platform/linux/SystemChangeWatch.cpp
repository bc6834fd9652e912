#include "SystemChangeWatch.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
constexpr long kProcSuperMagic = 0x9fa0;

QByteArray gpPath(const QString &acRoot, const char *apRelative)
{
    return QFile::encodeName(QDir(acRoot).filePath(QLatin1String(apRelative)));
}
} // namespace

SystemChangeWatch::~SystemChangeWatch()
{
    mpClose();
}

void SystemChangeWatch::mpClose()
{
    mpCloseCounter();
    if (mMountInfoFd >= 0)
        ::close(mMountInfoFd);
    mMountInfoFd = -1;
}

void SystemChangeWatch::mpCloseCounter()
{
    if (mCounterFd >= 0)
        ::close(mCounterFd);
    mCounterFd = -1;
}

void SystemChangeWatch::mpWatch(const QString &acRoot, qint64 aNowMs)
{
    mpClose();
    mCounterPath = gpPath(acRoot, "sys/kernel/uevent_seqnum");
    mMountInfoPath = gpPath(acRoot, "proc/self/mountinfo");
    mCounterMovedAtMs = aNowMs;
    mpOpenCounter();
    const int fd = ::open(mMountInfoPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct statfs fileSystem;
    if (fd >= 0 && ::fstatfs(fd, &fileSystem) == 0 && long(fileSystem.f_type) == kProcSuperMagic)
        mMountInfoFd = fd;
    else if (fd >= 0)
        ::close(fd);
    mMountInfoStamp = mpMountInfoStamp();
}

void SystemChangeWatch::mpOpenCounter()
{
    mCounter.clear();
    const int fd = ::open(mCounterPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    mCounterFd = fd;
    mCounterDevice = info.st_dev;
    mCounterInode = info.st_ino;
    char buffer[32];
    const ssize_t count = ::pread(mCounterFd, buffer, sizeof buffer, 0);
    if (count > 0)
        mCounter = QByteArray(buffer, int(count));
}

// False when the counter's name no longer leads to the open file: it was deleted, or another
// file took its place. Reading the open file would then tell nothing any more.
bool SystemChangeWatch::mpCounterIsTheOpenFile() const
{
    struct stat info;
    return ::stat(mCounterPath.constData(), &info) == 0
        && info.st_dev == mCounterDevice && info.st_ino == mCounterInode;
}

bool SystemChangeWatch::mpLook(qint64 aNowMs)
{
    const bool counterMoved = mpCounterMoved(aNowMs);
    const bool mountsMoved = mpMountTableMoved();
    return counterMoved || mountsMoved || mCounterFd < 0;
}

bool SystemChangeWatch::mpCounterMoved(qint64 aNowMs)
{
    if (mCounterFd >= 0 && !mpCounterIsTheOpenFile())
        mpCloseCounter();
    if (mCounterFd < 0) {
        // A root that gains its counter later (a fake tree being written) is watched from then.
        mpOpenCounter();
        if (mCounterFd >= 0)
            mCounterMovedAtMs = aNowMs;
        return true;
    }
    char buffer[32];
    ssize_t count;
    do {
        count = ::pread(mCounterFd, buffer, sizeof buffer, 0);
    } while (count < 0 && errno == EINTR);
    const QByteArray counter = count > 0 ? QByteArray(buffer, int(count)) : QByteArray();
    if (counter == mCounter && count > 0)
        return false;
    mCounter = counter;
    mCounterMovedAtMs = aNowMs;
    return true;
}

bool SystemChangeWatch::mpMountTableMoved()
{
    if (mMountInfoFd >= 0) {
        struct pollfd watched = {mMountInfoFd, POLLPRI, 0};
        // The kernel reports each change of the mount table once per open file.
        return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLPRI | POLLERR)) != 0;
    }
    const QByteArray stamp = mpMountInfoStamp();
    if (stamp == mMountInfoStamp)
        return false;
    mMountInfoStamp = stamp;
    return true;
}

// Identity, size and times of a plain mountinfo file: a rewrite in place or by renaming a new
// file over it changes one of them.
QByteArray SystemChangeWatch::mpMountInfoStamp() const
{
    if (mMountInfoFd >= 0)
        return QByteArray();
    struct stat info;
    if (::stat(mMountInfoPath.constData(), &info) != 0)
        return QByteArrayLiteral("none");
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino))
        + ':' + QByteArray::number(qlonglong(info.st_size)) + ':'
        + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) + ':'
        + QByteArray::number(qlonglong(info.st_ctim.tv_sec)) + '.'
        + QByteArray::number(qlonglong(info.st_ctim.tv_nsec));
}
