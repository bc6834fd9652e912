#include "LocalServerLocation.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Expected names computed independently (SHA-256 of the UTF-8 name, first 32 hex digits).
    void fileName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "dravenloopkeyward" << "dravenloopkeyward";
        QTest::newRow("user name with blanks and umlauts")
            << QString::fromUtf8("dravenlooplauncher_Jörg Müller") << QString::fromUtf8("dravenlooplauncher_Jörg Müller");
        QTest::newRow("slash") << "a/b" << "dravenloop-c14cddc033f64b9dea80ea675cf280a0";
        QTest::newRow("empty") << "" << "dravenloop-e3b0c44298fc1c149afbf4c8996fb924";
        QTest::newRow("dot") << "." << "dravenloop-cdb4ee2aea69cc6a83331bbe96dc2caa";
        QTest::newRow("dot dot") << ".." << "dravenloop-5ec1f7e700f37c3d0b2981d04855fc34";
        QTest::newRow("nul") << QString::fromLatin1("nul\0byte", 8) << "dravenloop-a9512ba6902d2e41f0ff8e055f2c8ee7";
        QTest::newRow("path of 107 bytes") << QString(92, 'x') << QString(92, 'x');
        QTest::newRow("path of 108 bytes") << QString(93, 'x') << "dravenloop-971df830e27bad508b23d2dbc5d90981";
    }
    void fileName()
    {
        QFETCH(QString, name);
        QFETCH(QString, fileName);
        QCOMPARE(gpLocalServerFileName(name, kRuntime), fileName);
    }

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
    }
    void runtimeFolder()
    {
        QFETCH(QString, kind);
        QFETCH(bool, used);
        QTemporaryDir base;
        QTemporaryDir temp;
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
        else if (kind == "other owner") {
            if (::geteuid() != 0)
                QSKIP("giving the folder to another uid needs root");
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        }
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime);
        ScopedEnvironment tmp("TMPDIR", temp.path());
        QString error;
        const QString expected = used ? folder : temp.path() + QString("/dravenloop-%1").arg(::geteuid());
        QCOMPARE(LocalServerLocation::mpGetServerPath("keyward", error), expected + "/keyward");
        QVERIFY(error.isEmpty());
    }

    // The folder in the temp folder is made private even under a restrictive umask.
    void tempFolderIsCreatedPrivate()
    {
        QTemporaryDir temp;
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", QString());
        ScopedEnvironment tmp("TMPDIR", temp.path());
        const mode_t oldMask = ::umask(0777);
        QString error;
        const QString folder = LocalServerLocation::mpGetServerFolder(error);
        ::umask(oldMask);
        QCOMPARE(folder, temp.path() + QString("/dravenloop-%1").arg(::geteuid()));
        QCOMPARE(gpMode(folder), mode_t(0700));
        QCOMPARE(LocalServerLocation::mpGetServerFolder(error), folder);
    }

    void unsafeTempFolderIsRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("open to others") << "0755";
        QTest::newRow("symbolic link") << "symlink";
        QTest::newRow("a file") << "file";
        QTest::newRow("other owner") << "other owner";
    }
    void unsafeTempFolderIsRefused()
    {
        QFETCH(QString, kind);
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        const QString folder = temp.path() + QString("/dravenloop-%1").arg(::geteuid());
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
        ScopedEnvironment tmp("TMPDIR", temp.path());
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerPath("keyward", error).isEmpty());
        QCOMPARE(error, QString("Folder <<%1>> is not a private folder of this user.").arg(folder));
    }

    void folderTooLongForASocketAddress()
    {
        QTemporaryDir temp;
        const QString deep = temp.path() + "/" + QString(120, 'd');
        QVERIFY(QDir().mkpath(deep));
        gpChmod(deep, 0700);
        ScopedEnvironment xdg("XDG_RUNTIME_DIR", deep);
        QString error;
        QVERIFY(LocalServerLocation::mpGetServerPath("keyward", error).isEmpty());
        QCOMPARE(error, QString("Folder <<%1>> is too long for a socket address.").arg(deep));
    }

    // Two holders of one name's start lock never hold it at once.
    void startLockIsExclusive()
    {
        QTemporaryDir folder;
        const QString path = folder.path() + "/name";
        LocalServerStartLock first(path);
        QVERIFY(first.mpIsHeld());
        const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR);
        QVERIFY(fd >= 0);
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), -1);
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestLocalServerLocation)
#include "tst_localserverlocation.moc"
