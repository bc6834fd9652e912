#include "LocalServerLocation.h"

#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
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

// $XDG_RUNTIME_DIR when it is safe; otherwise empty, with the reason when it is set at all.
QString gpRuntimeFolder(QString &aError)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    const QString cleaned = QDir::cleanPath(runtime);
    if (QDir::isAbsolutePath(runtime) && gpIsPrivateFolder(cleaned))
        return cleaned;
    aError = QStringLiteral("XDG_RUNTIME_DIR <<%1>> is not a private folder of this user. ")
                 .arg(runtime);
    return QString();
}

QString gpHomeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    struct passwd entry;
    struct passwd *found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr)
        return QString();
    return QFile::decodeName(found->pw_dir);
}

// $XDG_CACHE_HOME when absolute (a relative one is ignored), else ~/.cache; empty without a
// home folder.
QString gpCacheFolder()
{
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (QDir::isAbsolutePath(cache))
        return QDir::cleanPath(cache);
    const QString home = gpHomeFolder();
    return QDir::isAbsolutePath(home) ? QDir::cleanPath(home + QStringLiteral("/.cache"))
                                      : QString();
}

// Creates the folder with mode 0700 when it is missing (a restrictive umask must not lock us
// out); true when it exists afterwards.
bool gpMakePrivateFolder(const QString &acPath)
{
    const QByteArray encoded = QFile::encodeName(acPath);
    if (::mkdir(encoded.constData(), 0700) == 0)
        return ::chmod(encoded.constData(), 0700) == 0;
    return errno == EEXIST;
}

// Creates the missing folders of an absolute path, each with mode 0700 (as the XDG rules ask of
// the cache folder); folders that exist are left as they are.
bool gpMakePath(const QString &acPath)
{
    int slash = 0;
    while ((slash = acPath.indexOf(QLatin1Char('/'), slash + 1)) > 0) {
        if (!gpMakePrivateFolder(acPath.left(slash)))
            return false;
    }
    return gpMakePrivateFolder(acPath);
}

QString gpCacheServerFolder(QString &aError)
{
    const QString cache = gpCacheFolder();
    if (cache.isEmpty()) {
        aError += QStringLiteral("No home folder for a folder of local servers.");
        return QString();
    }
    const QString folder = cache + QStringLiteral("/dravenloop-") + QSysInfo::machineHostName();
    if (!gpMakePath(cache) || !gpMakePrivateFolder(folder)) {
        aError += QStringLiteral("Could not create folder <<%1>>.").arg(folder);
        return QString();
    }
    if (!gpIsPrivateFolder(folder)) {
        aError += QStringLiteral("Folder <<%1>> is not a private folder of this user.").arg(folder);
        return QString();
    }
    return folder;
}
} // namespace

QString LocalServerLocation::mpGetServerFolder(QString &aError)
{
    aError.clear();
    const QString runtime = gpRuntimeFolder(aError);
    if (!runtime.isEmpty())
        return runtime;
    const QString folder = gpCacheServerFolder(aError);
    if (!folder.isEmpty())
        aError.clear();
    return folder;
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
