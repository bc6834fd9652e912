#include "LocalServerLocation.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A real folder (no symbolic link) owned by this user, closed to group and others.
bool gpIsPrivateFolder(const QString &acPath)
{
    struct stat info;
    if (::lstat(QFile::encodeName(acPath).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

QString gpRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty() || !QDir::isAbsolutePath(runtime))
        return QString();
    const QString cleaned = QDir::cleanPath(runtime);
    return gpIsPrivateFolder(cleaned) ? cleaned : QString();
}

QString gpTempFolder(QString &aError)
{
    const QString folder = QDir::cleanPath(QDir::tempPath()) +
                           QStringLiteral("/dravenloop-%1").arg(::geteuid());
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) == 0) {
        ::chmod(encoded.constData(), 0700); // a restrictive umask must not lock us out
    } else if (errno != EEXIST) {
        aError = QStringLiteral("Could not create folder <<%1>>.").arg(folder);
        return QString();
    }
    if (!gpIsPrivateFolder(folder)) {
        aError = QStringLiteral("Folder <<%1>> is not a private folder of this user.").arg(folder);
        return QString();
    }
    return folder;
}
} // namespace

QString LocalServerLocation::mpGetServerFolder(QString &aError)
{
    const QString runtime = gpRuntimeFolder();
    return runtime.isEmpty() ? gpTempFolder(aError) : runtime;
}

QString LocalServerLocation::mpGetServerPath(const QString &acName, QString &aError)
{
    const QString folder = mpGetServerFolder(aError);
    if (folder.isEmpty())
        return QString();
    const QString path = folder + QLatin1Char('/') + gpLocalServerFileName(acName, folder);
    if (QFile::encodeName(path).size() > kLocalServerMaxPathBytes) {
        aError = QStringLiteral("Folder <<%1>> is too long for a socket address.").arg(folder);
        return QString();
    }
    return path;
}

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
