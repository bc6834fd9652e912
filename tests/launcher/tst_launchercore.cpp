// The launcher core in process, driven through its slots, with a detector that finds nothing
// (fake machine, session and desktop) and local servers in a private runtime folder.
#include "FakeDesktopPlatform.h"
#include "FakeDevicePlatform.h"
#include "FakeErrorBoxPlatform.h"
#include "FakeOperatingSystemPlatform.h"
#include "FakeSessionPlatform.h"
#include "FakeUserPlatform.h"
#include "LauncherCore.h"
#include "LocalServerFixture.h"
#include "LogRecorder.h"
#include "ProductConstants.h"
#include "TestBinary.h"
#include "ZNRLocalCommunication.h"

#include <QtTest>

#include <memory>

// QtTest runs every test function on this one object, so the fakes and the runtime folder live for
// the whole run; only the log recorder is attached and detached around each function.
class LauncherCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void metaObject();
    void clientPathOverride_data();
    void clientPathOverride();
    void timerAndInterval_data();
    void timerAndInterval();
    void exitRequest_data();
    void exitRequest();
    void destructorEndsTheClient();

private:
    // Assumes the kill timer is the core's only QTimer child; findChild returns null when there is
    // none, and timerAndInterval checks for that before using it.
    static QTimer *mpKillTimer(LauncherCore &aCore) { return aCore.findChild<QTimer *>(); }
    // The slot is found by name through the meta-object, so private slots can be called. The
    // direct connection runs the slot before this returns. A failed QVERIFY here records the
    // failure but returns only from this helper.
    static void mpInvoke(LauncherCore &aCore, const char *apSlot, QGenericArgument aArgument = {})
    {
        QVERIFY(QMetaObject::invokeMethod(&aCore, apSlot, Qt::DirectConnection, aArgument));
    }

    LocalServerFixture mRuntimeFolder;
    FakeDevicePlatform mDevices;
    FakeSessionPlatform mSession;
    FakeDesktopPlatform mDesktop;
    FakeUserPlatform mUser;
    FakeErrorBoxPlatform mErrorBox;
    FakeOperatingSystemPlatform mOperatingSystem;
    // Valid only between init and cleanup.
    LogRecorder *mRecorder = nullptr;
};

void LauncherCoreTest::init()
{
    // clientPathOverride and destructorEndsTheClient set this variable and never unset it.
    // Clearing it here keeps a later core from seeing their path.
    qunsetenv("DRAVENLOOP_LAUNCHER_CLIENT_PATH");
    mRecorder = LogRecorder::mpAttach();
}

void LauncherCoreTest::cleanup()
{
    mRecorder->mpDetach();
}

// Any signal, slot or Q_INVOKABLE added to LauncherCore changes the method count and fails this
// test. Reordering the four slots fails the signature loop. The other tests call these slots by
// name.
void LauncherCoreTest::metaObject()
{
    const QMetaObject &meta = LauncherCore::staticMetaObject;
    QCOMPARE(meta.className(), "LauncherCore");
    QCOMPARE(meta.superClass(), &QObject::staticMetaObject);
    // The two are equal only when LauncherCore declares no properties of its own.
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
    const QList<QByteArray> slotSignatures{"mpOnButtonInserted(QString)", "mpOnButtonRemoved(bool)",
                                           "mpOnProcessFinished(int,QProcess::ExitStatus)",
                                           "mpOnKillApplicationTimeout()"};
    QCOMPARE(meta.methodCount() - meta.methodOffset(), slotSignatures.size());
    for (int i = 0; i < slotSignatures.size(); ++i) {
        const QMetaMethod method = meta.method(meta.methodOffset() + i);
        QCOMPARE(method.methodSignature(), slotSignatures[i]);
        QCOMPARE(method.methodType(), QMetaMethod::Slot);
        QCOMPARE(method.access(), QMetaMethod::Private);
    }
}

void LauncherCoreTest::clientPathOverride_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("infoLines");
    QTest::addColumn<QStringList>("errorLines");

    const QString isSet = "The env variable DRAVENLOOP_LAUNCHER_CLIENT_PATH is set. Client will "
                          "be loaded from %1.";
    const QString notSet = "The env variable DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set.";
    const QString existing = QCoreApplication::applicationFilePath();
    QTest::newRow("unset") << false << "" << QStringList{notSet} << QStringList{};
    // A variable that is set but empty logs the same line as an unset one.
    QTest::newRow("empty counts as unset") << true << "" << QStringList{notSet} << QStringList{};
    QTest::newRow("existing") << true << existing << QStringList{isSet.arg(existing)}
                              << QStringList{};
    // A path that does not exist is still named as the client's source, and an error line is added
    // after it.
    QTest::newRow("missing, kept all the same")
        << true << "/nonexistent/client" << QStringList{isSet.arg("/nonexistent/client")}
        << QStringList{"The path /nonexistent/client does not exist."};
    // Control characters are written as \xHH and a backslash is doubled. The newline becomes \x0a,
    // the tab \x09, and the final backslash becomes two, so the path stays on one log line.
    QTest::newRow("missing, with a newline and a backslash: escaped in the lines")
        << true << "/nonexistent/x\nError\tforged\\"
        << QStringList{isSet.arg("/nonexistent/x\\x0aError\\x09forged\\\\")}
        << QStringList{"The path /nonexistent/x\\x0aError\\x09forged\\\\ does not exist."};
}

void LauncherCoreTest::clientPathOverride()
{
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QStringList, infoLines);
    QFETCH(QStringList, errorLines);

    if (set)
        qputenv("DRAVENLOOP_LAUNCHER_CLIENT_PATH", QFile::encodeName(value));
    LauncherCore core(false, 0);
    // The first six info lines are the banner. value() gives an empty string for a missing line,
    // so a short log fails a comparison instead of reading out of range.
    const QStringList banner = mRecorder->mpMessages(TQLogLevelInfo).mid(0, 6);
    QCOMPARE(banner.value(0), QString("Dravenloop Launcher started."));
    QCOMPARE(banner.value(1), QString(28, QLatin1Char('=')));
    QCOMPARE(banner.value(2), QString("VERSION:01.11.00.0004"));
    QVERIFY(banner.value(3).startsWith("BUILD:"));
    QCOMPARE(banner.value(4), QString("CPU CORES:%1").arg(QThread::idealThreadCount()));
    QCOMPARE(banner.value(5), QString("OS VERSION:Test OS 1.0"));
    // Everything after the banner must match exactly, so any new info line logged in the
    // constructor fails every row.
    QCOMPARE(mRecorder->mpMessages(TQLogLevelInfo).mid(6), infoLines);
    QCOMPARE(mRecorder->mpMessages(TQLogLevelError), errorLines);
}

void LauncherCoreTest::timerAndInterval_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("timerRuns");
    QTest::addColumn<int>("interval");

    // Read together, the rows say this. The interval starts at 500. An insertion while no Keyward
    // server listens stops the timer and sets 3000. A removal starts the timer and sets 500 again.
    QTest::newRow("start") << QStringList{} << false << 500;
    QTest::newRow("removal starts the minute") << QStringList{"remove"} << true << 500;
    QTest::newRow("insertion stops it") << QStringList{"remove", "insert"} << false << 3000;
    QTest::newRow("removal after insertion") << QStringList{"insert", "remove"} << true << 500;
    // While the Keyward server exists, an insertion neither stops the running timer nor changes
    // the interval.
    QTest::newRow("insertion while Keyward runs changes nothing")
        << QStringList{"remove", "keyward", "insert"} << true << 500;
    QTest::newRow("Keyward at the first insertion") << QStringList{"keyward", "insert"} << false
                                                     << 500;
    // The first insertion happens while Keyward listens and changes nothing. The second comes
    // after the server is gone and switches to 3000.
    QTest::newRow("Keyward gone again") << QStringList{"keyward", "insert", "no keyward", "insert"}
                                        << false << 3000;
}

void LauncherCoreTest::timerAndInterval()
{
    QFETCH(QStringList, events);
    QFETCH(bool, timerRuns);
    QFETCH(int, interval);

    LauncherCore core(false, 0);
    std::unique_ptr<ZNRLocalCommunication> keyward;
    for (const QString &event : events) {
        if (event == "remove") {
            mpInvoke(core, "mpOnButtonRemoved", Q_ARG(bool, false));
        } else if (event == "insert") {
            // No path and no override: the state changes, nothing is started.
            mpInvoke(core, "mpOnButtonInserted", Q_ARG(QString, QString()));
        } else if (event == "keyward") {
            // Creates a local server under the Keyward instance name, which the rows show changes
            // how an insertion is handled.
            keyward = std::make_unique<ZNRLocalCommunication>(
                QString::fromLatin1(ProductConstants::KeywardInstanceName));
            QVERIFY(keyward->mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
        } else {
            // Any other event, i.e. "no keyward", destroys that server.
            keyward.reset();
        }
    }
    QTimer *timer = mpKillTimer(core);
    QVERIFY(timer != nullptr);
    QVERIFY(timer->isSingleShot());
    // One single-shot minute, matching the delay the separate exit-delay test measures on the real
    // launcher.
    QCOMPARE(timer->interval(), 60000);
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
    QCOMPARE(timer->isActive(), timerRuns);
    QCOMPARE(core.mpGetPollingInterval(), interval);
    // None of these sequences reaches the end of the client.
    QVERIFY(!mRecorder->mpMessages(TQLogLevelDebug).contains("Exiting client process."));
}

void LauncherCoreTest::exitRequest_data()
{
    QTest::addColumn<bool>("clientListens");
    QTest::addColumn<bool>("immediately");
    QTest::newRow("timer fires, client listens") << true << false;
    QTest::newRow("timer fires, no client") << false << false;
    QTest::newRow("removal asking for an immediate end") << true << true;
}

void LauncherCoreTest::exitRequest()
{
    QFETCH(bool, clientListens);
    QFETCH(bool, immediately);

    // Stands in for the client's server. When it does not listen, the exit request has no
    // receiver, and the core must still log its line.
    ZNRLocalCommunication client(QString::fromLatin1(ProductConstants::ClientInstanceName));
    if (clientListens)
        QVERIFY(client.mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
    // The spy exists before the core, so a message sent during construction or the slot call is
    // not missed.
    QSignalSpy received(&client, &ZNRLocalCommunication::sgMessageReceivedFromOtherInstance);

    LauncherCore core(false, 0);
    if (immediately)
        mpInvoke(core, "mpOnButtonRemoved", Q_ARG(bool, true));
    else
        mpInvoke(core, "mpOnKillApplicationTimeout");
    QVERIFY(mRecorder->mpMessages(TQLogLevelDebug).contains("Exiting client process."));
    const QString immediateLine = "Launcher is no longer on active console session. Killing "
                                  "client process immediately.";
    QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug).contains(immediateLine), immediately);
    // An immediate end leaves the timer and the interval alone.
    QVERIFY(!mpKillTimer(core)->isActive());
    QCOMPARE(core.mpGetPollingInterval(), 500);
    if (clientListens) {
        // QTRY_COMPARE spins the event loop, up to its default five seconds, until the
        // asynchronous message arrives.
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toString(), QString("exit"));
    }
}

void LauncherCoreTest::destructorEndsTheClient()
{
    QTemporaryDir folder;
    const QString record = folder.filePath("record");
    qputenv("DRAVENLOOP_TEST_CLIENT_RECORD", QFile::encodeName(record));
    // The override wins over the path passed to the slot, so "/ignored/path" is never used.
    qputenv("DRAVENLOOP_LAUNCHER_CLIENT_PATH", QFile::encodeName(gpTestBinary("stand_in_client")));
    auto core = std::make_unique<LauncherCore>(false, 0);
    mpInvoke(*core, "mpOnButtonInserted", Q_ARG(QString, QStringLiteral("/ignored/path")));
    // Returns empty while the file does not exist yet, so the poll below just retries.
    auto readRecord = [&record] {
        QFile file(record);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(readRecord().contains("listening"), 20000);
    // The launcher passes -noversioncheck to the client it starts.
    QVERIFY(readRecord().contains("arguments \"-noversioncheck\""));

    // Destroying the core must end the client and wait for it before returning; otherwise the
    // probe could still connect.
    core.reset();
    // Killed and waited for: its server is gone.
    ZNRLocalCommunication probe(QString::fromLatin1(ProductConstants::ClientInstanceName));
    // Client-only mode connects to an existing server and fails when none listens.
    QVERIFY(!probe.mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
    qunsetenv("DRAVENLOOP_TEST_CLIENT_RECORD");
}

QTEST_GUILESS_MAIN(LauncherCoreTest)
#include "tst_launchercore.moc"
