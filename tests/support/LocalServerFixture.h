#pragma once

#include "LocalServerFileName.h"
#include "LocalServerHostName.h"
#include "LocalServerLocation.h"
#include "PrivateTemporaryDir.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The folder of local servers below the cache folder acCache, on this machine: its name holds
// the host name as the system gives it now, made one harmless component.
inline QString gpCacheServerFolder(const QString &acCache)
{
    return acCache + QLatin1Char('/') + gpLocalServerFolderName(gpLocalServerHostName());
}

// A launcher's single-instance server (its socket "dravenlooplauncher_<user>") is in the folder.
inline bool gpHoldsLauncherServer(const QString &acFolder)
{
    const QStringList entries = QDir(acFolder).entryList(QDir::System);
    return !entries.filter(QStringLiteral("dravenlooplauncher_")).isEmpty();
}

// Gives a test its own private folder for local servers (XDG_RUNTIME_DIR) while it lives; it
// lies where local servers may live (PrivateTemporaryDir.h), not in the shared temp folder.
class LocalServerFixture
{
public:
    LocalServerFixture() : mOldRuntime(qgetenv("XDG_RUNTIME_DIR"))
    {
        QFile::setPermissions(mFolder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mFolder.path()));
    }
    ~LocalServerFixture()
    {
        if (mOldRuntime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", mOldRuntime);
    }

    QString mpFolder() const { return mFolder.path(); }
    QString mpPath(const QString &acName) const
    {
        QString error;
        return LocalServerLocation::mpGetServerPath(acName, error);
    }

    // Leaves a socket file behind with nobody listening, as a killed server does.
    static bool mpMakeStaleSocket(const QString &acPath)
    {
        const QByteArray path = QFile::encodeName(acPath);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::copy(path.constBegin(), path.constEnd(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return bound && QFile::exists(acPath);
    }

    static ino_t mpInode(const QString &acPath)
    {
        struct stat info {};
        ::stat(QFile::encodeName(acPath).constData(), &info);
        return info.st_ino;
    }

private:
    PrivateTemporaryDir mFolder;
    QByteArray mOldRuntime;
};
