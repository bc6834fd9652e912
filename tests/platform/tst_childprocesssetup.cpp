// The client's child set-up marks every descriptor above standard error close-on-exec, on
// kernels without close_range(CLOSE_RANGE_CLOEXEC) too. Each case runs child_setup_probe, which
// opens descriptors, runs gpSetUpChildProcess under a seccomp filter and waits; the test reads
// the probe's descriptors and their flags from /proc.
#include "TestBinary.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kTimeoutMs = 60000;

// Whether this kernel marks descriptors with close_range.
bool gpHasCloseRangeCloseOnExec()
{
    return ::close_range(~0U, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

// The numbers of the descriptors of process aPid above standard error.
QList<int> gpDescriptorsOf(qint64 aPid)
{
    QList<int> descriptors;
    const QDir folder(QStringLiteral("/proc/%1/fd").arg(aPid));
    for (const QString &name : folder.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::AllEntries)) {
        if (name.toInt() > 2)
            descriptors << name.toInt();
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

// Whether descriptor aFd of process aPid is close-on-exec (O_CLOEXEC in the octal "flags:" line
// of its fdinfo).
bool gpIsCloseOnExec(qint64 aPid, int aFd)
{
    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(aPid).arg(aFd));
    if (!info.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("flags:"))
            return (line.mid(6).trimmed().toULongLong(nullptr, 8) & O_CLOEXEC) != 0;
    }
    return false;
}

// Why the probe ended before it was ready.
QString gpEndOf(QProcess &aProbe)
{
    if (aProbe.exitStatus() == QProcess::CrashExit)
        return QStringLiteral("the probe ended by signal %1 (%2 is the filter's: fcntl on a "
                              "descriptor that is not open) %3")
            .arg(aProbe.exitCode())
            .arg(SIGSYS)
            .arg(QString::fromLocal8Bit(aProbe.readAllStandardError()));
    return QStringLiteral("the probe exited with %1: %2")
        .arg(aProbe.exitCode())
        .arg(QString::fromLocal8Bit(aProbe.readAllStandardError()));
}
} // namespace

class TestChildProcessSetup : public QObject
{
    Q_OBJECT

private slots:
    void descriptorsAboveStandardErrorAreMarked_data();
    void descriptorsAboveStandardErrorAreMarked();
};

// Without close_range the set-up marks the descriptors that /proc/self/fd lists: with the look-
// ups watched, fcntl on any number that is not open (the next one up to the limit, say) ends
// the probe, so the look-ups follow the open descriptors, whatever the limit. Only without
// /proc does it go through every number up to the limit.
void TestChildProcessSetup::descriptorsAboveStandardErrorAreMarked_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("descriptors"); // a number, or first-last
    const QStringList fewAndHigh{"3-5", "9", "5000"};
    const QStringList watchedAtHighest{"--watch-look-ups", "--limit", "highest"};
    const QStringList refused = QStringList{"--refuse-close-range"} + watchedAtHighest;

    QTest::newRow("close_range, a few and one at 5000") << watchedAtHighest << fewAndHigh;
    QTest::newRow("no close_range, a few and one at 5000, the highest limit")
        << refused << fewAndHigh;
    QTest::newRow("no close_range, 3000 in a row: /proc/self/fd takes many reads")
        << refused << QStringList{"3-3002"};
    QTest::newRow("no close_range, one at 5000 above a limit lowered to 100")
        << refused + QStringList{"--lower-limit", "100"} << QStringList{"5000"};
    QTest::newRow("no close_range, no /proc: every number up to the limit")
        << QStringList{"--refuse-close-range", "--hide-proc", "--limit", "6000"} << fewAndHigh;
}

void TestChildProcessSetup::descriptorsAboveStandardErrorAreMarked()
{
    QFETCH(QStringList, options);
    QFETCH(QStringList, descriptors);
    if (!options.contains("--refuse-close-range") && !gpHasCloseRangeCloseOnExec())
        QSKIP("this kernel has no close_range with CLOSE_RANGE_CLOEXEC (before 5.11)");
    if (options.contains("--hide-proc") && ::geteuid() != 0)
        QSKIP("hiding /proc needs root (a private mount namespace)");

    QProcess probe;
    probe.start(gpTestBinary("child_setup_probe"), options + descriptors);
    QVERIFY2(probe.waitForStarted(kTimeoutMs), qPrintable(probe.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(probe.canReadLine() || probe.state() == QProcess::NotRunning,
                             kTimeoutMs);
    if (probe.state() == QProcess::NotRunning && probe.exitCode() == 77)
        QSKIP(probe.readAllStandardError().constData());
    QVERIFY2(probe.canReadLine(), qPrintable(gpEndOf(probe)));
    const QByteArray ready = probe.readLine().trimmed();
    QVERIFY2(ready.startsWith("ready "), ready.constData());

    const QList<int> open = gpDescriptorsOf(probe.processId());
    for (const QString &descriptor : descriptors) {
        const int first = descriptor.section('-', 0, 0).toInt();
        const int last = descriptor.contains('-') ? descriptor.section('-', 1, 1).toInt() : first;
        for (int fd = first; fd <= last; ++fd)
            QVERIFY2(open.contains(fd), qPrintable(QString("descriptor %1 is not open").arg(fd)));
    }
    QList<int> unmarked;
    for (int fd : open) {
        if (!gpIsCloseOnExec(probe.processId(), fd))
            unmarked << fd;
    }
    QCOMPARE(unmarked, QList<int>());

    probe.closeWriteChannel();
    QVERIFY(probe.waitForFinished(kTimeoutMs));
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestChildProcessSetup)
#include "tst_childprocesssetup.moc"
