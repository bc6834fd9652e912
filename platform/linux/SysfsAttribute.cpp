#include "SysfsAttribute.h"

#include "BoundedFile.h"

#include <QByteArray>

namespace {
constexpr qint64 kSysfsAttributeLimit = 4096;

bool gpIsPrintableAscii(const QByteArray &acText)
{
    for (const char c : acText) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}
} // namespace

bool gpReadSysfsAttribute(const QString &acPath, QString &aText)
{
    QByteArray content;
    if (!gpReadBoundedFile(acPath, kSysfsAttributeLimit, content))
        return false;
    if (content.endsWith('\n'))
        content.chop(1);
    if (!gpIsPrintableAscii(content))
        return false;
    aText = QString::fromLatin1(content);
    return true;
}
