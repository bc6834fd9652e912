/*
 * Makes the start of one local server exclusive across processes. The constructor blocks on an
 * exclusive flock of the server path plus ".lock", and the destructor's close releases it.
 */
#include "LocalServerStartLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// On Linux the lock is an flock on the file, held through its descriptor.
LocalServerStartLock::LocalServerStartLock(const QString &acServerPath)
{
    const QByteArray path = QFile::encodeName(acServerPath + QStringLiteral(".lock"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    int result;
    do {
        result = ::flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return;
    }
    mHandle = fd;
}

LocalServerStartLock::~LocalServerStartLock()
{
    if (mHandle != kNoHandle)
        ::close(int(mHandle));
}
