#include "TestBinary.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

namespace {

QByteArray gpRunChild(const QStringList &acArguments, int *apExitCode = nullptr)
{
    QProcess child;
    child.start(gpTestBinary("logging_console_child"), acArguments);
    if (!child.waitForFinished(60000))
        return "<hung>";
    if (apExitCode)
        *apExitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    return child.readAllStandardOutput();
}

} // namespace

class TestConsoleLogger : public QObject
{
    Q_OBJECT

private slots:
    // Which items a sink lets through, and the exact bytes of their lines.
    void lines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QList<int>>("passing");
        QTest::newRow("fresh sink: level 4") << QStringList{"table"} << QList<int>{-1, 4, 5, 6, 7};
        QTest::newRow("level 0") << QStringList{"table", "0"} << QList<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("level 1") << QStringList{"table", "1"} << QList<int>{-1, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("level -2") << QStringList{"table", "-2"} << QList<int>{-2, -1, 0, 1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("level 7") << QStringList{"table", "7"} << QList<int>{-1, 7};
    }
    void lines()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QList<int>, passing);
        const QMap<int, QByteArray> prefixes{{-2, "Unknown\t"}, {-1, "Unknown\t"}, {0, "Debug\t"},
                                             {1, "Unknown\t"},  {2, "Info\t"},     {3, "Warning\t"},
                                             {4, "Error\t"},    {5, "Critical\t"}, {6, "Unknown\t"},
                                             {7, "Unknown\t"}};
        QByteArray expected;
        for (int level : passing)
            expected += prefixes[level] + "2021-03-01T08:05:03:042\tm" + QByteArray::number(level) + "\n";
        if (passing.contains(5)) {
            const QByteArray noon = "Critical\t2021-03-01T12:00:00:500\t";
            expected += noon + "\xe9???\n";                     // é one byte; €, and each half of 😀, '?'
            expected += noon + QByteArray("a\0b\n", 4);         // the whole line, NUL and all
            expected += noon + "%s%n%d\n";                     // never a format
            expected += noon + "x\ny\n";                       // line breaks as they are
        }
        int exitCode = -1;
        QCOMPARE(gpRunChild(arguments, &exitCode), expected);
        QCOMPARE(exitCode, 0);
    }

    // Through the default model in the sink's own thread; the exit clean-up writes them all.
    void throughModel()
    {
        int exitCode = -1;
        const QByteArray output = gpRunChild({"model"}, &exitCode);
        QCOMPARE(exitCode, 0);
        const QRegularExpression expected(
            "\\ADebug\\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d:\\d{3}\\tdebug\\n"
            "Unknown\\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d:\\d{3}\\tdiag\\n"
            "Unknown\\t\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d:\\d{3}\\tstatus\\n\\z");
        QVERIFY2(expected.match(QString::fromLatin1(output)).hasMatch(), output.constData());
    }

    // A sink blocked on a full standard-output pipe does not keep the process from ending.
    void exitWithBlockedOutput()
    {
        int exitCode = -1;
        QCOMPARE(gpRunChild({"blocked"}, &exitCode), QByteArray());
        QCOMPARE(exitCode, 0);
    }
};

QTEST_GUILESS_MAIN(TestConsoleLogger)
#include "tst_tqconsolelogger.moc"
