#include "PrivateFolderPath.h"

#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {
// The system's own limit on the symbolic links followed for one path.
constexpr int kMaxLinks = 40;

// The components of a path, without empty ones and ".".
QList<QByteArray> gpComponents(const QByteArray &acPath)
{
    QList<QByteArray> components;
    for (const QByteArray &component : acPath.split('/')) {
        if (!component.isEmpty() && component != ".")
            components << component;
    }
    return components;
}

// One walk from "/" to the folder asked for. It holds a descriptor of every folder it passed,
// and looks up, creates and opens each next one relative to the folder before it, so what
// it checked is what it goes on from. A folder on the way is opened as a path only: that needs
// no read access, only the right to pass through (a folder of mode 0711 is fine), and is all
// that fstat and the lookups relative to it need. The last folder, where the servers live, is
// opened for reading.
class FolderWalk
{
public:
    FolderWalk(const QString &acPath, bool aCreate)
        : mPath(acPath), mCreate(aCreate), mPending(gpComponents(QFile::encodeName(acPath)))
    {
    }
    ~FolderWalk()
    {
        for (int fd : mFds)
            ::close(fd);
    }
    FolderWalk(const FolderWalk &) = delete;
    FolderWalk &operator=(const FolderWalk &) = delete;

    QString mpRun(QString &aError);

private:
    bool mpStep(const QByteArray &acName);
    bool mpEnter(const QByteArray &acName, bool aCreated);
    bool mpFailToOpen(const QByteArray &acName, bool aCreated);
    bool mpFollowLink(const QByteArray &acName);
    void mpLeave();
    bool mpCheckPassage();
    bool mpCheckLast();
    QString mpResolved() const;
    bool mpMayRead() const;
    QString mpChild(const QByteArray &acName) const;
    bool mpFailNotFolder(const QByteArray &acName);
    bool mpFailClosed(const QString &acFolder, const struct stat &acInfo, const char *apAccess);
    bool mpFail(const QString &acReason);

    const QString mPath;
    const bool mCreate;
    QList<QByteArray> mPending;
    std::vector<int> mFds;
    QList<QByteArray> mNames;
    int mLinks = 0;
    QString mError;
};

QString FolderWalk::mpRun(QString &aError)
{
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    bool ok = root >= 0 && mPath.startsWith(QLatin1Char('/'));
    if (root >= 0)
        mFds.push_back(root);
    ok = ok ? mpCheckPassage() : mpFail(QStringLiteral("Could not find folder <<%1>>.").arg(mPath));
    while (ok && !mPending.isEmpty()) {
        const QByteArray name = mPending.takeFirst();
        if (name == "..")
            mpLeave();
        else
            ok = mpStep(name);
    }
    if (ok && mpCheckLast())
        return mpResolved();
    aError = mError;
    return QString();
}

// The next component: a folder (created when missing and allowed) or a link to follow.
bool FolderWalk::mpStep(const QByteArray &acName)
{
    struct stat info;
    if (::fstatat(mFds.back(), acName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode))
            return mpFollowLink(acName);
        if (S_ISDIR(info.st_mode))
            return mpEnter(acName, false);
        if (mPending.isEmpty())
            return mpFail(QStringLiteral("Folder <<%1>> is not a private folder of this user.").arg(mPath));
        return mpFailNotFolder(acName);
    }
    // The folder the walk is in may not be entered (searched) by this user; where it may not
    // be read either, it cannot be opened at all.
    if (errno == EACCES && ::fstat(mFds.back(), &info) == 0)
        return mpFailClosed(mpResolved(), info, mpMayRead() ? "entered" : "opened");
    if (errno != ENOENT || !mCreate)
        return mpFail(QStringLiteral("Could not find folder <<%1>>.").arg(mPath));
    if (::mkdirat(mFds.back(), acName.constData(), 0700) == 0)
        return mpEnter(acName, true);
    if (errno != EEXIST)
        return mpFail(QStringLiteral("Could not create folder <<%1>>.").arg(mPath));
    return mpEnter(acName, false);
}

bool FolderWalk::mpEnter(const QByteArray &acName, bool aCreated)
{
    // A restrictive umask must not lock the user out of a folder made for him: its mode is
    // set before it is opened, which needs search (and, for the last one, read) access. Only
    // this user or root can have changed the name since, in the folder just checked; the
    // checks after opening still hold.
    if (aCreated && ::fchmodat(mFds.back(), acName.constData(), 0700, 0) != 0)
        return mpFail(QStringLiteral("Could not create folder <<%1>>.").arg(mPath));
    const int access = mPending.isEmpty() ? O_RDONLY : O_PATH;
    const int fd = ::openat(mFds.back(), acName.constData(),
                            access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return mpFailToOpen(acName, aCreated);
    mFds.push_back(fd);
    mNames << acName;
    // The last folder has a stricter check of its own when the walk ends.
    return mPending.isEmpty() || mpCheckPassage();
}

// Why the folder acName, found or just made, could not be opened; errno tells.
bool FolderWalk::mpFailToOpen(const QByteArray &acName, bool aCreated)
{
    const int error = errno;
    struct stat info;
    if (error == ENOTDIR)
        return mpFailNotFolder(acName);
    if (aCreated)
        return mpFail(QStringLiteral("Could not create folder <<%1>>.").arg(mPath));
    if (error == EACCES
        && ::fstatat(mFds.back(), acName.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return mpFailClosed(mpChild(acName), info, "opened");
    return mpFail(QStringLiteral("Could not open folder <<%1>> on the path to <<%2>>.")
                      .arg(mpChild(acName), mPath));
}

// The link's target takes its place; the folder holding the link was checked, so only this
// user or root can have put it there.
bool FolderWalk::mpFollowLink(const QByteArray &acName)
{
    if (mPending.isEmpty())
        return mpFail(QStringLiteral("Folder <<%1>> is not a private folder of this user.").arg(mPath));
    if (++mLinks > kMaxLinks)
        return mpFail(QStringLiteral("Too many symbolic links on the path to <<%1>>.").arg(mPath));
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(mFds.back(), acName.constData(), target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return mpFail(QStringLiteral("Could not find folder <<%1>>.").arg(mPath));
    if (target[0] == '/') {
        while (mFds.size() > 1)
            mpLeave();
    }
    mPending = gpComponents(QByteArray(target, int(length))) + mPending;
    return true;
}

// "..": back to the folder before; "/" is its own parent.
void FolderWalk::mpLeave()
{
    if (mFds.size() < 2)
        return;
    ::close(mFds.back());
    mFds.pop_back();
    mNames.removeLast();
}

// A folder on the way: only this user or root may change it.
bool FolderWalk::mpCheckPassage()
{
    struct stat info;
    if (::fstat(mFds.back(), &info) == 0 && (info.st_uid == ::geteuid() || info.st_uid == 0)
        && (info.st_mode & 022) == 0)
        return true;
    return mpFail(QStringLiteral("Folder <<%1>> on the path to <<%2>> is not owned by this user or "
                                 "root, or others may write to it.")
                      .arg(mpResolved(), mPath));
}

// The folder itself: this user's, closed to everybody else.
bool FolderWalk::mpCheckLast()
{
    struct stat info;
    if (::fstat(mFds.back(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0)
        return true;
    return mpFail(QStringLiteral("Folder <<%1>> is not a private folder of this user.").arg(mPath));
}

// Whether this user may read the folder the walk is in (held as a path only): opened again
// through /proc, which checks the access as a new open does.
bool FolderWalk::mpMayRead() const
{
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(mFds.back());
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString FolderWalk::mpResolved() const
{
    QByteArray path;
    for (const QByteArray &name : mNames)
        path += '/' + name;
    return path.isEmpty() ? QStringLiteral("/") : QFile::decodeName(path);
}

// The resolved path of acName in the folder the walk is in.
QString FolderWalk::mpChild(const QByteArray &acName) const
{
    const QString resolved = mpResolved();
    return (resolved == QLatin1String("/") ? QString() : resolved) + QLatin1Char('/')
           + QFile::decodeName(acName);
}

// Something other than a folder (a file, a socket) where the walk must go on.
bool FolderWalk::mpFailNotFolder(const QByteArray &acName)
{
    return mpFail(QStringLiteral("<<%1>> on the path to <<%2>> is not a folder.")
                      .arg(mpChild(acName), mPath));
}

// A folder that is there but that this user may not open (read) or enter (search), said with
// the owner and mode that tell why.
bool FolderWalk::mpFailClosed(const QString &acFolder, const struct stat &acInfo,
                              const char *apAccess)
{
    const QString onThePath =
        acFolder == mPath ? QString() : QStringLiteral(" on the path to <<%1>>").arg(mPath);
    return mpFail(
        QStringLiteral("Folder <<%1>>%2 cannot be %3 by this user: it is owned by uid %4, mode %5.")
            .arg(acFolder, onThePath, QLatin1String(apAccess), QString::number(acInfo.st_uid),
                 QString::number(acInfo.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0'))));
}

bool FolderWalk::mpFail(const QString &acReason)
{
    mError = acReason;
    return false;
}
} // namespace

QString gpResolvePrivateFolder(const QString &acPath, bool aCreate, QString &aError)
{
    return FolderWalk(acPath, aCreate).mpRun(aError);
}
