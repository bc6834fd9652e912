// The real launcher's one-minute delay between a removal of the dongle and the client's exit
// request. Each case waits about a minute; ctest runs them as separate tests side by side.
#include "LauncherSandbox.h"

#include <QtTest>

namespace {
constexpr int kStartTimeoutMs = 20000;
constexpr int kKillDelayMs = 60000;
const QString kRemovedLine = QStringLiteral("Dravenloop Button was removed.");
const QString kInsertedLine = QStringLiteral("Dravenloop Button was inserted. Launching client process.");
const QString kExitLine = QStringLiteral("Exiting client process.");
} // namespace

class LauncherExitDelayTest : public QObject
{
    Q_OBJECT

private slots:
    void removalAsksTheClientToExitAfterOneMinute();
    void reinsertionWithinTheMinuteKeepsTheClient();
};

void LauncherExitDelayTest::removalAsksTheClientToExitAfterOneMinute()
{
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpPlug());
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);

    QVERIFY(sandbox.mpUnplug());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kRemovedLine), kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.mpRecordCount("exit received"), 1,
                              kKillDelayMs + kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("Process finished. Exit code: 3"),
                             kStartTimeoutMs);
    const qint64 delay =
        launcher.mpLineTime(kRemovedLine).msecsTo(launcher.mpLineTime(kExitLine));
    QVERIFY2(delay >= kKillDelayMs - 50, qPrintable(QString::number(delay)));
    QVERIFY(launcher.mpTerminate());
}

void LauncherExitDelayTest::reinsertionWithinTheMinuteKeepsTheClient()
{
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpPlug());
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);

    QVERIFY(sandbox.mpUnplug());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kRemovedLine), kStartTimeoutMs);
    QElapsedTimer sinceRemoval;
    sinceRemoval.start();
    QVERIFY(sandbox.mpPlug());
    QTRY_COMPARE_WITH_TIMEOUT(launcher.mpLineCount(kInsertedLine), 2, kStartTimeoutMs);

    // Proving that nothing happens takes the whole minute and a margin: no event to wait for.
    QTest::qWait(int(qMax<qint64>(0, kKillDelayMs + 5000 - sinceRemoval.elapsed())));
    QVERIFY(!launcher.mpHasLine(kExitLine));
    QCOMPARE(sandbox.mpRecordCount("exit received"), 0);
    // The second start request was refused while the first client ran.
    QCOMPARE(sandbox.mpRecordCount("started"), 1);
    QVERIFY(launcher.mpTerminate());
}

QTEST_GUILESS_MAIN(LauncherExitDelayTest)
#include "tst_launcher_exitdelay.moc"
