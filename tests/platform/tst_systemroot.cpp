/*
 * Checks that gpSystemRoot gives "/" when DRAVENLOOP_LAUNCHER_SYSTEM_ROOT is unset or empty, and
 * otherwise gives the variable's value unchanged, spaces included.
 */
#include "SystemRoot.h"

#include <QtTest>

class TestSystemRoot : public QObject
{
    Q_OBJECT

private slots:
    void systemRoot()
    {
        qunsetenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT");
        QCOMPARE(gpSystemRoot(), QStringLiteral("/"));
        qputenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT", "");
        QCOMPARE(gpSystemRoot(), QStringLiteral("/"));
        qputenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT", "/tmp/fake root");
        QCOMPARE(gpSystemRoot(), QStringLiteral("/tmp/fake root"));
        // The variable is cleared again so it does not reach later code in this process.
        qunsetenv("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT");
    }
};

QTEST_GUILESS_MAIN(TestSystemRoot)
#include "tst_systemroot.moc"
