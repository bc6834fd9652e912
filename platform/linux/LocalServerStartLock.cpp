#include "LocalServerStartLock.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

LocalServerStartLock::LocalServerStartLock(const QString &acServerPath)
{
    const QByteArray path = QFile::encodeName(acServerPath + QStringLiteral(".lock"));
    mFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (mFd < 0)
        return;
    int result;
    do {
        result = ::flock(mFd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(mFd);
        mFd = -1;
    }
}

LocalServerStartLock::~LocalServerStartLock()
{
    if (mFd >= 0)
        ::close(mFd);
}
