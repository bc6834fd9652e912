/*
 * Reads one small sysfs attribute, relative to an open folder, in a single read. Only a regular
 * file holding at most 4096 bytes of printable ASCII (apart from one trailing newline) is
 * accepted.
 */
#include "SysfsAttribute.h"

#include "BoundedFile.h"

#include <algorithm>
#include <cerrno>

#include <unistd.h>

namespace {
constexpr int kSysfsAttributeLimit = 4096;

bool gpIsPrintableAscii(const QByteArray &acText)
{
    return std::all_of(acText.cbegin(), acText.cend(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}
} // namespace

bool gpReadSysfsAttribute(int aFolderFd, const QByteArray &acPath, QString &aText, bool *apIsFile)
{
    const FileDescriptor fd = gpOpenRegularFile(aFolderFd, acPath);
    if (apIsFile)
        *apIsFile = fd.mpGet() >= 0;
    if (fd.mpGet() < 0)
        return false;
    // The one spare byte lets a read of 4097 bytes show that the attribute is too long.
    char buffer[kSysfsAttributeLimit + 1];
    ssize_t count;
    do {
        count = ::read(fd.mpGet(), buffer, sizeof buffer);
    } while (count < 0 && errno == EINTR);
    // On failure, aText is left as it was.
    if (count <= 0 || count > kSysfsAttributeLimit)
        return false;
    QByteArray text(buffer, int(count));
    if (text.endsWith('\n'))
        text.chop(1);
    if (!gpIsPrintableAscii(text))
        return false;
    aText = QString::fromLatin1(text);
    return true;
}
