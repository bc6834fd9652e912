#include "BoundedFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool gpReadBoundedFile(const QString &acPath, qint64 aLimit, QByteArray &aContent)
{
    const QByteArray name = QFile::encodeName(acPath);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    QByteArray content;
    char buffer[4096];
    while (ok) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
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
    ::close(fd);
    if (ok)
        aContent = content;
    return ok;
}
