#include "LocalServerFileName.h"
#include "LocalServerFixture.h"
#include "LocalServerLocation.h"
#include "PrivateNamespace.h"
#include "PrivateTemporaryDir.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {
const QString kRuntime = "/run/user/1000";

void gpChmod(const QString &acPath, mode_t aMode)
{
    ::chmod(QFile::encodeName(acPath).constData(), aMode);
}

mode_t gpMode(const QString &acPath)
{
    struct stat info {};
    ::lstat(QFile::encodeName(acPath).constData(), &info);
    return info.st_mode & 07777;
}

// Makes folders and links below acBase, one step each: "d <path> <octal mode> [owner uid]" or
// "l <path> <target>" (a target with a leading '/' lies below acBase too).
bool gpMakeTree(const QString &acBase, const QStringList &acSteps)
{
    for (const QString &step : acSteps) {
        const QStringList parts = step.split(' ');
        const QByteArray path = QFile::encodeName(acBase + parts[1]);
        bool ok;
        if (parts[0] == "l") {
            const QString target = parts[2].startsWith('/') ? acBase + parts[2] : parts[2];
            ok = ::symlink(QFile::encodeName(target).constData(), path.constData()) == 0;
        } else {
            ok = ::mkdir(path.constData(), 0700) == 0
                 && ::chmod(path.constData(), parts[2].toUInt(nullptr, 8)) == 0
                 && (parts.size() < 4
                     || ::chown(path.constData(), parts[3].toUInt(), parts[3].toUInt()) == 0);
        }
        if (!ok) {
            qWarning("could not make %s", qPrintable(step));
            return false;
        }
    }
    return true;
}

// The Python peer of README.md, as it stands there; empty without Python, "-" when the README
// holds no such snippet.
QString gpReadmePeer()
{
    if (!QFileInfo::exists("/usr/bin/python3"))
        return QString();
    QFile readme(DRAVENLOOP_README);
    const QString text = readme.open(QIODevice::ReadOnly) ? QString::fromUtf8(readme.readAll()) : QString();
    const int intro = text.indexOf("A peer in any language computes the same path");
    const int start = text.indexOf("```python\n", intro);
    const int end = text.indexOf("\n```", start + 1);
    if (intro < 0 || start < 0 || end < 0)
        return "-";
    return text.mid(start + 10, end - start - 10);
}

// This thread (and the processes it starts) sees the host name given, in a UTS namespace of
// its own, for the life of the object; the machine's own when the name is empty.
class HostNameOfItsOwn
{
public:
    explicit HostNameOfItsOwn(const QByteArray &acName) : mWanted(!acName.isEmpty())
    {
        char old[256] = {};
        if (!mWanted || ::gethostname(old, sizeof old - 1) != 0)
            return;
        mOld = old;
        mSet = gpEnterOwnHostName(acName.constData(), size_t(acName.size()));
    }
    ~HostNameOfItsOwn()
    {
        if (mSet)
            ::sethostname(mOld.constData(), size_t(mOld.size()));
    }
    HostNameOfItsOwn(const HostNameOfItsOwn &) = delete;
    HostNameOfItsOwn &operator=(const HostNameOfItsOwn &) = delete;
    // False when a name was asked for but could not be set.
    bool mpIsSet() const { return mSet || !mWanted; }

private:
    const bool mWanted;
    QByteArray mOld;
    bool mSet = false;
};

// The supplementary groups of this process; false when they could not be read.
bool gpReadGroups(std::vector<gid_t> &aGroups)
{
    const int count = ::getgroups(0, nullptr);
    if (count < 0)
        return false;
    aGroups.resize(size_t(count));
    return ::getgroups(count, aGroups.data()) == count;
}

// This process acts as another user for the life of the object (root only): its effective uid
// and gid become aId and it keeps no supplementary groups, so the access checks of the system
// and the walk's "this user" are that user's alone, without root's groups; with aId -1 it stays
// as it is. The groups, gid and uid it had are put back in reverse order. The calls change
// every thread of the process. A switch that fails is said and leaves everything as it was
// (mpIsSet is false: the test fails); one that cannot be undone ends the run.
class EffectiveUser
{
public:
    explicit EffectiveUser(int aId) : mOldUid(::geteuid()), mOldGid(::getegid())
    {
        if (aId < 0) {
            mSet = true;
            return;
        }
        if (!gpReadGroups(mOldGroups) || ::setgroups(0, nullptr) != 0) {
            qWarning("could not drop the supplementary groups: %s", strerror(errno));
            return;
        }
        if (::setegid(gid_t(aId)) != 0) {
            qWarning("could not become gid %d: %s", aId, strerror(errno));
            mpRestoreGroups();
            return;
        }
        if (::seteuid(uid_t(aId)) != 0) {
            qWarning("could not become uid %d: %s", aId, strerror(errno));
            mpRestoreGid();
            mpRestoreGroups();
            return;
        }
        mSet = mSwitched = true;
    }
    ~EffectiveUser()
    {
        if (!mSwitched)
            return;
        if (::seteuid(mOldUid) != 0)
            qFatal("could not become uid %u again", unsigned(mOldUid));
        mpRestoreGid();
        mpRestoreGroups();
    }
    EffectiveUser(const EffectiveUser &) = delete;
    EffectiveUser &operator=(const EffectiveUser &) = delete;
    bool mpIsSet() const { return mSet; }

private:
    void mpRestoreGid()
    {
        if (::setegid(mOldGid) != 0)
            qFatal("could not become gid %u again", unsigned(mOldGid));
    }
    void mpRestoreGroups()
    {
        if (::setgroups(mOldGroups.size(), mOldGroups.data()) != 0)
            qFatal("could not take back %zu supplementary groups", mOldGroups.size());
    }

    const uid_t mOldUid;
    const gid_t mOldGid;
    std::vector<gid_t> mOldGroups;
    bool mSet = false;
    bool mSwitched = false;
};

// Sets an environment variable for the life of the object (unset when empty).
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char *apName, const QString &acValue) : mName(apName), mOld(qgetenv(apName))
    {
        mpSet(acValue.toLocal8Bit());
    }
    ~ScopedEnvironment() { mpSet(mOld); }

private:
    void mpSet(const QByteArray &acValue)
    {
        if (acValue.isEmpty())
            qunsetenv(mName);
        else
            qputenv(mName, acValue);
    }
    const char *mName;
    QByteArray mOld;
};
} // namespace

class TestLocalServerLocation : public QObject
{
    Q_OBJECT

private slots:
    void runtimeFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("used");
        QTest::newRow("private") << "private" << true;
        QTest::newRow("private, trailing slash") << "trailing slash" << true;
        QTest::newRow("group may read") << "0750" << false;
        QTest::newRow("others may enter") << "0701" << false;
        QTest::newRow("symbolic link") << "symlink" << false;
        QTest::newRow("a file") << "file" << false;
        QTest::newRow("relative") << "relative" << false;
        QTest::newRow("other owner") << "other owner" << false;
        QTest::newRow("missing: never created") << "missing" << false;
        QTest::newRow("in a folder open to all (sticky)") << "in shared" << false;
        QTest::newRow("in a folder of another user") << "in other" << false;
        QTest::newRow("a link on the way: the resolved path") << "through a link" << true;
    }
    // The runtime folder comes first; where it is refused, the folder below the cache folder.
    void runtimeFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, used);
        PrivateTemporaryDir base;
        PrivateTemporaryDir cache;
        const QString folder = base.path() + "/runtime";
        QVERIFY(QDir().mkdir(folder));
        gpChmod(folder, 0700);
        QString runtime = folder;
        if (kind == "trailing slash")
            runtime += "/";
        else if (kind == "0750" || kind == "0701")
            gpChmod(folder, kind.toUInt(nullptr, 8));
        else if (kind == "symlink")
            QVERIFY(QFile::link(folder, runtime = base.path() + "/link"));
        else if (kind == "file")
            QVERIFY(QFile(runtime = base.path() + "/file").open(QIODevice::WriteOnly));
        else if (kind == "relative")
            runtime = "runtime";
        else if (kind == "other owner" || kind == "in other") {
            if (::geteuid() != 0)
                QSKIP("giving the folder to another uid needs root");
            const QString owned = kind == "in other" ? base.path() : folder;
            QCOMPARE(::chown(QFile::encodeName(owned).constData(), 65534, 65534), 0);
        } else if (kind == "missing")
            runtime = folder + "/missing";
        else if (kind == "in shared")
            gpChmod(base.path(), 01777);
        else if (kind == "through a link")
            QVERIFY(QFile::link(base.path(), runtime = cache.path() + "/link"));
        if (kind == "through a link")
            runtime += "/runtime";
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime);
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", cache.path());
        QString error;
        const QString expected = used ? folder : gpCacheServerFolder(cache.path());
        QCOMPARE(LocalServerLocation::mpGetServerPath("keyward", error), expected + "/keyward");
        QVERIFY(error.isEmpty());
        bool isRuntimeFolder = !used;
        QCOMPARE(LocalServerLocation::mpGetServerFolder(error, &isRuntimeFolder), expected);
        QCOMPARE(isRuntimeFolder, used);
        QVERIFY(kind != "missing" || !QFileInfo::exists(runtime));
    }

    // Without a runtime folder: $XDG_CACHE_HOME when absolute, else ~/.cache ($HOME).
    void cacheFolder_data()
    {
        QTest::addColumn<QString>("xdgCache");
        QTest::addColumn<QString>("expected"); // below the temporary home
        QTest::newRow("XDG_CACHE_HOME") << "/elsewhere/cache" << "/elsewhere/cache";
        QTest::newRow("XDG_CACHE_HOME with a trailing slash") << "/elsewhere/cache/" << "/elsewhere/cache";
        QTest::newRow("no XDG_CACHE_HOME") << "" << "/home/.cache";
        QTest::newRow("relative XDG_CACHE_HOME is ignored") << "cache" << "/home/.cache";
    }
    void cacheFolder()
    {
        QFETCH(QString, xdgCache);
        QFETCH(QString, expected);
        PrivateTemporaryDir base;
        QVERIFY(QDir().mkdir(base.path() + "/home"));
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment home("HOME", base.path() + "/home");
        ScopedEnvironment cacheVariable("XDG_CACHE_HOME",
                                        xdgCache.startsWith('/') ? base.path() + xdgCache : xdgCache);
        QString error;
        QCOMPARE(LocalServerLocation::mpGetServerFolder(error), gpCacheServerFolder(base.path() + expected));
        QVERIFY(error.isEmpty());
    }

    // The cache folder, when missing, and the folder in it are created private, even under a
    // restrictive umask; the same folder is found again.
    void cacheFolderIsCreatedPrivate_data()
    {
        QTest::addColumn<int>("uid"); // the user the walk runs as; -1: this process's own
        QTest::newRow("this process's user") << -1;
        QTest::newRow("a user without root's rights") << 65534;
    }
    void cacheFolderIsCreatedPrivate()
    {
        QFETCH(int, uid);
        if (uid >= 0 && ::geteuid() != 0)
            QSKIP("walking as another uid needs root");
        PrivateTemporaryDir home;
        if (uid >= 0)
            QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), uid_t(uid), gid_t(uid)), 0);
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", QString());
        ScopedEnvironment homeVariable("HOME", home.path());
        QString error;
        QString folder;
        QString again;
        {
            EffectiveUser user(uid);
            QVERIFY(user.mpIsSet());
            const mode_t oldMask = ::umask(0777);
            folder = LocalServerLocation::mpGetServerFolder(error);
            ::umask(oldMask);
            again = LocalServerLocation::mpGetServerFolder(error);
        }
        QVERIFY2(!folder.isEmpty(), qPrintable(error));
        QCOMPARE(folder, gpCacheServerFolder(home.path() + "/.cache"));
        QCOMPARE(gpMode(home.path() + "/.cache"), mode_t(0700));
        QCOMPARE(gpMode(folder), mode_t(0700));
        QCOMPARE(again, folder);
    }

    // A folder that another account made in the shared temp folder under the name the
    // launcher once used there changes nothing: the temp folder is not used at all.
    void squattedTempFolderIsNotUsed()
    {
        if (::geteuid() != 0)
            QSKIP("giving the folder to another uid needs root");
        QTemporaryDir temp;
        PrivateTemporaryDir cache;
        const QString squatted = temp.path() + QString("/dravenloop-%1").arg(::geteuid());
        QVERIFY(QDir().mkdir(squatted));
        QCOMPARE(::chown(QFile::encodeName(squatted).constData(), 65534, 65534), 0);
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment tmp("TMPDIR", temp.path());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", cache.path());
        QString error;
        QCOMPARE(LocalServerLocation::mpGetServerFolder(error), gpCacheServerFolder(cache.path()));
        QVERIFY(error.isEmpty());
    }

    void unsafeCacheFolderIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << "0755";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("a file") << "file";
        QTest::newRow("other owner") << "other owner";
    }
    void unsafeCacheFolderIsRefused()
    {
        QFETCH(QString, kind);
        PrivateTemporaryDir cache;
        PrivateTemporaryDir elsewhere;
        const QString folder = gpCacheServerFolder(cache.path());
        if (kind == "symlink") {
            gpChmod(elsewhere.path(), 0700);
            QVERIFY(QFile::link(elsewhere.path(), folder));
        } else if (kind == "file") {
            QVERIFY(QFile(folder).open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkdir(folder));
            gpChmod(folder, kind == "0755" ? 0755 : 0700);
            if (kind == "other owner") {
                if (::geteuid() != 0)
                    QSKIP("giving the folder to another uid needs root");
                QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
            }
        }
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", cache.path());
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerPath("keyward", error).isEmpty());
        QCOMPARE(error, QString("Folder <<%1>> is not a private folder of this user.").arg(folder));
    }

    // Every folder on the way to the cache folder, links followed, must be this user's or root's
    // and writable by nobody else; the folder is created at the link's target, and that is the
    // answer. Paths below the temporary folder.
    void wholePathIsChecked_data()
    {
        QTest::addColumn<QStringList>("setup");   // "d <path> <mode> [uid]" or "l <path> <target>"
        QTest::addColumn<QString>("cache");       // XDG_CACHE_HOME
        QTest::addColumn<QString>("expected");    // the folder; empty: refused
        QTest::addColumn<QString>("refusal");     // the folder on the way that is refused
        QTest::addColumn<int>("uid");             // the user the walk runs as; -1: this process's
        QTest::newRow("link to another user's folder open to all")
            << QStringList{"d /other 0777 65534", "l /cache /other"} << "/cache" << "" << "/other"
            << -1;
        QTest::newRow("link to another user's private folder")
            << QStringList{"d /other 0700 65534", "l /cache /other"} << "/cache" << "" << "/other"
            << -1;
        QTest::newRow("link to a folder open to all, sticky")
            << QStringList{"d /shared 01777", "l /cache /shared"} << "/cache" << "" << "/shared"
            << -1;
        QTest::newRow("a folder above open to the group")
            << QStringList{"d /group 0770", "d /group/cache 0700"} << "/group/cache" << ""
            << "/group" << -1;
        QTest::newRow("a folder above open to others, not the group")
            << QStringList{"d /others 0757", "d /others/cache 0700"} << "/others/cache" << ""
            << "/others" << -1;
        QTest::newRow("a folder above of another user")
            << QStringList{"d /other 0755 65534", "d /other/cache 0700"} << "/other/cache" << ""
            << "/other" << -1;
        QTest::newRow("link to a folder of this user")
            << QStringList{"d /mine 0700", "l /cache /mine"} << "/cache" << "/mine" << "" << -1;
        QTest::newRow("relative link with .., through another link")
            << QStringList{"d /a 0755", "d /b 0700", "l /a/up ..", "l /a/cache up/b"}
            << "/a/cache" << "/b" << "" << -1;
        QTest::newRow("link into a folder to create")
            << QStringList{"d /mine 0700", "l /cache /mine/new/cache"} << "/cache"
            << "/mine/new/cache" << "" << -1;
        // A folder the walk only passes through, as /home of mode 0711 on a shared host.
        QTest::newRow("root's folder above that others may enter, not read")
            << QStringList{"d /passable 0711", "d /passable/home 0700 65534"}
            << "/passable/home/cache" << "/passable/home/cache" << "" << 65534;
        QTest::newRow("a link in root's folder that others may enter, not read")
            << QStringList{"d /passable 0711", "d /passable/home 0700 65534", "l /passable/link home"}
            << "/passable/link/cache" << "/passable/home/cache" << "" << 65534;
    }
    void wholePathIsChecked()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, cache);
        QFETCH(QString, expected);
        QFETCH(QString, refusal);
        QFETCH(int, uid);
        if (setup.join(' ').contains(" 65534") && ::geteuid() != 0)
            QSKIP("giving a folder to another uid needs root");
        PrivateTemporaryDir base;
        if (uid >= 0)
            gpChmod(base.path(), 0755);
        QVERIFY(gpMakeTree(base.path(), setup));
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", base.path() + cache);
        QString error;
        QString folder;
        {
            EffectiveUser user(uid);
            QVERIFY(user.mpIsSet());
            folder = LocalServerLocation::mpGetServerFolder(error);
        }
        if (!expected.isEmpty()) {
            QCOMPARE(folder, gpCacheServerFolder(base.path() + expected));
            QCOMPARE(gpMode(folder), mode_t(0700));
            QVERIFY(error.isEmpty());
            return;
        }
        QVERIFY(folder.isEmpty());
        QCOMPARE(error, QString("Folder <<%1>> on the path to <<%2>> is not owned by this user or "
                                "root, or others may write to it.")
                            .arg(base.path() + refusal, gpCacheServerFolder(base.path() + cache)));
        QVERIFY(!QFileInfo::exists(gpCacheServerFolder(base.path() + refusal)));
    }

    // The README shows how a peer in Python computes a server's path: run as it stands there,
    // it gives the same path as the code (or fails where the code finds no safe place).
    void readmePeerComputesTheSamePath_data()
    {
        QTest::addColumn<QStringList>("setup");     // as in wholePathIsChecked
        QTest::addColumn<QString>("runtime");       // XDG_RUNTIME_DIR below the base; "-": unset
        QTest::addColumn<QString>("cache");         // XDG_CACHE_HOME below the base; "-": unset
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("hostName");   // empty: the machine's own
        QTest::addColumn<int>("uid");               // as in wholePathIsChecked
        QTest::newRow("runtime folder") << QStringList{"d /run 0700"} << "/run" << "-"
                                        << "dravenloopclient" << QByteArray() << -1;
        QTest::newRow("runtime folder through a link")
            << QStringList{"d /real 0755", "d /real/run 0700", "l /link /real"} << "/link/run/"
            << "-" << "dravenloopclient" << QByteArray() << -1;
        QTest::newRow("runtime open to others: home")
            << QStringList{"d /run 0755"} << "/run" << "-" << "dravenlooplauncher_Jane Doe"
            << QByteArray() << -1;
        QTest::newRow("runtime through a link in a folder open to all: home")
            << QStringList{"d /shared 01777", "d /real 0700", "d /real/run 0700", "l /shared/link /real"}
            << "/shared/link/run" << "-" << "dravenloopclient" << QByteArray() << -1;
        QTest::newRow("runtime through a link whose target passes a folder open to all: home")
            << QStringList{"d /shared 01777", "d /real 0700", "d /real/run 0700", "l /link shared/../real"}
            << "/link/run" << "-" << "dravenloopclient" << QByteArray() << -1;
        QTest::newRow("runtime through a relative link with .., through another link")
            << QStringList{"d /a 0755", "d /b 0700", "d /b/run 0700", "l /a/up ..", "l /a/r up/b"}
            << "/a/r/run" << "-" << "dravenloopclient" << QByteArray() << -1;
        QTest::newRow("runtime in a folder open to all: cache through a link")
            << QStringList{"d /shared 01777", "d /shared/run 0700", "d /real 0700", "l /c /real"}
            << "/shared/run" << "/c" << "dravenloopkeyward" << QByteArray() << -1;
        QTest::newRow("a name with a slash") << QStringList{"d /run 0700"} << "/run" << "-" << "a/b"
                                             << QByteArray() << -1;
        QTest::newRow("a long name") << QStringList{"d /run 0700"} << "/run" << "-" << QString(100, 'n')
                                     << QByteArray() << -1;
        QTest::newRow("no safe place") << QStringList{"d /shared 01777", "l /c /shared"} << "-" << "/c"
                                       << "dravenloopclient" << QByteArray() << -1;
        QTest::newRow("host name with a slash, a blank and a percent sign")
            << QStringList{} << "-" << "-" << "dravenloopclient" << QByteArray("a/b c%") << -1;
        QTest::newRow("runtime below root's folder that others may enter, not read")
            << QStringList{"d /passable 0711", "d /passable/run 0700 65534"} << "/passable/run"
            << "-" << "dravenloopclient" << QByteArray() << 65534;
        // The peer only looks: the folder it looks for is there already.
        QTest::newRow("cache below root's folder that others may enter, not read")
            << QStringList{"d /passable 0711", "d /passable/cache 0700 65534",
                           "d " + gpCacheServerFolder("/passable/cache") + " 0700 65534"}
            << "-" << "/passable/cache" << "dravenloopclient" << QByteArray() << 65534;
    }
    void readmePeerComputesTheSamePath()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, runtime);
        QFETCH(QString, cache);
        QFETCH(QString, name);
        QFETCH(QByteArray, hostName);
        QFETCH(int, uid);
        const QString peer = gpReadmePeer();
        if (peer.isEmpty())
            QSKIP("/usr/bin/python3 is not installed");
        QVERIFY2(peer != "-", "no Python snippet after \"A peer in any language\" in README.md");
        HostNameOfItsOwn host(hostName);
        if (!host.mpIsSet())
            QSKIP("no host name of its own: a private UTS namespace needs root (CAP_SYS_ADMIN)");
        if (uid >= 0 && ::geteuid() != 0)
            QSKIP("walking as another uid needs root");
        PrivateTemporaryDir base;
        if (uid >= 0)
            gpChmod(base.path(), 0755);
        const QString homeOwner = uid >= 0 ? QString(" %1").arg(uid) : QString();
        QVERIFY(gpMakeTree(base.path(), setup << "d /home 0700" + homeOwner));
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime == "-" ? QString() : base.path() + runtime);
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", cache == "-" ? QString() : base.path() + cache);
        ScopedEnvironment home("HOME", base.path() + "/home");
        QString error;
        QString path;
        QProcess python;
        {
            EffectiveUser user(uid);
            QVERIFY(user.mpIsSet());
            path = LocalServerLocation::mpGetServerPath(name, error);
            python.start("/usr/bin/python3", {"-c", peer + "\nimport sys\nprint(server_path(sys.argv[1], server_folder()))",
                                              name});
            QVERIFY(python.waitForFinished(20000));
        }
        const QByteArray errors = python.readAllStandardError();
        QCOMPARE(python.exitCode() == 0, !path.isEmpty());
        QVERIFY2(!path.isEmpty() || errors.contains("OSError: no private folder"), errors.constData());
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), path);
    }

    // A link that leads back to itself is refused, not followed for ever.
    void linkLoopIsRefused()
    {
        PrivateTemporaryDir base;
        QVERIFY(QFile::link(base.path() + "/loop", base.path() + "/loop"));
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", base.path() + "/loop/cache");
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerFolder(error).isEmpty());
        QCOMPARE(error, QString("Too many symbolic links on the path to <<%1>>.")
                            .arg(gpCacheServerFolder(base.path() + "/loop/cache")));
    }

    // A folder that is there but closed to this user is said to be so, with its owner and mode,
    // not as one that could not be made. The walk runs as uid 65534.
    void folderClosedToThisUser_data()
    {
        QTest::addColumn<QStringList>("setup"); // as in wholePathIsChecked
        QTest::addColumn<QString>("cache");     // XDG_CACHE_HOME
        QTest::addColumn<QString>("closed");    // the folder the walk cannot go through
        QTest::addColumn<QString>("reason");    // %1: the closed folder, %2: the server folder
        const QString server = gpCacheServerFolder("/cache");
        QTest::newRow("another user's private folder where the server folder should be")
            << QStringList{"d /cache 0700 65534", "d " + server + " 0700 65533"} << "/cache" << server
            << "Folder <<%1>> cannot be opened by this user: it is owned by uid 65533, mode 0700.";
        QTest::newRow("root's private folder on the way")
            << QStringList{"d /closed 0700", "d /closed/cache 0700 65534"} << "/closed/cache"
            << "/closed"
            << "Folder <<%1>> on the path to <<%2>> cannot be opened by this user: it is owned by "
               "uid 0, mode 0700.";
        // Made by root: group root. The walk's user is in no group of root's.
        QTest::newRow("root's folder on the way open to root's group")
            << QStringList{"d /group 0750", "d /group/cache 0700 65534"} << "/group/cache"
            << "/group"
            << "Folder <<%1>> on the path to <<%2>> cannot be opened by this user: it is owned by "
               "uid 0, mode 0750.";
        QTest::newRow("a folder on the way that may be read, not entered")
            << QStringList{"d /listed 0744", "d /listed/cache 0700 65534"} << "/listed/cache"
            << "/listed"
            << "Folder <<%1>> on the path to <<%2>> cannot be entered by this user: it is owned by "
               "uid 0, mode 0744.";
    }
    void folderClosedToThisUser()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, cache);
        QFETCH(QString, closed);
        QFETCH(QString, reason);
        if (::geteuid() != 0)
            QSKIP("walking as another uid needs root");
        PrivateTemporaryDir base;
        gpChmod(base.path(), 0755);
        QVERIFY(gpMakeTree(base.path(), setup));
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", base.path() + cache);
        const QString server = gpCacheServerFolder(base.path() + cache);
        const bool existed = QFileInfo::exists(server);
        QString error;
        QString folder;
        {
            EffectiveUser other(65534);
            QVERIFY(other.mpIsSet());
            folder = LocalServerLocation::mpGetServerFolder(error);
        }
        QVERIFY(folder.isEmpty());
        QCOMPARE(error, QString(reason).replace("%1", base.path() + closed).replace("%2", server));
        QCOMPARE(QFileInfo::exists(server), existed);
    }

    // Neither folder usable: the reason names both.
    void noUsableFolder()
    {
        PrivateTemporaryDir base;
        const QString home = base.path() + "/home";
        QVERIFY(QFile(home).open(QIODevice::WriteOnly)); // a file where the home should be
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", "relative");
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", QString());
        ScopedEnvironment homeVariable("HOME", home);
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerFolder(error).isEmpty());
        QCOMPARE(error, QString("XDG_RUNTIME_DIR <<relative>> is not a private folder of this user. "
                                "<<%1>> on the path to <<%2>> is not a folder.")
                            .arg(home, gpCacheServerFolder(home + "/.cache")));
    }

    // A refused runtime folder is named with the walk's reason: which folder on its path was
    // refused, and why. Here the cache folder is refused too, so the reason is all there is.
    void refusedRuntimeFolderSaysWhy_data()
    {
        QTest::addColumn<QStringList>("setup");  // as in wholePathIsChecked
        QTest::addColumn<QString>("runtime");    // XDG_RUNTIME_DIR below the base, or relative
        QTest::addColumn<QString>("reason");     // of the walk; %1 is the base
        QTest::newRow("in a folder open to all")
            << QStringList{"d /shared 01777", "d /shared/run 0700"} << "/shared/run"
            << "Folder <<%1/shared>> on the path to <<%1/shared/run>> is not owned by this user "
               "or root, or others may write to it. ";
        QTest::newRow("open to others") << QStringList{"d /run 0755"} << "/run"
                                        << "Folder <<%1/run>> is not a private folder of this user. ";
        QTest::newRow("missing") << QStringList{} << "/run" << "Could not find folder <<%1/run>>. ";
        QTest::newRow("a file on the way")
            << QStringList{} << "/file/run"
            << "<<%1/file>> on the path to <<%1/file/run>> is not a folder. ";
        QTest::newRow("relative: no walk") << QStringList{} << "run" << "";
    }
    void refusedRuntimeFolderSaysWhy()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, runtime);
        QFETCH(QString, reason);
        PrivateTemporaryDir base;
        QVERIFY(gpMakeTree(base.path(), setup));
        QVERIFY(QFile(base.path() + "/file").open(QIODevice::WriteOnly));
        const QString value = runtime.startsWith('/') ? base.path() + runtime : runtime;
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", value);
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", base.path() + "/file");
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerFolder(error).isEmpty());
        QCOMPARE(error, QString("XDG_RUNTIME_DIR <<%1>> is not a private folder of this user. ")
                                .arg(value)
                            + QString(reason).replace("%1", base.path())
                            + QString("<<%1/file>> on the path to <<%2>> is not a folder.")
                                  .arg(base.path(), gpCacheServerFolder(base.path() + "/file")));
    }

    // The same rule for long names in the cache folder as in the runtime folder.
    void longNamesInTheCacheFolderAreHashed()
    {
        PrivateTemporaryDir base;
        // A folder of 60 bytes: a 59-byte name does not fit beside it, a hashed one does.
        const int unpadded = int(gpCacheServerFolder(base.path() + "/").toUtf8().size());
        const int padding = 60 - unpadded;
        if (padding < 1)
            QSKIP("the temporary folder and the host name are too long for this case");
        const QString cache = base.path() + "/" + QString(padding, 'c');
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment xdgCache("XDG_CACHE_HOME", cache);
        QString error;
        const QString folder = gpCacheServerFolder(cache);
        const QString name = "dravenlooplauncher_" + QString(40, 'u');
        QCOMPARE(LocalServerLocation::mpGetServerPath(name, error),
                 folder + "/" + gpLocalServerFileName(name, folder));
        QVERIFY(gpLocalServerFileName(name, folder).startsWith("dravenloop-"));
        QCOMPARE(LocalServerLocation::mpGetServerPath("keyward", error), folder + "/keyward");
    }

    void folderTooLongForASocketAddress()
    {
        PrivateTemporaryDir temp;
        const QString deep = temp.path() + "/" + QString(120, 'd');
        QVERIFY(QDir().mkpath(deep));
        gpChmod(deep, 0700);
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", deep);
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerPath("keyward", error).isEmpty());
        QCOMPARE(error, QString("Folder <<%1>> is too long for a socket address.").arg(deep));
    }
};

QTEST_GUILESS_MAIN(TestLocalServerLocation)
#include "tst_localserverlocation.moc"
