// Where the local servers of one user live on Linux, so that another account can neither
// connect to them nor take their names:
//
//   $XDG_RUNTIME_DIR/<file>                  when XDG_RUNTIME_DIR is an absolute path to a
//                                            private folder (below); it is never created;
//   <cache>/dravenloop-<host>/<file>         otherwise; <cache> is $XDG_CACHE_HOME when that
//                                            is an absolute path, else ~/.cache ($HOME, else
//                                            the home folder of the password database);
//                                            <host> is the machine's host name, made one
//                                            harmless path component (gpLocalServerFolderName).
//                                            Missing folders on the way are created with mode
//                                            0700.
//
// A private folder is one that gpResolvePrivateFolder (PrivateFolderPath.h) accepts: a real
// folder of this user with no access for group or others, every folder on its resolved path
// owned by this user or root and writable by nobody else. The answer is that resolved path, so
// a link on the way can't be turned elsewhere afterwards. The shared temp folder is therefore
// never used: anybody may write there. <file> comes from the server name by
// gpLocalServerFileName (LocalServerFileName.h).

#include "LocalServerLocation.h"

#include "LocalServerFileName.h"
#include "LocalServerHostName.h"
#include "PrivateFolderPath.h"
#include "UserPlatform.h"

#include <QDir>
#include <QFile>


namespace {
// $HOME, else the home folder of the user's account.
QString gpHomeFolder()
{
    QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        UserPlatform::mpGet()->mpGetHomeFolder(home);
    return home;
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

// The folder below the cache folder, created (with the cache folder, when missing) where the
// whole path is safe.
QString gpCacheServerFolder(QString &aError)
{
    const QString cache = gpCacheFolder();
    if (cache.isEmpty()) {
        aError += QStringLiteral("No home folder for a folder of local servers.");
        return QString();
    }
    const QString folder =
        cache + QLatin1Char('/') + gpLocalServerFolderName(gpLocalServerHostName());
    QString error;
    const QString resolved = gpResolvePrivateFolder(folder, true, error);
    aError += error;
    return resolved;
}

// $XDG_RUNTIME_DIR when it names a private folder; empty otherwise, with the reason (and the
// walk's own, which names the folder on the path it refused) in aError when it names one at
// all. Nothing is created.
QString gpRuntimeFolder(QString &aError)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return QString();
    QString why;
    const QString resolved = QDir::isAbsolutePath(runtime)
                                 ? gpResolvePrivateFolder(QDir::cleanPath(runtime), false, why)
                                 : QString();
    if (resolved.isEmpty()) {
        aError = QStringLiteral("XDG_RUNTIME_DIR <<%1>> is not a private folder of this user. ")
                     .arg(runtime);
        if (!why.isEmpty())
            aError += why + QLatin1Char(' ');
    }
    return resolved;
}
} // namespace

QString LocalServerLocation::mpGetServerFolder(QString &aError, bool *apIsRuntimeFolder)
{
    aError.clear();
    const QString runtime = gpRuntimeFolder(aError);
    if (apIsRuntimeFolder)
        *apIsRuntimeFolder = !runtime.isEmpty();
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
