#include "FileAttribute.h"
#include "RenameWatch.h"
#include "StdoutCapture.h"
#include "TQLoggerFile.h"
#include "TQLoggerModel.h"
#include "TmpfsMount.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QtTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHeaderPattern =
    QStringLiteral("===== Log format: 2\\.0 Log file started on \\d\\d\\.\\d\\d\\.\\d{4} "
                   "\\d\\d:\\d\\d:\\d\\d =====\r\n");
const QByteArray kStatusLines = "Status:\t------------------------------------------------\r\n"
                                "Status:\tMaximum file size reached (1 kB).\r\n";

QDateTime gpTime(int aHour, int aMinute, int aSecond, int aMs)
{
    return QDateTime(QDate(2021, 3, 1), QTime(aHour, aMinute, aSecond, aMs));
}

TQLoggerItem gpItem(const QString &acMessage, int aLevel = TQLogLevelInfo)
{
    return TQLoggerItem(acMessage, gpTime(8, 5, 3, 42), aLevel, 1234, "main", 0);
}

// The long line gpItem() gives for a message.
QByteArray gpLine(const QByteArray &acMessage)
{
    return "Info\t: Class 0\t: PID 1234\t: PName main\t: 01.03.2021 08:05:03.042\t: " + acMessage
           + "\r\n";
}

QByteArray gpRead(const QString &acPath)
{
    QFile file(acPath);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

void gpWrite(const QString &acPath, const QByteArray &acBytes)
{
    QFile file(acPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(acBytes), qint64(acBytes.size()));
}

// Takes the lines gpLine(<acPrefix><n>) for n = 0, 1, ... off the front of aRest, as long as
// they follow in order; answers how many.
int gpTakeLines(QByteArray &aRest, const QByteArray &acPrefix)
{
    int count = 0;
    for (QByteArray line; aRest.startsWith(line = gpLine(acPrefix + QByteArray::number(count))); ++count)
        aRest.remove(0, line.size());
    return count;
}

// A fifo with a reader that never reads: a write into it neither blocks nor goes unseen.
// Answers the reader's descriptor.
int gpFifoWithReader(const QString &acPath)
{
    const QByteArray path = QFile::encodeName(acPath);
    if (::mkfifo(path.constData(), 0600) != 0)
        return -1;
    return ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// What the writer said on standard error: the file cannot be opened at all, a run of failed
// writes began, a rotation stopped.
QString gpOpenFailure(const QString &acPath, const QString &acReason)
{
    return QString("Could not open the log file \"%1\": %2. Nothing is logged to it.\n").arg(acPath, acReason);
}
QString gpWriteFailure(const QString &acPath, const QString &acReason)
{
    return QString("Could not write to the log file \"%1\": %2. Lines are lost until it can be "
                   "written again.\n").arg(acPath, acReason);
}
QString gpRotationFailure(const QString &acPath, const QString &acFrom, const QString &acTo,
                          const QString &acReason)
{
    return QString("Could not rotate the log file \"%1\": \"%2\" could not be moved to \"%3\": %4. "
                   "The log file grows past its size limit until it can.\n")
        .arg(acPath, acFrom, acTo, acReason);
}
QString gpTakeBackFailure(const QString &acPath, const QString &acFrom, const QString &acTo,
                          const QString &acReason, const QString &acAside)
{
    return QString("Could not take back a failed rotation of the log file \"%1\": \"%2\" could not "
                   "be moved back to \"%3\": %4. The backup numbers have a gap there until a "
                   "rotation completes. The oldest backup stays as \"%5\".\n")
        .arg(acPath, acFrom, acTo, acReason, acAside);
}

// Splits a log at its header line; returns the rest, or "<no header>".
QByteArray gpAfterHeader(const QByteArray &acLog)
{
    const QRegularExpression header("\\A" + kHeaderPattern);
    const QRegularExpressionMatch match = header.match(QString::fromLatin1(acLog));
    return match.hasMatch() ? acLog.mid(match.capturedLength()) : QByteArray("<no header>");
}

// Removes every environment entry that would select the short line format.
void gpClearShortFormatSwitch()
{
    for (const QString &entry : QProcess::systemEnvironment()) {
        if (entry.toLower().startsWith("tq_simple_logging"))
            qunsetenv(entry.section('=', 0, 0).toLocal8Bit().constData());
    }
}

} // namespace

class TestLoggerFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir mDir;
    QString mpPath(const QString &acName) const { return mDir.filePath(acName); }

    // Writes the items into a new log file and returns what follows its header line.
    QByteArray mpLogged(const QList<TQLoggerItem> &acItems, int aLevel = -100)
    {
        const QString path = mpPath("lines.log");
        {
            TQLoggerFile writer(path, aLevel, 0, 0, false);
            for (const TQLoggerItem &item : acItems)
                writer.mpSlotLogEvent(item);
            writer.mpSlotFinalize();
        }
        return gpAfterHeader(gpRead(path));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(mDir.isValid());
        gpClearShortFormatSwitch();
    }

    void longLine_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<qint64>("classId");
        QTest::addColumn<qint64>("threadId");
        QTest::addColumn<QString>("threadName");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("info") << 2 << qint64(0) << qint64(1234) << "main" << "hello"
                              << QByteArray("Info\t: Class 0\t: PID 1234\t: PName main\t: "
                                            "01.03.2021 08:05:03.042\t: hello\r\n");
        QTest::newRow("class in hex, no thread name")
            << 4 << qint64(255) << qint64(7) << "" << "x"
            << QByteArray("Error\t: Class ff\t: PID 7\t: PName Unknown\t: 01.03.2021 08:05:03.042\t: x\r\n");
        QTest::newRow("negative ids unsigned")
            << -1 << qint64(-1) << qint64(-2) << "t" << "s"
            << QByteArray("Status\t: Class ffffffffffffffff\t: PID 18446744073709551614\t: PName t\t: "
                          "01.03.2021 08:05:03.042\t: s\r\n");
        QTest::newRow("line break kept")
            << 9 << qint64(0) << qint64(1) << "t" << "a\nb"
            << QByteArray("Unknown\t: Class 0\t: PID 1\t: PName t\t: 01.03.2021 08:05:03.042\t: a\nb\r\n");
    }
    void longLine()
    {
        QFETCH(int, level);
        QFETCH(qint64, classId);
        QFETCH(qint64, threadId);
        QFETCH(QString, threadName);
        QFETCH(QString, message);
        QFETCH(QByteArray, line);
        const TQLoggerItem item(message, gpTime(8, 5, 3, 42), level, threadId, threadName, classId);
        QCOMPARE(mpLogged({item}), line);
    }

    // Text outside ASCII is written in the locale's encoding, as a text stream writes it; an item
    // without a timestamp has no time piece at all.
    void localeEncodingAndNoTimestamp()
    {
        const QString text = QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80 ") + QChar(0xd800) + "!";
        const TQLoggerItem item(text, gpTime(8, 5, 3, 42), 2, 1, text, 0);
        QTextCodec *codec = QTextCodec::codecForLocale();
        QCOMPARE(mpLogged({item}), "Info\t: Class 0\t: PID 1\t: PName " + codec->fromUnicode(text)
                                       + "\t: 01.03.2021 08:05:03.042\t: " + codec->fromUnicode(text) + "\r\n");
        const TQLoggerItem noTime("m", QDateTime(), 2, 1, "t", 0);
        QCOMPARE(mpLogged({noTime}), QByteArray("Info\t: Class 0\t: PID 1\t: PName tm\r\n"));
    }

    // Items one after another whose times share a second, cross into the next second, the next
    // day and year, a change of summer time, and lie before 1970: each line carries its own local
    // time, as QDateTime::toString writes it, in time zones with and without summer time.
    void timestampsInTurn_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
        QTest::newRow("Lord Howe (half-hour summer time)") << QByteArray("Australia/Lord_Howe");
    }
    void timestampsInTurn()
    {
        QFETCH(QByteArray, zone);
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", zone);
        const auto utc = [](int aYear, int aMonth, int aDay, int aHour, int aMinute, int aSecond, int aMs) {
            return QDateTime(QDate(aYear, aMonth, aDay), QTime(aHour, aMinute, aSecond, aMs), Qt::UTC);
        };
        const QList<QDateTime> times{
            gpTime(8, 5, 3, 42), gpTime(8, 5, 3, 999), gpTime(8, 5, 4, 0), gpTime(8, 5, 3, 7),
            utc(2021, 12, 31, 23, 59, 59, 999), utc(2022, 1, 1, 0, 0, 0, 1),
            utc(2021, 3, 28, 0, 59, 59, 999), utc(2021, 3, 28, 1, 0, 0, 0),   // Berlin: 2:00 -> 3:00
            utc(2021, 10, 31, 0, 59, 59, 999), utc(2021, 10, 31, 1, 0, 0, 0), // Berlin: 3:00 -> 2:00
            utc(2021, 4, 3, 14, 59, 59, 999), utc(2021, 4, 3, 15, 0, 0, 0),   // Lord Howe: 2:00 -> 1:30
            utc(1969, 12, 31, 23, 59, 59, 500), utc(1969, 12, 31, 23, 59, 58, 999)};
        QList<TQLoggerItem> items;
        QByteArray expected;
        for (const QDateTime &time : times) {
            items << TQLoggerItem("m", time, 2, 1, "t", 0);
            expected += "Info\t: Class 0\t: PID 1\t: PName t"
                        + time.toLocalTime().toString("\t: dd.MM.yyyy hh:mm:ss.zzz\t: ").toLatin1() + "m\r\n";
        }
        const QByteArray logged = mpLogged(items);
        if (previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        QDateTime::currentDateTime().toString(); // Qt reads the zone again
        QCOMPARE(logged, expected);
    }

    void levelNames_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("-2") << -2 << QByteArray("Unknown");
        QTest::newRow("-1") << -1 << QByteArray("Status");
        QTest::newRow("0") << 0 << QByteArray("Debug");
        QTest::newRow("1") << 1 << QByteArray("Diag");
        QTest::newRow("2") << 2 << QByteArray("Info");
        QTest::newRow("3") << 3 << QByteArray("Warn");
        QTest::newRow("4") << 4 << QByteArray("Error");
        QTest::newRow("5") << 5 << QByteArray("Fatal");
        QTest::newRow("6") << 6 << QByteArray("Unknown");
    }
    void levelNames()
    {
        QFETCH(int, level);
        QFETCH(QByteArray, name);
        QVERIFY(mpLogged({gpItem("m", level)}).startsWith(name + "\t: Class 0\t"));
    }

    // The writer's own level: Status always passes, anything above the level too.
    void writerLevel()
    {
        QList<TQLoggerItem> items;
        for (int level = -2; level <= 9; ++level)
            items << gpItem(QString::number(level), level);
        QByteArray expected;
        for (const char *message : {"-1", "4", "5", "6", "7", "8", "9"})
            expected += QByteArray(message);
        QByteArray messages;
        for (const QByteArray &line : mpLogged(items, 4).split('\n'))
            messages += line.mid(line.lastIndexOf(": ") + 2).trimmed();
        QCOMPARE(messages, expected);
    }

    void shortFormat_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("isShort");
        QTest::newRow("mixed case, value ignored") << QByteArray("TQ_Simple_Logging_Off") << QByteArray("1") << true;
        QTest::newRow("lower case, empty value") << QByteArray("tq_simple_logging") << QByteArray("") << true;
        QTest::newRow("longer name") << QByteArray("TQ_SIMPLE_LOGGINGX") << QByteArray("0") << true;
        QTest::newRow("not at the start") << QByteArray("MY_TQ_SIMPLE_LOGGING") << QByteArray("1") << false;
        QTest::newRow("shorter name") << QByteArray("TQ_SIMPLE_LOGGIN") << QByteArray("1") << false;
    }
    void shortFormat()
    {
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, value);
        QFETCH(bool, isShort);
        qputenv(variable.constData(), value);
        const QByteArray logged = mpLogged({gpItem("hello", TQLogLevelWarn), gpItem("s", TQLogLevelStatus)});
        qunsetenv(variable.constData());
        if (isShort)
            QCOMPARE(logged, QByteArray("Warn\t: hello\r\nStatus\t: s\r\n"));
        else
            QVERIFY(logged.startsWith("Warn\t: Class 0\t: PID 1234\t"));
    }

    // A new log starts with the header line; appending to a log that holds data does not.
    void headerAndAppend_data()
    {
        QTest::addColumn<QByteArray>("before"); // "<missing>" for no file
        QTest::addColumn<bool>("append");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("append, missing") << QByteArray("<missing>") << true << QByteArray("<header>");
        QTest::newRow("append, empty") << QByteArray() << true << QByteArray("<header>");
        QTest::newRow("append, data") << QByteArray("old\r\n") << true << QByteArray("old\r\n");
        QTest::newRow("new, data") << QByteArray("old\r\n") << false << QByteArray("<header>");
        QTest::newRow("new, missing") << QByteArray("<missing>") << false << QByteArray("<header>");
    }
    void headerAndAppend()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, append);
        QFETCH(QByteArray, after);
        const QString path = mpPath("append.log");
        QFile::remove(path);
        if (before != "<missing>")
            gpWrite(path, before);
        {
            TQLoggerFile writer(path, 0, 0, 0, append);
            writer.mpSlotLogEvent(gpItem("new"));
            writer.mpSlotFinalize();
        }
        const QByteArray log = gpRead(path);
        if (after == "<header>")
            QCOMPARE(gpAfterHeader(log), gpLine("new"));
        else
            QCOMPARE(log, after + gpLine("new"));
    }

    void nullNameAndObserverName()
    {
        const QString previous = QDir::currentPath();
        QTemporaryDir here;
        QDir::setCurrent(here.path());
        {
            TQLoggerFile writer(QString(), 0, 0, 0, false);
            const QStringList files = QDir(here.path()).entryList(QDir::Files);
            QCOMPARE(files.size(), 1);
            QVERIFY2(QRegularExpression("\\Atqlogger\\d\\d_\\d\\d_\\d\\d\\.log\\z").match(files[0]).hasMatch(),
                     qPrintable(files[0]));
            QCOMPARE(writer.mpGetName(), "Observer Thread for " + files[0].section('.', 0, 0));
            writer.mpSlotFinalize();
        }
        QDir::setCurrent(previous);
        TQLoggerFile named(mpPath("service.log"), 0, 0, 0, true);
        QCOMPARE(named.mpGetName(), QString("Observer Thread for service"));
    }

    // A writer whose file cannot be made, or is not a regular file, writes nothing, ever, also
    // not into what stands under its name; it says so once on standard error, with the reason.
    void invalidWriter_data()
    {
        QTest::addColumn<QString>("name"); // in the test's folder; "" for the empty name
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown"); // the name as said, when it differs
        QTest::newRow("a folder") << "folder.log" << "Is a directory" << "";
        QTest::newRow("empty name") << "" << "No such file or directory" << "";
        QTest::newRow("missing folder") << "no/such/dir.log" << "No such file or directory" << "";
        QTest::newRow("a file for its folder") << "plain.txt/dir.log" << "Not a directory" << "";
        QTest::newRow("a fifo") << "pipe.log" << "Not a regular file" << "";
        QTest::newRow("folder that cannot be made") << "<unwritable>/Tovak/service.log" << "<unwritable>"
                                                    << "";
        // Escaped as in log lines: the message stays one line, and no escape can be forged.
        QTest::newRow("control characters and a backslash in the name")
            << QString::fromUtf8("no/x\nError\tforged\\\x7f\u2028.log")
            << "No such file or directory"
            << QString::fromUtf8("no/x\\x0aError\\x09forged\\\\\\x7f\\u2028.log");
    }
    void invalidWriter()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        QFETCH(QString, shown);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("folder.log"));
        gpWrite(dir.filePath("plain.txt"), "text\r\n");
        const int fifo = gpFifoWithReader(dir.filePath("pipe.log"));
        QVERIFY(fifo >= 0);
        UnwritableFolder unwritable;
        QString path = name.isEmpty() ? name : dir.filePath(name);
        if (name.startsWith("<unwritable>")) {
            if (!unwritable.mpIsValid())
                QSKIP(qPrintable(unwritable.mpError()));
            path = unwritable.mpPath() + name.mid(12);
            reason = unwritable.mpReason();
        }
        StdoutCapture error(STDERR_FILENO);
        {
            TQLoggerFile writer(path, 0, 1, 1, false);
            for (int i = 0; i < 3; ++i)
                writer.mpSlotLogEvent(gpItem("dropped", TQLogLevelStatus));
            writer.mpSlotFinalize();
        }
        const QString said = shown.isEmpty() ? path : dir.filePath(shown);
        QCOMPARE(QString::fromLocal8Bit(error.mpText()), gpOpenFailure(said, reason));
        QVERIFY(QFileInfo(dir.filePath("folder.log")).isDir());
        QVERIFY(QDir(dir.filePath("folder.log")).isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath("no")));
        QCOMPARE(gpRead(dir.filePath("plain.txt")), QByteArray("text\r\n"));
        char byte;
        QVERIFY(::read(fifo, &byte, 1) <= 0);
        ::close(fifo);
        QVERIFY(QDir(unwritable.mpPath()).isEmpty());
    }

    void itemAfterFinalizeDropped()
    {
        const QString path = mpPath("final.log");
        TQLoggerFile writer(path, 0, 0, 0, false);
        writer.mpSlotLogEvent(gpItem("before"));
        writer.mpSlotFinalize();
        writer.mpSlotLogEvent(gpItem("after"));
        QCOMPARE(gpAfterHeader(gpRead(path)), gpLine("before"));
    }

    // The live file is filled with aPrefill bytes and opened for appending; two items follow.
    // The size test runs before each line, so the second item is the one that can rotate.
    void rotation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("limitKb");
        QTest::addColumn<uint>("backups");
        QTest::addColumn<QList<int>>("existing");
        QTest::addColumn<int>("prefill");
        QTest::addColumn<QStringList>("expected"); // backup 1, 2, 3: rotated, old<n> or absent
        const QStringList none{"absent", "absent", "absent"};
        QTest::newRow("under the limit") << "service.log" << 1u << 2u << QList<int>{} << 100 << none;
        QTest::newRow("limit 0: no limit") << "service.log" << 0u << 2u << QList<int>{} << 5000 << none;
        QTest::newRow("4 GB limit does not wrap")
            << "service.log" << 4194305u << 1u << QList<int>{} << 2000 << none;
        QTest::newRow("no backups: emptied in place")
            << "service.log" << 1u << 0u << QList<int>{1} << 1024 << QStringList{"old1", "absent", "absent"};
        QTest::newRow("exactly at limit, then over: 2 backups")
            << "service.log" << 1u << 2u << QList<int>{1} << 1024 << QStringList{"rotated", "old1", "absent"};
        QTest::newRow("1 backup replaced")
            << "service.log" << 1u << 1u << QList<int>{1} << 1000 << QStringList{"rotated", "absent", "absent"};
        QTest::newRow("3 backups, only 1 present")
            << "service.log" << 1u << 3u << QList<int>{1} << 1024 << QStringList{"rotated", "old1", "absent"};
        QTest::newRow("numbers above the count untouched")
            << "service.log" << 1u << 2u << QList<int>{1, 2, 3} << 1024 << QStringList{"rotated", "old1", "old3"};
        QTest::newRow("gap leaves the higher backup")
            << "service.log" << 1u << 3u << QList<int>{1, 3} << 1024 << QStringList{"rotated", "old1", "old3"};
        // Backup 1's name is free already: nothing moves, and no older backup is dropped.
        QTest::newRow("backup 1 missing keeps the others")
            << "service.log" << 1u << 3u << QList<int>{2, 3} << 1024 << QStringList{"rotated", "old2", "old3"};
        QTest::newRow("two dots") << "trace.old.log" << 1u << 1u << QList<int>{} << 1024
                                  << QStringList{"rotated", "absent", "absent"};
        QTest::newRow("no dot") << "trace" << 1u << 1u << QList<int>{} << 1024
                                << QStringList{"rotated", "absent", "absent"};
    }
    void rotation()
    {
        QFETCH(QString, name);
        QFETCH(uint, limitKb);
        QFETCH(uint, backups);
        QFETCH(QList<int>, existing);
        QFETCH(int, prefill);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QFileInfo live(dir.filePath(name));
        auto backupName = [&](int n) {
            return QString("%1/%2_%3.%4").arg(dir.path(), live.baseName()).arg(n).arg(live.completeSuffix());
        };
        for (int n : existing)
            gpWrite(backupName(n), "old" + QByteArray::number(n) + "\r\n");
        const QByteArray filler = QByteArray(prefill - 2, 'x') + "\r\n";
        gpWrite(live.filePath(), filler);
        {
            TQLoggerFile writer(live.filePath(), 0, limitKb, backups, true);
            writer.mpSlotLogEvent(gpItem("first"));
            writer.mpSlotLogEvent(gpItem("second"));
            writer.mpSlotFinalize();
        }
        const bool rotated = expected[0] == "rotated" || (backups == 0 && limitKb != 0);
        if (rotated)
            QCOMPARE(gpAfterHeader(gpRead(live.filePath())), gpLine("second"));
        else
            QCOMPARE(gpRead(live.filePath()), filler + gpLine("first") + gpLine("second"));
        for (int n = 1; n <= 3; ++n) {
            const QString &kind = expected[n - 1];
            QByteArray content = "<missing>";
            if (kind == "rotated")
                content = filler + gpLine("first") + kStatusLines;
            else if (kind.startsWith("old"))
                content = kind.toLatin1() + "\r\n";
            QVERIFY2(gpRead(backupName(n)) == content, qPrintable(QString("backup %1").arg(n)));
        }
    }

    // A backup number that blocks the rotation (limit 1 kB, the live file over it): a folder
    // under a backup's name, or a backup that cannot be renamed (immutable). Every item tries
    // again, and nothing moves: each backup keeps its name and content, however many items
    // follow; the live file keeps every line, with no status lines left behind; the stop is
    // said once. Once the block is gone, the next item rotates as usual and the backup it makes
    // holds every line.
    void rotationFailureLosesNothing_data()
    {
        QTest::addColumn<uint>("backups");
        QTest::addColumn<QList<int>>("existing"); // the backups there, holding old<n>
        QTest::addColumn<int>("blocked");
        QTest::addColumn<QString>("by"); // "folder" or "immutable" (an existing backup)
        QTest::addColumn<QList<int>>("said"); // the move said: from, to (0 for the live file)
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("expected"); // backups 1 to 4 once unblocked
        QTest::newRow("1 backup, backup 1 a folder")
            << 1u << QList<int>{} << 1 << "folder" << QList<int>{0, 1} << "Is a directory"
            << QStringList{"rotated", "absent", "absent", "absent"};
        QTest::newRow("backup 1 a folder, 2 and 3 there")
            << 4u << QList<int>{2, 3} << 1 << "folder" << QList<int>{1, 2} << "Is a directory"
            << QStringList{"rotated", "old2", "old3", "absent"};
        // A rotation that went on past the failed move would put backup 1 over backup 2.
        QTest::newRow("backup 3 a folder, 1, 2 and 4 there")
            << 4u << QList<int>{1, 2, 4} << 3 << "folder" << QList<int>{3, 4} << "Is a directory"
            << QStringList{"rotated", "old1", "old2", "old4"};
        QTest::newRow("every number taken, the last a folder")
            << 4u << QList<int>{1, 2, 3} << 4 << "folder" << QList<int>{3, 4} << "Is a directory"
            << QStringList{"rotated", "old1", "old2", "old3"};
        // The first move would already have put backup 3 over backup 4.
        QTest::newRow("every number taken, backup 2 a folder")
            << 4u << QList<int>{1, 3, 4} << 2 << "folder" << QList<int>{2, 3} << "Is a directory"
            << QStringList{"rotated", "old1", "old3", "old4"};
        // Only the move itself fails, after backup 3 moved up and the status lines were written:
        // backup 3 moves back and the status lines are cut off again.
        QTest::newRow("backup 2 cannot be renamed, 1 and 3 there")
            << 4u << QList<int>{1, 2, 3} << 2 << "immutable" << QList<int>{2, 3}
            << "Operation not permitted" << QStringList{"rotated", "old1", "old2", "old3"};
        // Every number taken: the moves up to backup 1 are taken back, and so is the oldest
        // backup's content, which goes only once the whole chain has moved.
        QTest::newRow("every number taken, backup 1 cannot be renamed")
            << 4u << QList<int>{1, 2, 3, 4} << 1 << "immutable" << QList<int>{1, 2}
            << "Operation not permitted" << QStringList{"rotated", "old1", "old2", "old3"};
    }
    void rotationFailureLosesNothing()
    {
        QFETCH(uint, backups);
        QFETCH(QList<int>, existing);
        QFETCH(int, blocked);
        QFETCH(QString, by);
        QFETCH(QList<int>, said);
        QFETCH(QString, reason);
        QFETCH(QStringList, expected);
        QTemporaryDir dir;
        const QString live = dir.filePath("service.log");
        auto file = [&](int n) { return n == 0 ? live : dir.filePath(QString("service_%1.log").arg(n)); };
        auto allBackups = [&] {
            QByteArrayList all;
            for (int n = 1; n <= 4; ++n)
                all << (QFileInfo(file(n)).isDir() ? QByteArray("<folder>") : gpRead(file(n)));
            return all;
        };
        for (int n : existing)
            gpWrite(file(n), "old" + QByteArray::number(n) + "\r\n");
        const QByteArray filler = QByteArray(1098, 'x') + "\r\n";
        gpWrite(live, filler);
        std::unique_ptr<FileAttribute> immutable;
        if (by == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(QFileInfo(file(blocked)).fileName()));
        } else {
            immutable = std::make_unique<FileAttribute>(file(blocked), FileAttribute::Immutable);
            if (!immutable->mpIsSet())
                QSKIP(qPrintable(immutable->mpError()));
        }
        // Every name in the folder: a rotation leaves no file of its own behind.
        auto names = [&] {
            return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        const QByteArrayList before = allBackups();
        const QStringList namesBefore = names();
        TQLoggerFile writer(live, 0, 1, backups, true);
        StdoutCapture error(STDERR_FILENO);
        for (const char *message : {"a", "b", "c"}) {
            writer.mpSlotLogEvent(gpItem(message));
            QCOMPARE(allBackups(), before);
            QCOMPARE(names(), namesBefore);
        }
        QCOMPARE(QString::fromLocal8Bit(error.mpText()),
                 gpRotationFailure(live, file(said[0]), file(said[1]), reason));
        const QByteArray kept = filler + gpLine("a") + gpLine("b") + gpLine("c");
        QCOMPARE(gpRead(live), kept);
        if (immutable)
            QVERIFY(immutable->mpClear());
        else
            QVERIFY(QDir(dir.path()).rmdir(QFileInfo(file(blocked)).fileName()));
        writer.mpSlotLogEvent(gpItem("d"));
        writer.mpSlotFinalize();
        for (int n = 1; n <= 4; ++n) {
            const QString &kind = expected[n - 1];
            QByteArray content = "<missing>";
            if (kind == "rotated")
                content = kept + kStatusLines;
            else if (kind.startsWith("old"))
                content = kind.toLatin1() + "\r\n";
            QVERIFY2(gpRead(file(n)) == content, qPrintable(QString("backup %1").arg(n)));
        }
        QCOMPARE(gpAfterHeader(gpRead(live)), gpLine("d"));
        QStringList namesAfter{QFileInfo(live).fileName()};
        for (int n = 1; n <= 4; ++n) {
            if (expected[n - 1] != "absent")
                namesAfter << QFileInfo(file(n)).fileName();
        }
        namesAfter.sort();
        QCOMPARE(names(), namesAfter);
    }

    // 4 backups, and the live file (over the limit) is deleted while the writer holds it open.
    // The next item finds it gone, with nothing left to back up: the backups stay as they were,
    // and the live file is made again under its name for that item and the ones after it.
    void rotationAfterLiveFileDeleted()
    {
        QTemporaryDir dir;
        const QString live = dir.filePath("service.log");
        for (int n = 1; n <= 3; ++n)
            gpWrite(dir.filePath(QString("service_%1.log").arg(n)), "old" + QByteArray::number(n) + "\r\n");
        gpWrite(live, QByteArray(1100, 'x'));
        TQLoggerFile writer(live, 0, 1, 4, true);
        QVERIFY(QFile::remove(live));
        for (const char *message : {"a", "b", "c"})
            writer.mpSlotLogEvent(gpItem(message));
        writer.mpSlotFinalize();
        QCOMPARE(gpAfterHeader(gpRead(live)), gpLine("a") + gpLine("b") + gpLine("c"));
        const QList<QByteArray> kept{"old1\r\n", "old2\r\n", "old3\r\n", "<missing>"};
        for (int n = 1; n <= 4; ++n)
            QCOMPARE(gpRead(dir.filePath(QString("service_%1.log").arg(n))), kept[n - 1]);
    }

    // A live file that can be written at its end only (append-only: it cannot be renamed, nor
    // cut back), limit 1 kB, 2 backups, backup 1 there. Each item tries the rotation: backup 1
    // moves up, the live file cannot follow, and backup 1 moves back. The status lines that the
    // first try wrote cannot be cut off again; they stay where the limit was reached, once: no
    // later try writes them again. Once the file can be moved, the rotation completes.
    void rotationOfAppendOnlyLiveFile()
    {
        QTemporaryDir dir;
        const QString live = dir.filePath("service.log");
        const QString first = dir.filePath("service_1.log");
        const QString second = dir.filePath("service_2.log");
        gpWrite(first, "old1\r\n");
        const QByteArray filler = QByteArray(1098, 'x') + "\r\n";
        gpWrite(live, filler);
        FileAttribute appendOnly(live, FileAttribute::AppendOnly);
        if (!appendOnly.mpIsSet())
            QSKIP(qPrintable(appendOnly.mpError()));
        TQLoggerFile writer(live, 0, 1, 2, true);
        StdoutCapture error(STDERR_FILENO);
        for (const char *message : {"a", "b", "c"}) {
            writer.mpSlotLogEvent(gpItem(message));
            QCOMPARE(gpRead(first), QByteArray("old1\r\n"));
            QVERIFY(!QFileInfo::exists(second));
        }
        QCOMPARE(QString::fromLocal8Bit(error.mpText()),
                 gpRotationFailure(live, live, first, "Operation not permitted"));
        const QByteArray kept = filler + kStatusLines + gpLine("a") + gpLine("b") + gpLine("c");
        QCOMPARE(gpRead(live), kept);
        QVERIFY(appendOnly.mpClear());
        writer.mpSlotLogEvent(gpItem("d"));
        writer.mpSlotFinalize();
        QCOMPARE(gpRead(first), kept);
        QCOMPARE(gpRead(second), QByteArray("old1\r\n"));
        QCOMPARE(gpAfterHeader(gpRead(live)), gpLine("d"));
    }

    // A rotation that fails and cannot be taken back either. Limit 1 kB, 3 backups, all there,
    // the live file over the limit and append-only: the oldest backup goes aside, backups 2 and
    // 1 move up, and the live file cannot follow. Just as it tries, backup 2 (old1, moved up from
    // backup 1) is made immutable, so that the take-back stops with backup 1 missing. That is
    // said once, beside the failed move, with the name the oldest backup stays under; every
    // backup's content is still there, each under a name of its own. The next rotation that
    // completes fills the gap.
    void rotationTakeBackStops()
    {
        QTemporaryDir dir;
        const QString live = dir.filePath("service.log");
        auto file = [&](int n) { return dir.filePath(QString("service_%1.log").arg(n)); };
        for (int n = 1; n <= 3; ++n)
            gpWrite(file(n), "old" + QByteArray::number(n) + "\r\n");
        const QByteArray filler = QByteArray(1098, 'x') + "\r\n";
        gpWrite(live, filler);
        FileAttribute appendOnly(live, FileAttribute::AppendOnly);
        if (!appendOnly.mpIsSet())
            QSKIP(qPrintable(appendOnly.mpError()));
        TQLoggerFile writer(live, 0, 1, 3, true);
        std::unique_ptr<FileAttribute> stuck;
        StdoutCapture error(STDERR_FILENO);
        const QString skipped = gpRunWatchingRenames(
            [&] {
                for (const char *message : {"a", "b", "c"})
                    writer.mpSlotLogEvent(gpItem(message));
            },
            [&](const QString &acFrom, const QString &) {
                if (acFrom == live && !stuck)
                    stuck = std::make_unique<FileAttribute>(file(2), FileAttribute::Immutable);
            });
        const QString said = QString::fromLocal8Bit(error.mpText());
        if (!skipped.isEmpty())
            QSKIP(qPrintable(skipped));
        QVERIFY(stuck && stuck->mpIsSet());
        const QStringList asides = QDir(dir.path()).entryList({"service_3.log.*"}, QDir::Files);
        const QString aside = dir.filePath(asides.value(0, "<none set aside>"));
        QCOMPARE(said, gpRotationFailure(live, live, file(1), "Operation not permitted")
                           + gpTakeBackFailure(live, file(2), file(1), "Operation not permitted",
                                               aside));
        QCOMPARE(asides.size(), 1);
        const QByteArrayList kept{"<missing>", "old1\r\n", "old2\r\n", "old3\r\n"};
        QCOMPARE((QByteArrayList{gpRead(file(1)), gpRead(file(2)), gpRead(file(3)), gpRead(aside)}),
                 kept);
        QVERIFY(stuck->mpClear());
        QVERIFY(appendOnly.mpClear());
        writer.mpSlotLogEvent(gpItem("d"));
        writer.mpSlotFinalize();
        const QByteArray rotated = filler + kStatusLines + gpLine("a") + gpLine("b") + gpLine("c");
        QCOMPARE(gpRead(file(1)), rotated);
        QCOMPARE(gpAfterHeader(gpRead(live)), gpLine("d"));
    }

    // The live file is replaced under the writer (limit 1 kB, 3 backups, the live file over the
    // limit, backup 1 there). A folder or a fifo in its place is set aside: nothing is written
    // into it, no backup is touched, it is said once, and once it is gone the live file is made
    // again. A regular file put in its place becomes the live file.
    void liveFileReplaced_data()
    {
        QTest::addColumn<QString>("by");
        QTest::addColumn<QString>("reason"); // empty: nothing to say
        QTest::newRow("by a folder") << "folder" << "Is a directory";
        QTest::newRow("by a fifo") << "fifo" << "Not a regular file";
        QTest::newRow("by another file") << "file" << "";
    }
    void liveFileReplaced()
    {
        QFETCH(QString, by);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString live = dir.filePath("app.log");
        gpWrite(dir.filePath("app_1.log"), "old1\r\n");
        gpWrite(live, QByteArray(1100, 'x'));
        TQLoggerFile writer(live, 0, 1, 3, true);
        QVERIFY(QFile::remove(live));
        int fifo = -1;
        if (by == "folder")
            QVERIFY(QDir(dir.path()).mkdir("app.log"));
        else if (by == "fifo")
            QVERIFY((fifo = gpFifoWithReader(live)) >= 0);
        else
            gpWrite(live, "other\r\n");
        StdoutCapture error(STDERR_FILENO);
        writer.mpSlotLogEvent(gpItem("a"));
        writer.mpSlotLogEvent(gpItem("b"));
        const QString said = QString::fromLocal8Bit(error.mpText());
        QCOMPARE(gpRead(dir.filePath("app_1.log")), QByteArray("old1\r\n"));
        QVERIFY(!QFileInfo::exists(dir.filePath("app_2.log")));
        QByteArray expected = "other\r\n" + gpLine("a") + gpLine("b") + gpLine("c");
        if (by == "file") {
            QCOMPARE(said, QString());
        } else {
            QCOMPARE(said, gpWriteFailure(live, reason));
            if (by == "folder") {
                QVERIFY(QDir(live).isEmpty());
                QVERIFY(QDir(dir.path()).rmdir("app.log"));
            } else {
                char byte;
                QVERIFY(::read(fifo, &byte, 1) <= 0);
                QVERIFY(QFile::remove(live));
            }
            expected = "<header>" + gpLine("c");
        }
        writer.mpSlotLogEvent(gpItem("c"));
        writer.mpSlotFinalize();
        if (expected.startsWith("<header>"))
            QCOMPARE(gpAfterHeader(gpRead(live)), gpLine("c"));
        else
            QCOMPARE(gpRead(live), expected);
        QCOMPARE(gpRead(dir.filePath("app_1.log")), QByteArray("old1\r\n"));
        if (fifo >= 0)
            ::close(fifo);
    }

    // Without a size limit (as the launcher writes) a live file deleted or replaced under the
    // open writer is noticed with the first item of the next second: the lines from then on go
    // to the file under the writer's name, not into the one that is gone.
    void liveFileReplacedWithoutLimit_data()
    {
        QTest::addColumn<QString>("by");
        QTest::newRow("deleted") << "nothing";
        QTest::newRow("another file renamed over it") << "file";
        QTest::newRow("a folder, removed again") << "folder";
    }
    void liveFileReplacedWithoutLimit()
    {
        QFETCH(QString, by);
        QTemporaryDir dir;
        const QString live = dir.filePath("service.log");
        TQLoggerFile writer(live, 0, 0, 0, true);
        const auto item = [](const QString &acMessage, int aSecond) {
            return TQLoggerItem(acMessage, gpTime(8, 5, aSecond, 42), TQLogLevelInfo, 1234, "main", 0);
        };
        writer.mpSlotLogEvent(item("a", 3));
        if (by == "file") {
            gpWrite(dir.filePath("other"), "other\r\n");
            QVERIFY(::rename(QFile::encodeName(dir.filePath("other")).constData(),
                             QFile::encodeName(live).constData()) == 0);
        } else {
            QVERIFY(QFile::remove(live));
        }
        if (by == "folder") {
            QVERIFY(QDir(dir.path()).mkdir("service.log"));
            StdoutCapture error(STDERR_FILENO);
            writer.mpSlotLogEvent(item("lost", 4));
            QCOMPARE(QString::fromLocal8Bit(error.mpText()), gpWriteFailure(live, "Is a directory"));
            QVERIFY(QDir(live).isEmpty());
            QVERIFY(QDir(dir.path()).rmdir("service.log"));
        }
        writer.mpSlotLogEvent(item("b", 5));
        writer.mpSlotLogEvent(item("c", 5));
        writer.mpSlotFinalize();
        const QByteArray b = gpLine("b").replace("08:05:03", "08:05:05");
        const QByteArray c = gpLine("c").replace("08:05:03", "08:05:05");
        if (by == "file")
            QCOMPARE(gpRead(live), "other\r\n" + b + c);
        else
            QCOMPARE(gpAfterHeader(gpRead(live)), b + c);
    }

    // A disk that fills up under the writer (a 16 KiB tmpfs; no size limit, as the launcher
    // writes). The first failed write of a run is said once on standard error, with the file
    // and the reason; the writer goes on with the next items, one try each, and loses them
    // whole: the file holds whole lines only. Once there is room it writes on; the next run of
    // failures is said again.
    void fullDiskSaysOnce()
    {
        TmpfsMount disk(16 * 1024);
        if (!disk.mpIsMounted())
            QSKIP(qPrintable(disk.mpError()));
        const QString live = disk.mpFilePath("service.log");
        const QString filler = disk.mpFilePath("filler");
        gpWrite(filler, QByteArray(3 * 4096, 'f'));
        StdoutCapture error(STDERR_FILENO);
        TQLoggerFile writer(live, 0, 0, 0, false);
        for (int i = 0; i < 100; ++i)
            writer.mpSlotLogEvent(gpItem(QString("first %1").arg(i)));
        QVERIFY(QFile::remove(filler));
        writer.mpSlotLogEvent(gpItem("between"));
        QFile refill(filler); // takes what room there is, and then some
        QVERIFY(refill.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        refill.write(QByteArray(16 * 1024, 'f'));
        refill.close();
        for (int i = 0; i < 100; ++i)
            writer.mpSlotLogEvent(gpItem(QString("second %1").arg(i)));
        writer.mpSlotFinalize();
        const QString said = gpWriteFailure(live, "No space left on device");
        QCOMPARE(QString::fromLocal8Bit(error.mpText()), said + said);
        QByteArray rest = gpAfterHeader(gpRead(live));
        const int first = gpTakeLines(rest, "first ");
        QVERIFY2(first > 0 && first < 100, qPrintable(QString::number(first)));
        QVERIFY(rest.startsWith(gpLine("between")));
        rest.remove(0, gpLine("between").size());
        QVERIFY(gpTakeLines(rest, "second ") < 100);
        QCOMPARE(rest, QByteArray());
    }

    // A full disk at a rotation (a 64 KiB tmpfs, limit 16 kB, 3 backups of 8 KiB, a filler that
    // takes the rest). Of a rotation only the status lines need room; the moves are renames.
    // With one page left the status lines fit, and the older backups move up whole. With no
    // room, or room for part of them, nothing moves and no file changes, also with every backup
    // number taken: the next item tries again. The lines that find no room are lost, whole, said
    // once. Once the filler is gone, logging and rotation go on by themselves, and the live file
    // stays at its limit.
    void fullDiskRotation_data()
    {
        QTest::addColumn<QList<int>>("existing"); // the backups there
        QTest::addColumn<int>("liveSize");
        QTest::addColumn<int>("fillerPages");
        QTest::addColumn<bool>("rotatesWhenFull");
        QTest::newRow("room for the status lines, backup 3 free")
            << QList<int>{1, 2} << 16000 << 7 << true;
        QTest::newRow("every number taken, no room for the status lines")
            << QList<int>{1, 2, 3} << 5 * 4096 << 5 << false;
        QTest::newRow("every number taken, room for part of the status lines")
            << QList<int>{1, 2, 3} << 5 * 4096 - 40 << 5 << false;
    }
    void fullDiskRotation()
    {
        QFETCH(QList<int>, existing);
        QFETCH(int, liveSize);
        QFETCH(int, fillerPages);
        QFETCH(bool, rotatesWhenFull);
        TmpfsMount disk(64 * 1024);
        if (!disk.mpIsMounted())
            QSKIP(qPrintable(disk.mpError()));
        const QString live = disk.mpFilePath("app.log");
        auto backup = [&](int n) { return disk.mpFilePath(QString("app_%1.log").arg(n)); };
        auto allBackups = [&] {
            QByteArrayList all;
            for (int n = 1; n <= 3; ++n)
                all << gpRead(backup(n));
            return all;
        };
        for (int n : existing)
            gpWrite(backup(n), QByteArray(8190, char('0' + n)) + "\r\n");
        const QByteArray prefill = QByteArray(liveSize - 2, 'x') + "\r\n";
        gpWrite(live, prefill);
        gpWrite(disk.mpFilePath("filler"), QByteArray(fillerPages * 4096, 'f'));
        const QByteArrayList before = allBackups();
        const QByteArray status = "Status:\t------------------------------------------------\r\n"
                                  "Status:\tMaximum file size reached (16 kB).\r\n";
        const qint64 mostLive = 16 * 1024 + gpLine("after 999").size();
        StdoutCapture error(STDERR_FILENO);
        TQLoggerFile writer(live, 0, 16, 3, true);
        for (int i = 0; i < 200; ++i)
            writer.mpSlotLogEvent(gpItem(QString("full %1").arg(i)));
        const QByteArrayList whenFull = allBackups();
        const QByteArray liveWhenFull = gpRead(live);
        if (rotatesWhenFull) {
            // Backup 1 is the log up to the rotation; the older two moved up, whole.
            QCOMPARE(whenFull[2], before[1]);
            QCOMPARE(whenFull[1], before[0]);
            QByteArray rest = whenFull[0];
            QVERIFY(rest.startsWith(prefill));
            rest.remove(0, prefill.size());
            QVERIFY(gpTakeLines(rest, "full ") > 0);
            QCOMPARE(rest, status);
            QVERIFY(liveWhenFull.isEmpty() || gpAfterHeader(liveWhenFull) != "<no header>");
        } else {
            // Not a byte changed anywhere.
            QCOMPARE(whenFull, before);
            QCOMPARE(liveWhenFull, prefill);
        }

        QVERIFY(QFile::remove(disk.mpFilePath("filler")));
        qint64 lastSize = QFileInfo(live).size();
        int after = 0;
        for (; after < 1000; ++after) {
            writer.mpSlotLogEvent(gpItem(QString("after %1").arg(after)));
            const qint64 size = QFileInfo(live).size();
            QVERIFY2(size <= mostLive, qPrintable(QString::number(size)));
            if (size < lastSize)
                break;
            lastSize = size;
        }
        writer.mpSlotFinalize();
        // Rotated once more: the oldest backup goes, as it should, and nothing else.
        QCOMPARE(gpRead(backup(3)), whenFull[1]);
        QCOMPARE(gpRead(backup(2)), whenFull[0]);
        QByteArray rest = gpRead(backup(1));
        if (liveWhenFull.isEmpty()) {
            rest = gpAfterHeader(rest);
        } else {
            QVERIFY(rest.startsWith(liveWhenFull));
            rest.remove(0, liveWhenFull.size());
        }
        QCOMPARE(gpTakeLines(rest, "after "), after);
        QCOMPARE(rest, status);
        QCOMPARE(gpAfterHeader(gpRead(live)), gpLine("after " + QByteArray::number(after)));
        QCOMPARE(QString::fromLocal8Bit(error.mpText()), gpWriteFailure(live, "No space left on device"));
    }

    // Through the model, in the writer's own thread: every line logged before the removal.
    void throughModel()
    {
        const QString path = mpPath("model.log");
        TQLoggerModel *model = TQLoggerModel::mpGetInstance("file writer");
        auto *writer = new TQLoggerFile(path, TQLogLevelInfo, 0, 0, false);
        model->mpAddObserver(writer, true);
        for (int i = 0; i < 1000; ++i)
            model->mpLog(i % 2 ? TQLogLevelInfo : TQLogLevelDebug, QString("m%1").arg(i), 0);
        model->mpRemoveObserver(writer);
        const QList<QByteArray> lines = gpAfterHeader(gpRead(path)).split('\n');
        QCOMPARE(lines.size(), 501);
        for (int i = 0; i < 500; ++i) {
            const QByteArray &line = lines[i];
            QVERIFY(line.startsWith("Info\t: Class 0\t: PID "));
            QVERIFY(line.endsWith("\t: m" + QByteArray::number(2 * i + 1) + "\r"));
        }
    }
};

QTEST_GUILESS_MAIN(TestLoggerFile)
#include "tst_tqloggerfile.moc"
