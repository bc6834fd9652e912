#include "PrivateNamespace.h"
#include "SysfsFixture.h"
#include "SystemChangeWatch.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

namespace {
const QString kCounter = QStringLiteral("sys/kernel/uevent_seqnum");
constexpr qint64 kStartMs = 100000;
constexpr qint64 kLookEveryMs = 500;
} // namespace

class TestSystemChangeWatch : public QObject
{
    Q_OBJECT

private slots:
    // Each row changes a fake root step by step, with looks between the changes. Steps:
    //   raise                  the counter written in place, one higher (as the kernel does)
    //   replace, replace same  a new counter renamed over the old one: one higher, the same
    //   delete, write          the counter removed; a counter written where there is none
    //   mount, remount         a mount line appended; the mount table renamed over, changed
    //   look=1, look=0         a look, 500 ms after the previous one, and its answer
    //   counter=1, counter=0   whether the watch has a counter now
    //   moved=start, moved=last  when the counter last moved: as the watch began; at the last look
    void looks_data()
    {
        QTest::addColumn<bool>("counterAtStart");
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("nothing moved")
            << true << QStringList{"look=0", "look=0", "counter=1", "moved=start"};
        QTest::newRow("counter moved")
            << true
            << QStringList{"raise", "look=1", "moved=last", "look=0", "raise", "raise", "look=1",
                           "look=0"};
        QTest::newRow("mount table appended")
            << true << QStringList{"mount", "look=1", "moved=start", "look=0"};
        QTest::newRow("mount table renamed over")
            << true << QStringList{"remount", "look=1", "moved=start", "look=0"};
        QTest::newRow("counter appears later")
            << false
            << QStringList{"counter=0", "look=1", "look=1", "moved=start", "write", "look=1",
                           "counter=1", "moved=last", "look=0", "raise", "look=1", "look=0"};
        QTest::newRow("counter replaced, raised")
            << true
            << QStringList{"replace", "look=1", "counter=1", "moved=last", "look=0", "raise",
                           "look=1", "look=0"};
        QTest::newRow("counter replaced, same value")
            << true
            << QStringList{"replace same", "look=1", "moved=last", "look=0", "raise", "look=1",
                           "look=0"};
        QTest::newRow("counter deleted")
            << true
            << QStringList{"delete", "look=1", "counter=0", "look=1", "look=1", "write", "look=1",
                           "counter=1", "moved=last", "look=0", "raise", "look=1", "look=0"};
    }
    void looks()
    {
        QFETCH(bool, counterAtStart);
        QFETCH(QStringList, steps);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        SysfsFixture fixture(dir.path());
        const QString counter = dir.filePath(kCounter);
        if (!counterAtStart)
            QVERIFY(QFile::remove(counter));
        SystemChangeWatch watch;
        qint64 now = kStartMs;
        watch.mpWatch(dir.path(), now);
        for (int i = 0; i < steps.size(); ++i) {
            const QString &step = steps.at(i);
            const QByteArray where = QStringLiteral("step %1 (%2)").arg(i).arg(step).toUtf8();
            if (step.startsWith(QLatin1String("look="))) {
                now += kLookEveryMs;
                QVERIFY2(watch.mpLook(now) == step.endsWith(QLatin1Char('1')), where.constData());
            } else if (step.startsWith(QLatin1String("counter="))) {
                QVERIFY2(watch.mpHasCounter() == step.endsWith(QLatin1Char('1')), where.constData());
            } else if (step.startsWith(QLatin1String("moved="))) {
                const qint64 expected = step == QLatin1String("moved=start") ? kStartMs : now;
                QVERIFY2(watch.mpCounterMovedAtMs() == expected, where.constData());
            } else if (step == QLatin1String("raise")) {
                fixture.mpRaiseEventCounter();
            } else if (step.startsWith(QLatin1String("replace"))) {
                QVERIFY2(fixture.mpReplaceEventCounter(step == QLatin1String("replace") ? 1 : 0),
                         where.constData());
            } else if (step == QLatin1String("delete")) {
                QVERIFY2(QFile::remove(counter), where.constData());
            } else if (step == QLatin1String("write")) {
                fixture.mpWriteFile(kCounter, "7\n");
            } else if (step == QLatin1String("mount")) {
                fixture.mpAddMount(8, 17, QStringLiteral("/media/stick"));
            } else if (step == QLatin1String("remount")) {
                QVERIFY2(fixture.mpReplaceMount(0, 21, "23 22 0:21 / /proc rw - proc proc rw\n"),
                         where.constData());
            } else {
                QFAIL(where.constData());
            }
        }
    }

    // The real root, where proc/self/mountinfo is procfs's own and poll() reports each change
    // of the mount table once. A tmpfs mounted and unmounted in a mount namespace of this
    // process's own is seen each time, and the look after it is quiet again. (The machine's
    // devices may move the counter at any moment, so a quiet look is waited for.)
    void realMountTable()
    {
        if (::geteuid() != 0)
            QSKIP("needs root for a private mount namespace");
        if (!gpEnterPrivateMountNamespace())
            QSKIP(qPrintable(QStringLiteral("no private mount namespace: %1")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray target = QFile::encodeName(dir.path());
        SystemChangeWatch watch;
        qint64 now = kStartMs;
        watch.mpWatch(QStringLiteral("/"), now);
        if (!watch.mpHasCounter())
            QSKIP("this system has no /sys/kernel/uevent_seqnum");
        QTRY_VERIFY(!watch.mpLook(now += kLookEveryMs));
        QCOMPARE(::mount("dravenloop-test", target.constData(), "tmpfs", 0, nullptr), 0);
        QVERIFY(watch.mpLook(now += kLookEveryMs));
        QTRY_VERIFY(!watch.mpLook(now += kLookEveryMs));
        QCOMPARE(::umount(target.constData()), 0);
        QVERIFY(watch.mpLook(now += kLookEveryMs));
        QTRY_VERIFY(!watch.mpLook(now += kLookEveryMs));
    }
};

QTEST_GUILESS_MAIN(TestSystemChangeWatch)
#include "tst_systemchangewatch.moc"
