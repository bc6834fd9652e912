/*
 * Checks that a LocalServerStartLock on a path holds an exclusive lock on the file named path plus
 * ".lock". It does this by opening that file separately and expecting a non-blocking exclusive
 * flock on it to fail.
 */
#include "LocalServerStartLock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestLocalServerStartLock : public QObject
{
    Q_OBJECT

private slots:
    // Two holders of one name's start lock never hold it at once.
    void startLockIsExclusive()
    {
        QTemporaryDir folder;
        const QString path = folder.path() + "/name";
        LocalServerStartLock first(path);
        QVERIFY(first.mpIsHeld());
        const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR);
        QVERIFY(fd >= 0);
        // flock locks belong to each open file description, so even this second open in the same
        // process conflicts with a lock that is held, and the call returns -1.
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), -1);
        ::close(fd);
    }
};

QTEST_GUILESS_MAIN(TestLocalServerStartLock)
#include "tst_localserverstartlock.moc"
