/*
 * Checks the free functions that turn log levels into names and back, and that test a level
 * against a threshold, then checks TQLoggerItem's defaults and copying. Each *_data slot fills a
 * table whose columns the slot of the same name reads through QFETCH, one run per row.
 */
#include "TQLoggerItem.h"

#include <QtTest>

class TestLogLevels : public QObject
{
    Q_OBJECT

private slots:
    void fromString_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("level");
        QTest::newRow("status") << "status" << -1;
        QTest::newRow("Status") << "Status" << -1;
        QTest::newRow("debug") << "debug" << 0;
        QTest::newRow("DEBUG") << "DEBUG" << 0;
        QTest::newRow("Debug") << "Debug" << 0;
        QTest::newRow("diag") << "diag" << 1;
        QTest::newRow("info") << "info" << 2;
        QTest::newRow("warn") << "warn" << 3;
        QTest::newRow("error") << "error" << 4;
        QTest::newRow("FATAL") << "FATAL" << 5;
        // Name matching ignores case but not extra text: empty, padded, longer or shortened names
        // all fall back to 4, the same value as "error".
        QTest::newRow("empty") << "" << 4;
        QTest::newRow("warning") << "warning" << 4;
        QTest::newRow("err") << "err" << 4;
        QTest::newRow("information") << "information" << 4;
        QTest::newRow("leading blank") << " info" << 4;
    }
    void fromString()
    {
        QFETCH(QString, name);
        QFETCH(int, level);
        QCOMPARE(gpLogLevelFromString(name), level);
    }

    void toString_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        // Levels outside -1..5 are all named "error", as rows -2, 6 and 100 expect.
        QTest::newRow("-2") << -2 << "error";
        QTest::newRow("-1") << -1 << "status";
        QTest::newRow("0") << 0 << "debug";
        QTest::newRow("1") << 1 << "diag";
        QTest::newRow("2") << 2 << "info";
        QTest::newRow("3") << 3 << "warn";
        QTest::newRow("4") << 4 << "error";
        QTest::newRow("5") << 5 << "fatal";
        QTest::newRow("6") << 6 << "error";
        QTest::newRow("100") << 100 << "error";
    }
    void toString()
    {
        QFETCH(int, level);
        QFETCH(QString, name);
        QCOMPARE(gpLogLevelToString(level), name);
        // Only -1..5 survive the round trip; for example 6 becomes "error", which reads back as 4,
        // so 4 is expected instead.
        const bool named = level >= -1 && level <= 5;
        QCOMPARE(gpLogLevelFromString(gpLogLevelToString(level)), named ? level : 4);
    }

    void threshold_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("passes");
        // The rows expect a level to pass when it is at least the threshold, and Status (-1) to
        // pass even a threshold of 5, while -2 fails a threshold of 0.
        QTest::newRow("status passes fatal") << -1 << 5 << true;
        QTest::newRow("fatal passes fatal") << 5 << 5 << true;
        QTest::newRow("above fatal passes") << 7 << 5 << true;
        QTest::newRow("error stopped by fatal") << 4 << 5 << false;
        QTest::newRow("debug stopped by fatal") << 0 << 5 << false;
        QTest::newRow("-2 stopped by debug") << -2 << 0 << false;
        QTest::newRow("debug passes debug") << 0 << 0 << true;
        QTest::newRow("status passes status") << -1 << -1 << true;
    }
    void threshold()
    {
        QFETCH(int, level);
        QFETCH(int, threshold);
        QFETCH(bool, passes);
        QCOMPARE(gpLogLevelPasses(level, threshold), passes);
    }

    void defaultItemAndSharing()
    {
        const TQLoggerItem item;
        QCOMPARE(item.mpGetLevel(), -1);
        QCOMPARE(item.mpGetThreadId(), 0);
        QCOMPARE(item.mpGetClassId(), 0);
        QVERIFY(item.mpGetMessage().isEmpty());
        QVERIFY(!item.mpGetTimestamp().isValid());

        auto *original = new TQLoggerItem("hello", QDateTime::currentDateTime(), 3, 42, "t", 7);
        const TQLoggerItem copy = *original;
        // Deleting the original before reading the copy checks that the copy stays readable on its
        // own.
        delete original;
        QCOMPARE(copy.mpGetMessage(), QString("hello"));
        QCOMPARE(copy.mpGetLevel(), 3);
        QCOMPARE(copy.mpGetThreadId(), 42);
        QCOMPARE(copy.mpGetThreadName(), QString("t"));
        QCOMPARE(copy.mpGetClassId(), 7);
    }
};

// Builds main without creating any application object, since these tests need no event loop.
QTEST_APPLESS_MAIN(TestLogLevels)
#include "tst_tqloggeritem.moc"
