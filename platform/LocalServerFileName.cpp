#include "LocalServerFileName.h"

#include <QByteArray>
#include <QCryptographicHash>

QString gpLocalServerFileName(const QString &acName, const QString &acFolder)
{
    const QByteArray name = acName.toUtf8();
    const bool usable = !name.isEmpty() && name != "." && name != ".." && !name.contains('/') &&
                        !name.contains('\0') &&
                        acFolder.toUtf8().size() + 1 + name.size() <= kLocalServerMaxPathBytes;
    if (usable)
        return acName;
    const QByteArray digest = QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex();
    return QStringLiteral("dravenloop-") + QString::fromLatin1(digest.left(32));
}
