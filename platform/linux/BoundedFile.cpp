/*
 * Opens and reads only regular files. The open never blocks on a FIFO or device, and an open file
 * that is not regular is refused before any read. The FileDescriptor closes the descriptor on
 * every return.
 */
#include "BoundedFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileDescriptor gpOpenRegularFile(int aFolderFd, const QByteArray &acPath)
{
    // O_NOCTTY keeps a terminal that gets opened from becoming the process's controlling terminal.
    FileDescriptor fd(::openat(aFolderFd, acPath.constData(),
                               O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info;
    if (fd.mpGet() >= 0 && ::fstat(fd.mpGet(), &info) == 0 && S_ISREG(info.st_mode))
        return fd;
    // Returning an empty FileDescriptor lets fd's destructor close a descriptor that was opened
    // but refused.
    return FileDescriptor();
}

bool gpReadBoundedFile(const QString &acPath, qint64 aLimit, QByteArray &aContent)
{
    const FileDescriptor fd = gpOpenRegularFile(AT_FDCWD, QFile::encodeName(acPath));
    bool ok = fd.mpGet() >= 0;
    QByteArray content;
    char buffer[4096];
    // EINTR retries the read; other errors or passing aLimit fail, and aContent then stays
    // unchanged.
    while (ok) {
        const ssize_t count = ::read(fd.mpGet(), buffer, sizeof buffer);
        if (count < 0) {
            ok = errno == EINTR;
        } else if (count == 0) {
            break;
        } else if (content.size() + count > aLimit) {
            ok = false;
        } else {
            content.append(buffer, int(count));
        }
    }
    if (ok)
        aContent = content;
    return ok;
}
