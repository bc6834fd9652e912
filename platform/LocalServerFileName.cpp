/*
 * Turns server names into socket file names that fit a socket address, with a hash as the
 * fallback, and turns host names into percent-escaped folder names.
 */
#include "LocalServerFileName.h"

#include <QByteArray>
#include <QCryptographicHash>

QString gpLocalServerFileName(const QString &acName, const QString &acFolder)
{
    const QByteArray name = acName.toUtf8();
    // The 1 counts the '/' joining folder and name: a 90-byte folder leaves 16 bytes for the name.
    const bool usable = !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
                        !name.contains('\0') &&
                        acFolder.toUtf8().size() + 1 + name.size() <= kLocalServerMaxPathBytes;
    if (usable)
        return acName;
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex();
    // 32 hex digits are the first 16 bytes of the digest; toHex writes lower case.
    return QStringLiteral("dravenloop-") + QString::fromLatin1(digest.left(32));
}

QString gpLocalServerFolderName(const QByteArray &acHostName)
{
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray name("dravenloop-");
    for (const char byte : acHostName) {
        const unsigned char value = static_cast<unsigned char>(byte);
        const bool plain = (value >= 'a' && value <= 'z') || (value >= 'A' && value <= 'Z') ||
                           (value >= '0' && value <= '9') || value == '-' || value == '.' ||
                           value == '_' || value == '~';
        if (plain)
            name += byte;
        else
            name += QByteArray(1, '%') + kHex[value >> 4] + kHex[value & 0xf];
    }
    return QString::fromLatin1(name);
}
