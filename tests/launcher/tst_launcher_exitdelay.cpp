// The real launcher's one-minute delay between a removal of the dongle and the client's exit
// request. Each case waits about a minute; ctest runs them as separate tests side by side.
#include "LauncherSandbox.h"

#include <QtTest>

using namespace LauncherLines;

namespace {
constexpr int kKillDelayMs = 60000;
} // namespace

class LauncherExitDelayTest : public QObject
{
    Q_OBJECT

private slots:
    void removalAsksTheClientToExitAfterOneMinute();
    void reinsertionWithinTheMinuteKeepsTheClient();

private:
    // Plugs the dongle, starts the launcher, waits for the client, unplugs, and waits for the
    // launcher to see the removal.
    static void mpStartClientThenRemove(LauncherSandbox &aSandbox, LauncherProcess &aLauncher);
};

void LauncherExitDelayTest::mpStartClientThenRemove(LauncherSandbox &aSandbox,
                                                   LauncherProcess &aLauncher)
{
    QVERIFY(aSandbox.mpPlug());
    aLauncher.mpStart(aSandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(aSandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QVERIFY(aSandbox.mpUnplug());
    QTRY_VERIFY_WITH_TIMEOUT(aLauncher.mpHasLine(kRemoved), kStartTimeoutMs);
}

void LauncherExitDelayTest::removalAsksTheClientToExitAfterOneMinute()
{
    LauncherSandbox sandbox;
    LauncherProcess launcher;
    mpStartClientThenRemove(sandbox, launcher);
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.mpRecordCount("exit received"), 1,
                              kKillDelayMs + kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("Process finished. Exit code: 3"),
                             kStartTimeoutMs);
    const qint64 delay =
        launcher.mpLineTime(kRemoved).msecsTo(launcher.mpLineTime(kExiting));
    QVERIFY2(delay >= kKillDelayMs - 50, qPrintable(QString::number(delay)));
    QVERIFY(launcher.mpTerminate());
}

void LauncherExitDelayTest::reinsertionWithinTheMinuteKeepsTheClient()
{
    LauncherSandbox sandbox;
    LauncherProcess launcher;
    mpStartClientThenRemove(sandbox, launcher);
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer sinceRemoval;
    sinceRemoval.start();
    QVERIFY(sandbox.mpPlug());
    QTRY_COMPARE_WITH_TIMEOUT(launcher.mpLineCount(kInserted), 2, kStartTimeoutMs);

    // Proving that nothing happens takes the whole minute and a margin: no event to wait for.
    QTest::qWait(int(qMax<qint64>(0, kKillDelayMs + 5000 - sinceRemoval.elapsed())));
    QVERIFY(!launcher.mpHasLine(kExiting));
    QCOMPARE(sandbox.mpRecordCount("exit received"), 0);
    // The second start request was refused while the first client ran.
    QCOMPARE(sandbox.mpRecordCount("started"), 1);
    QVERIFY(launcher.mpTerminate());
}

QTEST_GUILESS_MAIN(LauncherExitDelayTest)
#include "tst_launcher_exitdelay.moc"
