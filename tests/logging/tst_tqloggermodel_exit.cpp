// Programs that use the logging library and end while it works: by returning from main, by
// exit(), by QCoreApplication::quit(), and with threads still logging through exit().
#include "TestBinary.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <vector>

namespace {

const QRegularExpression kHeader(
    "\\A===== Log format: 2\\.0 Log file started on \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d =====\r\n");
const int kThreads = 8;

struct ChildRun
{
    bool finished = false;
    int exitCode = -1; // -1 also for a crash
    QByteArray output;
    QByteArray errors;
};

// Runs logging_exit_child; a child that has not ended after aLimitMs counts as hung.
ChildRun gpRunChild(const QString &acMode, const QString &acFolder, int aLimitMs)
{
    QProcess child;
    child.start(gpTestBinary("logging_exit_child"), {acMode, acFolder});
    ChildRun run;
    run.finished = child.waitForFinished(aLimitMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    if (child.exitStatus() == QProcess::NormalExit)
        run.exitCode = child.exitCode();
    run.output = child.readAllStandardOutput();
    run.errors = child.readAllStandardError();
    return run;
}

// The messages of a log file's item lines, in order; "<no header>" alone when the file does not
// start with one.
QList<QByteArray> gpFileMessages(const QString &acPath)
{
    QFile file(acPath);
    if (!file.open(QIODevice::ReadOnly))
        return {"<missing>"};
    const QByteArray log = file.readAll();
    const QRegularExpressionMatch header = kHeader.match(QString::fromLatin1(log));
    if (!header.hasMatch())
        return {"<no header>"};
    QList<QByteArray> messages;
    for (const QByteArray &line : log.mid(header.capturedLength()).split('\n')) {
        if (!line.isEmpty())
            messages << line.mid(line.lastIndexOf("\t: ") + 3).chopped(1); // without "\r"
    }
    return messages;
}

// The messages of the console lines on standard output.
QList<QByteArray> gpConsoleMessages(const QByteArray &acOutput)
{
    QList<QByteArray> messages;
    for (const QByteArray &line : acOutput.split('\n')) {
        const int firstTab = line.indexOf('\t');
        if (!line.isEmpty())
            messages << line.mid(line.indexOf('\t', firstTab + 1) + 1);
    }
    return messages;
}

// Every message is "t<i> <n>"; per thread the numbers run 0, 1, 2, ... without a gap or a
// repeat, at least acAtLeast[i] of them.
void gpCheckThreadLines(const QList<QByteArray> &acMessages, const std::vector<int> &acAtLeast,
                        const char *acWhere)
{
    std::vector<int> next(kThreads, 0);
    for (const QByteArray &message : acMessages) {
        const QList<QByteArray> parts = message.mid(1).split(' ');
        QVERIFY2(message.startsWith('t') && parts.size() == 2, message.constData());
        const int thread = parts[0].toInt();
        QVERIFY2(parts[1].toInt() == next[size_t(thread)],
                 qPrintable(QString("%1: %2 where %3 was due").arg(acWhere, message).arg(next[size_t(thread)])));
        ++next[size_t(thread)];
    }
    for (int i = 0; i < kThreads; ++i)
        QVERIFY2(next[size_t(i)] >= acAtLeast[size_t(i)],
                 qPrintable(QString("%1: thread %2 has %3 of %4 lines").arg(acWhere).arg(i)
                                .arg(next[size_t(i)]).arg(acAtLeast[size_t(i)])));
}

} // namespace

class TestLoggingExit : public QObject
{
    Q_OBJECT

private slots:
    // Three lines, three observers, then the program ends: every line reaches both files and
    // standard output, and no observer waits out the 5 s finalisation limit (which would take
    // 15 s for the three).
    void threeLinesThenEnd_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("return from main") << "return";
        QTest::newRow("QCoreApplication::quit") << "quit";
        QTest::newRow("exit(0)") << "exit";
    }
    void threeLinesThenEnd()
    {
        QFETCH(QString, mode);
        QTemporaryDir dir;
        const ChildRun run = gpRunChild(mode, dir.path(), 10000);
        QVERIFY2(run.finished, "the program hung at its end");
        QCOMPARE(run.exitCode, 0);
        const QList<QByteArray> lines{"line 0", "line 1", "line 2"};
        QCOMPARE(gpFileMessages(dir.filePath("a.log")), lines);
        QCOMPARE(gpFileMessages(dir.filePath("b.log")), lines);
        QCOMPARE(gpConsoleMessages(run.output), lines);
    }

    // 8 threads log 5000 lines each and main returns once they are done: all 40000 lines.
    void threadsThenReturn()
    {
        QTemporaryDir dir;
        const ChildRun run = gpRunChild("threads-return", dir.path(), 120000);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        const std::vector<int> all(kThreads, 5000);
        gpCheckThreadLines(gpFileMessages(dir.filePath("a.log")), all, "a.log");
        gpCheckThreadLines(gpFileMessages(dir.filePath("b.log")), all, "b.log");
        gpCheckThreadLines(gpConsoleMessages(run.output), all, "console");
        QCOMPARE(gpFileMessages(dir.filePath("a.log")).size(), kThreads * 5000);
    }

    // 8 threads keep logging while main calls exit(0). Run again and again, 20 times unless
    // DRAVENLOOP_EXIT_ROUNDS says otherwise (a fault here crashed about every second run): never a crash, and every call that had returned before the exit
    // began is written, in order, in both files and on standard output.
    void threadsLogThroughExit()
    {
        const int rounds = qEnvironmentVariableIsSet("DRAVENLOOP_EXIT_ROUNDS")
                               ? qEnvironmentVariableIntValue("DRAVENLOOP_EXIT_ROUNDS")
                               : 20;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir dir;
            const ChildRun run = gpRunChild("threads-exit", dir.path(), 60000);
            QVERIFY2(run.finished, qPrintable(QString("round %1 hung").arg(round)));
            QVERIFY2(run.exitCode == 0,
                     qPrintable(QString("round %1: exit code %2\n%3").arg(round).arg(run.exitCode)
                                    .arg(QString::fromLocal8Bit(run.errors.right(3000)))));
            std::vector<int> returned;
            for (const QByteArray &count : run.errors.trimmed().split('\n').first().split(' '))
                returned.push_back(count.toInt());
            QCOMPARE(int(returned.size()), kThreads);
            gpCheckThreadLines(gpFileMessages(dir.filePath("a.log")), returned, "a.log");
            gpCheckThreadLines(gpFileMessages(dir.filePath("b.log")), returned, "b.log");
            gpCheckThreadLines(gpConsoleMessages(run.output), returned, "console");
        }
    }
};

QTEST_GUILESS_MAIN(TestLoggingExit)
#include "tst_tqloggermodel_exit.moc"
