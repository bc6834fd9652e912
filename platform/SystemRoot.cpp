/*
 * Reads system files below a root that the environment may move. Each read is capped in size, and
 * opening a FIFO or device never blocks. Sysfs attributes are also trimmed of one trailing newline
 * and accepted only as printable ASCII.
 */
#include "SystemRoot.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr qint64 kSysfsAttributeLimit = 4096;

bool gpIsPrintableAscii(const QByteArray &acText)
{
    // Works whether char is signed or not: a byte of 0x80 or above is negative when signed (so
    // below 0x20) and above 0x7e when unsigned, so it is rejected either way.
    for (const char c : acText) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}
} // namespace

QString gpSystemRoot()
{
    const QString root = qEnvironmentVariable("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT");
    // An unset variable and one set to an empty value both give "/".
    return root.isEmpty() ? QStringLiteral("/") : root;
}

bool gpReadBoundedFile(const QString &acPath, qint64 aLimit, QByteArray &aContent)
{
    const QByteArray name = QFile::encodeName(acPath);
    // O_NONBLOCK keeps the open itself from waiting for a FIFO writer; the fstat below then
    // refuses anything that is not a regular file before any read.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    QByteArray content;
    char buffer[4096];
    // EINTR retries the read; any other read error fails. With a limit of 4096, a 4096-byte file
    // passes, but a 5000-byte file fails at its second read (4096 + 904 > 4096).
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
    // aContent is left untouched on every failure.
    if (ok)
        aContent = content;
    return ok;
}

bool gpReadSysfsAttribute(const QString &acPath, QString &aText)
{
    QByteArray content;
    if (!gpReadBoundedFile(acPath, kSysfsAttributeLimit, content))
        return false;
    // Only one newline is removed: "1\n" gives "1", while "\n\n" leaves "\n" and then fails the
    // ASCII check. An empty file gives an empty text and true.
    if (content.endsWith('\n'))
        content.chop(1);
    if (!gpIsPrintableAscii(content))
        return false;
    aText = QString::fromLatin1(content);
    return true;
}
