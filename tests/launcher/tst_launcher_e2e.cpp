// The real launcher binary against a fake dongle and the stand-in client, each test in a
// sandbox of its own (runtime folder, home, system root).
#include "ButtonDetector.h"
#include "LauncherSandbox.h"
#include "LocalServerFixture.h"
#include "PassHoldPreload.h"
#include "ProductConstants.h"
#include "SysfsFixture.h"
#include "TerminationSignals.h"
#include "TestBinary.h"
#include "TmpfsMount.h"
#include "XvfbServer.h"
#include "ZNRLocalCommunication.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LauncherLines;

namespace {
// The client still runs: it answers "exit" on its local server and records it.
bool gpClientAnswersExit(const LauncherSandbox &acSandbox)
{
    if (!QTest::qWaitFor([&] { return acSandbox.mpRecordCount("listening") == 1; }, kStartTimeoutMs))
        return false;
    acSandbox.mpUseRuntimeFolderHere();
    ZNRLocalCommunication request(QString::fromLatin1(ProductConstants::ClientInstanceName));
    if (!request.mpStartCommunication(ZNRLocalCommunicationModeClientOnly))
        return false;
    request.mpSendMessage("exit");
    return QTest::qWaitFor([&] { return acSandbox.mpRecordCount("exit received") == 1; },
                           kStartTimeoutMs);
}

// The socket files in the runtime folder that no running client holds.
QStringList gpLeftoverSockets(const LauncherSandbox &acSandbox)
{
    QStringList sockets;
    const QDir folder(acSandbox.mpRuntimeFolder());
    for (const QString &name : folder.entryList(QDir::System | QDir::Files | QDir::Hidden)) {
        struct stat info {};
        if (::lstat(QFile::encodeName(folder.filePath(name)).constData(), &info) == 0
            && S_ISSOCK(info.st_mode) && name != ProductConstants::ClientInstanceName)
            sockets << name;
    }
    return sockets;
}

// The uid that stands in for another local user.
constexpr uid_t kOtherUid = 65534;

// A launcher that finds no safe place for its local servers: it ends with code 0, logs nothing
// and says why in one line on standard error.
void gpExpectRefusal(LauncherProcess &aLauncher, const QString &acReason)
{
    QVERIFY(aLauncher.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(aLauncher.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(aLauncher.mpProcess().exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(aLauncher.mpProcess().readAllStandardError()),
             "Dravenloop Launcher Error: No safe place for local servers: " + acReason
                 + " Exiting now.\n");
    QCOMPARE(aLauncher.mpOutput() + aLauncher.mpProcess().readAllStandardOutput(), QByteArray());
}

// An X display on loopback TCP whose server never answers. The first acClosed connections are
// closed at once (the display is as good as gone: Qt's xcb fails and the launcher comes up
// offscreen), later ones are held open until the object goes, as a hung server holds them.
class HangingDisplay : public QObject
{
public:
    explicit HangingDisplay(int aClosed) : mClosed(aClosed)
    {
        connect(&mServer, &QTcpServer::newConnection, this, &HangingDisplay::mpOnNewConnection);
    }
    bool mpListen()
    {
        for (mNumber = 4711; mNumber < 4811; ++mNumber) {
            if (mServer.listen(QHostAddress::LocalHost, quint16(6000 + mNumber)))
                return true;
        }
        return false;
    }
    QString mpDisplay() const { return QStringLiteral("127.0.0.1:%1").arg(mNumber); }
    int mpHeldCount() const { return mAccepted - mClosed; }
    // Closes the held connections: what waited on them goes on (and may end).
    void mpRelease()
    {
        for (QTcpSocket *connection : mServer.findChildren<QTcpSocket *>())
            connection->abort();
    }

private:
    void mpOnNewConnection()
    {
        while (QTcpSocket *connection = mServer.nextPendingConnection()) {
            if (++mAccepted <= mClosed)
                connection->abort(); // stays the server's child until the server goes
        }
    }

    QTcpServer mServer;
    int mClosed;
    int mAccepted = 0;
    int mNumber = 0;
};

// The signal mask (SigBlk) or the ignored signals (SigIgn) of a process's main thread.
quint64 gpSignalSet(qint64 aPid, const QByteArray &acField)
{
    QFile status(QString("/proc/%1/status").arg(aPid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(acField + ':'))
            return line.mid(acField.size() + 1).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

// What the descriptors of a process lead to, as /proc shows them ("<path> (deleted)" for a
// file that was removed).
QStringList gpOpenFiles(qint64 aPid)
{
    QStringList files;
    const QDir folder(QString("/proc/%1/fd").arg(aPid));
    for (const QString &name :
         folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t length = ::readlink(QFile::encodeName(folder.filePath(name)).constData(),
                                          target, sizeof target);
        if (length > 0)
            files << QFile::decodeName(QByteArray(target, int(length)));
    }
    return files;
}

// Holds the launcher's detector thread at its read of the sandbox's system tree until Qt's exit
// has done what it does before it stops the detector (PassHoldPreload.h).
PassHoldPreload gpHoldDetectorPass(const LauncherSandbox &acSandbox)
{
    return PassHoldPreload(QString::fromLatin1(ButtonDetector::staticMetaObject.className()),
                           QDir(acSandbox.mpSystemRoot()).filePath("sys"),
                           acSandbox.mpPath("pass hold"));
}

// Makes a sanitizer build of the launcher abort on its first report, so that a report can
// never pass for the launcher's own exit code (without abort_on_error, AddressSanitizer and
// UndefinedBehaviorSanitizer end the process with code 1). No effect on other builds.
void gpAbortOnSanitizerReport(QProcessEnvironment &aEnvironment)
{
    for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS")}) {
        const QString before = aEnvironment.value(name);
        aEnvironment.insert(name, before + (before.isEmpty() ? "" : ":") + "abort_on_error=1");
    }
}

// The first line of standard error that tells of a sanitizer report or a broken C++ run time;
// empty when there is none.
QString gpRunTimeFault(const QByteArray &acStandardError)
{
    static const QStringList kMarks{"AddressSanitizer", "UndefinedBehaviorSanitizer",
                                    "runtime error:", "pure virtual method called",
                                    "terminate called"};
    for (const QString &line : QString::fromLocal8Bit(acStandardError).split('\n')) {
        for (const QString &mark : kMarks) {
            if (line.contains(mark))
                return line;
        }
    }
    return QString();
}

// Whether the process's main thread holds SIGTERM, SIGINT and SIGHUP blocked: the launcher has
// taken them over.
bool gpHoldsTerminationSignals(qint64 aPid)
{
    const quint64 wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1)) | (1ull << (SIGHUP - 1));
    return (gpSignalSet(aPid, "SigBlk") & wanted) == wanted;
}
} // namespace

class LauncherEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void clientCommandLine_data();
    void clientCommandLine();
    void keywardStopsTheStart();
    void secondLauncherLeavesAtOnce();
    void commandLineErrors_data();
    void commandLineErrors();
    void logFile();
    void logFileThatCannotBeMade_data();
    void logFileThatCannotBeMade();
    void clientOutlivesTheLauncher();
    void signalEndsTheLauncherNormally_data();
    void signalEndsTheLauncherNormally();
    void displayThatDoesNotWork_data();
    void displayThatDoesNotWork();
    void clientSurvivesTheLaunchersTerminal_data();
    void clientSurvivesTheLaunchersTerminal();
    void signalAtAnyMoment_data();
    void signalAtAnyMoment();
    void mountPointIsEscapedInLogLines_data();
    void mountPointIsEscapedInLogLines();
    void counterReplacedOrDeleted_data();
    void counterReplacedOrDeleted();
    void withoutRuntimeFolder_data();
    void withoutRuntimeFolder();
    void noSafeFolderIsReported();
    void wholePathToTheCacheFolderIsChecked_data();
    void wholePathToTheCacheFolderIsChecked();
    void folderOthersMayOnlyPassThrough_data();
    void folderOthersMayOnlyPassThrough();
    void hostNameIsOneHarmlessComponent_data();
    void hostNameIsOneHarmlessComponent();
    void runtimeFolderIsNeverCreated_data();
    void runtimeFolderIsNeverCreated();
    void closedStandardOutputEndsNothing();
    void clientThatCannotStart_data();
    void clientThatCannotStart();
    void clientInheritsOnlyStandardDescriptors_data();
    void clientInheritsOnlyStandardDescriptors();
    void logFolderWithoutHome_data();
    void logFolderWithoutHome();
    void exitThatQtDecides_data();
    void exitThatQtDecides();
    void signalWhileTheLauncherWaits_data();
    void signalWhileTheLauncherWaits();
};

void LauncherEndToEndTest::clientCommandLine_data()
{
    QTest::addColumn<QStringList>("launcherArguments");
    QTest::addColumn<bool>("override");
    QTest::addColumn<QString>("mountName");
    QTest::addColumn<QString>("clientArguments");

    QTest::newRow("dongle client, no logging")
        << QStringList() << false << "dongle" << "";
    QTest::newRow("dongle path with blanks is not split")
        << QStringList() << false << "DRAVEN LOOP -x" << "";
    QTest::newRow("override, no logging")
        << QStringList() << true << "dongle" << "\"-noversioncheck\"";
    QTest::newRow("dongle client, logging")
        << QStringList{"-enablelogging"} << false << "dongle"
        << "\"-enablelogging\" \"-loglevel\" \"debug\"";
    QTest::newRow("override, logging at STATUS")
        << QStringList{"-enablelogging", "-loglevel", "STATUS"} << true << "dongle"
        << "\"-noversioncheck\" \"-enablelogging\" \"-loglevel\" \"status\"";
}

void LauncherEndToEndTest::clientCommandLine()
{
    QFETCH(QStringList, launcherArguments);
    QFETCH(bool, override);
    QFETCH(QString, mountName);
    QFETCH(QString, clientArguments);

    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpIsValid());
    QProcessEnvironment environment = sandbox.mpEnvironment();
    QString expectedFolder = sandbox.mpMountFolder(mountName);
    if (override) {
        // The override is a copy of the client in a folder of its own.
        expectedFolder = sandbox.mpPath("override folder");
        QVERIFY(QDir().mkpath(expectedFolder));
        const QString copy = expectedFolder + "/client";
        QVERIFY(QFile::copy(gpTestBinary("stand_in_client"), copy));
        environment.insert("DRAVENLOOP_LAUNCHER_CLIENT_PATH", copy);
    }
    QVERIFY(sandbox.mpPlug(mountName));

    LauncherProcess launcher;
    launcher.mpStart(environment, launcherArguments);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QCOMPARE(sandbox.mpRecordValue("arguments"), clientArguments);
    QCOMPARE(sandbox.mpRecordValue("folder"), expectedFolder);
    QVERIFY(launcher.mpHasLine(kInserted));
    QVERIFY(launcher.mpTerminate());
}

void LauncherEndToEndTest::keywardStopsTheStart()
{
    LauncherSandbox sandbox;
    sandbox.mpUseRuntimeFolderHere();
    ZNRLocalCommunication keyward(QString::fromLatin1(ProductConstants::KeywardInstanceName));
    QVERIFY(keyward.mpStartCommunication(ZNRLocalCommunicationModeServerOnly));
    QVERIFY(sandbox.mpPlug());

    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    // The start would follow the probe in the same slot: after the line, none can come.
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kKeyward), kStartTimeoutMs);
    QVERIFY(!launcher.mpHasLine(kInserted));
    QVERIFY(launcher.mpTerminate());
    QCOMPARE(sandbox.mpRecordCount("started"), 0);
}

void LauncherEndToEndTest::secondLauncherLeavesAtOnce()
{
    LauncherSandbox sandbox;
    LauncherProcess first;
    first.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(first.mpHasLine(kStarted), kStartTimeoutMs);

    // Even a faulty command line is not read by a second launcher of the same user.
    LauncherProcess second;
    second.mpStart(sandbox.mpEnvironment(), {"-loglevel"});
    QVERIFY(second.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(second.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.mpProcess().exitCode(), 0);
    QCOMPARE(second.mpOutput() + second.mpProcess().readAllStandardOutput(), QByteArray());
    QVERIFY(first.mpProcess().state() == QProcess::Running);
    QVERIFY(first.mpTerminate());
}

void LauncherEndToEndTest::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("messages");
    QTest::addColumn<bool>("ends");

    QTest::newRow("-loglevel last") << QStringList{"-loglevel"}
                                    << QByteArray("ERROR: Too few arguments while defining log level.\n")
                                    << true;
    QTest::newRow("unknown level") << QStringList{"-loglevel", "warning"}
                                   << QByteArray("ERROR: \"warning\" is not a known log level.\n")
                                   << true;
    QTest::newRow("switch taken as level")
        << QStringList{"-loglevel", "-enablelogging"}
        << QByteArray("ERROR: \"-enablelogging\" is not a known log level.\n") << true;
    QTest::newRow("unknown switch, then -loglevel last")
        << QStringList{"-x", "-loglevel"}
        << QByteArray("ERROR: Invalid switch \"-x\"\n"
                      "ERROR: Too few arguments while defining log level.\n")
        << true;
    QTest::newRow("switch with other capitals is skipped")
        << QStringList{"-LogLevel", "debug"}
        << QByteArray("ERROR: Invalid switch \"-LogLevel\"\nERROR: Invalid switch \"debug\"\n")
        << false;
}

void LauncherEndToEndTest::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, messages);
    QFETCH(bool, ends);

    LauncherSandbox sandbox;
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment(), arguments);
    if (ends) {
        QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
        QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.mpProcess().exitCode(), 0);
        QCOMPARE(launcher.mpOutput() + launcher.mpProcess().readAllStandardOutput(), messages);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kStarted), kStartTimeoutMs);
    QVERIFY(launcher.mpOutput().startsWith(messages));
    QVERIFY(launcher.mpTerminate());
}

void LauncherEndToEndTest::logFile()
{
    LauncherSandbox sandbox;
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment(), {"-enablelogging", "-loglevel", "info"});
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."),
                             kStartTimeoutMs);
    // The normal end finalises the file writer: every line is in the file afterwards.
    QVERIFY(launcher.mpTerminate());

    QFile file(sandbox.mpLogFile());
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QList<QByteArray> lines = file.readAll().split('\n');
    QVERIFY(lines.size() > 8);
    QVERIFY(lines[0].startsWith("===== Log format: 2.0 Log file started on "));
    const QList<QByteArray> banner{"Dravenloop Launcher started.", "============================",
                                   "VERSION:01.11.00.0004", "BUILD:", "CPU CORES:",
                                   "OS VERSION:",
                                   "The env variable DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."};
    for (int i = 0; i < banner.size(); ++i) {
        const QByteArray &line = lines[i + 1];
        QVERIFY2(line.startsWith("Info\t: Class 0\t: PID "), line.constData());
        QVERIFY2(line.contains("\t: " + banner[i]), line.constData());
        QVERIFY(line.endsWith('\r'));
    }
    // Level info: the console shows the Debug lines, the file does not.
    QVERIFY(launcher.mpHasLine("Debug\t"));
    for (const QByteArray &line : lines)
        QVERIFY2(!line.startsWith("Debug"), line.constData());
}

// -enablelogging where the log file cannot be made: the launcher says so once on standard error,
// naming the file and the reason, and runs on with the console.
void LauncherEndToEndTest::logFileThatCannotBeMade_data()
{
    QTest::addColumn<bool>("dataHomeIsAFile");
    QTest::newRow("XDG_DATA_HOME names a file") << true;
    QTest::newRow("XDG_DATA_HOME cannot be written") << false;
}

void LauncherEndToEndTest::logFileThatCannotBeMade()
{
    QFETCH(bool, dataHomeIsAFile);
    LauncherSandbox sandbox;
    UnwritableFolder unwritable;
    QString dataHome = unwritable.mpPath();
    QString reason = unwritable.mpReason();
    if (dataHomeIsAFile) {
        dataHome = sandbox.mpPath("data");
        QVERIFY(QFile(dataHome).open(QIODevice::WriteOnly));
        reason = "Not a directory";
    } else if (!unwritable.mpIsValid()) {
        QSKIP(qPrintable(unwritable.mpError()));
    }
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.insert("XDG_DATA_HOME", dataHome);
    LauncherProcess launcher;
    launcher.mpStart(environment, {"-enablelogging"});
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."),
                             kStartTimeoutMs);
    QVERIFY(launcher.mpTerminate());
    // (Qt itself may warn about other things.)
    const QStringList said = QString::fromLocal8Bit(launcher.mpProcess().readAllStandardError())
                                 .split('\n', Qt::SkipEmptyParts)
                                 .filter("service.log");
    QCOMPARE(said, QStringList{QString("Could not open the log file \"%1/Tovak/Dravenloop "
                                       "Launcher/service.log\": %2. Nothing is logged to it.")
                                   .arg(dataHome, reason)});
    QVERIFY(launcher.mpHasLine("Dravenloop Launcher started."));
}

void LauncherEndToEndTest::clientOutlivesTheLauncher()
{
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpPlug());
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QVERIFY(launcher.mpTerminate());

    // The client still answers on its local server and ends on "exit".
    sandbox.mpUseRuntimeFolderHere();
    ZNRLocalCommunication request(QString::fromLatin1(ProductConstants::ClientInstanceName));
    QVERIFY(request.mpStartCommunication(ZNRLocalCommunicationModeClientOnly));
    request.mpSendMessage("exit");
    QTRY_COMPARE_WITH_TIMEOUT(sandbox.mpRecordCount("exit received"), 1, kStartTimeoutMs);
}

void LauncherEndToEndTest::signalEndsTheLauncherNormally_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void LauncherEndToEndTest::signalEndsTheLauncherNormally()
{
    QFETCH(int, signalNumber);
    LauncherSandbox sandbox;
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."),
                             kStartTimeoutMs);
    QCOMPARE(::kill(pid_t(launcher.mpProcess().processId()), signalNumber), 0);
    QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.mpProcess().exitCode(), 0);
    // The normal way out closes the single-instance server, and the console logger writes it.
    QTRY_VERIFY(launcher.mpHasLine("[ZNRLocalCommunication::mpStopCommunication] Deleting server."));
}

// A display that is set but cannot be used changes nothing: the launcher comes up on Qt's
// offscreen platform, detects the dongle, starts the client and ends normally.
// The user's own QT_QPA_PLATFORM reaches the client as it was: unset, or set and empty.
void LauncherEndToEndTest::displayThatDoesNotWork_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("platform"); // "unset", or the value
    const QString stale = LauncherSandbox::mpStaleDisplay();
    const QString noCompositor = "wayland-gone";
    QTest::newRow("stale DISPLAY") << stale << "" << "unset";
    QTest::newRow("WAYLAND_DISPLAY without compositor") << "" << noCompositor << "unset";
    QTest::newRow("both") << stale << noCompositor << "unset";
    QTest::newRow("neither") << "" << "" << "unset";
    QTest::newRow("stale DISPLAY, QT_QPA_PLATFORM empty") << stale << "" << "";
    QTest::newRow("neither, QT_QPA_PLATFORM empty") << "" << "" << "";
}

void LauncherEndToEndTest::displayThatDoesNotWork()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, platform);
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("QT_QPA_PLATFORM");
    if (platform != "unset")
        environment.insert("QT_QPA_PLATFORM", platform);
    environment.remove("XAUTHORITY");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    if (!wayland.isEmpty())
        environment.insert("WAYLAND_DISPLAY", wayland); // below the sandbox's runtime folder
    QVERIFY(sandbox.mpPlug());

    LauncherProcess launcher;
    launcher.mpStart(environment);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QVERIFY(launcher.mpHasLine(kInserted));
    // The platform list is the launcher's own choice: the client gets the user's environment.
    QCOMPARE(sandbox.mpRecordValue("qpa platform"), platform);
    QVERIFY2(launcher.mpTerminate(), launcher.mpProcess().readAllStandardError().constData());
}

// What ends the launcher's terminal or process group does not reach the client: the launcher
// ends normally, the client keeps running.
void LauncherEndToEndTest::clientSurvivesTheLaunchersTerminal_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGINT to the process group") << "group SIGINT";
    QTest::newRow("SIGHUP to the process group") << "group SIGHUP";
    QTest::newRow("Ctrl+C in the terminal") << "ctrl-c";
    QTest::newRow("terminal hung up") << "hang-up";
}

void LauncherEndToEndTest::clientSurvivesTheLaunchersTerminal()
{
    QFETCH(QString, how);
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpPlug());
    PseudoTerminal terminal;
    const bool onTerminal = !how.startsWith("group");
    if (onTerminal && !terminal.mpIsOpen())
        QSKIP("no pseudo-terminal available");

    LauncherProcess launcher;
    launcher.mpStartInOwnSession(sandbox.mpEnvironment(),
                                 onTerminal ? terminal.mpSlaveName() : QByteArray());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    const pid_t group = pid_t(launcher.mpProcess().processId());
    if (how == "group SIGINT")
        QCOMPARE(::kill(-group, SIGINT), 0);
    else if (how == "group SIGHUP")
        QCOMPARE(::kill(-group, SIGHUP), 0);
    else if (how == "ctrl-c")
        QVERIFY(terminal.mpType("\x03"));
    else
        terminal.mpClose();
    QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.mpProcess().exitCode(), 0);
    // The client leads a session of its own and takes the signals that the launcher blocks.
    const qint64 client = sandbox.mpRecordValue("started").toLongLong();
    QCOMPARE(qint64(::getsid(pid_t(client))), client);
    QVERIFY(!gpHoldsTerminationSignals(client));
    QCOMPARE(gpSignalSet(client, "SigIgn") & (1ull << (SIGPIPE - 1)), 0ull);
    QVERIFY(gpClientAnswersExit(sandbox));
}

// SIGTERM, SIGINT and SIGHUP end the launcher normally at any moment: just after it took them
// over at the start of main, a little later while it is still starting, and while it handles a
// plug. Its local servers are gone, a client it started runs on, and the next launcher of the
// user takes the single-instance name.
void LauncherEndToEndTest::signalAtAnyMoment_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("moment");
    QTest::addColumn<int>("delayMs");
    const QList<QPair<int, const char *>> signalNames{
        {SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const auto &signal : signalNames) {
        for (int delayMs : {0, 100, 300}) {
            QTest::addRow("%s %d ms after the start of main", signal.second, delayMs)
                << signal.first << "start" << delayMs;
        }
        for (const char *moment : {"plugged", "inserted", "client started"})
            QTest::addRow("%s when %s", signal.second, moment) << signal.first << moment << 0;
    }
}

void LauncherEndToEndTest::signalAtAnyMoment()
{
    QFETCH(int, signalNumber);
    QFETCH(QString, moment);
    QFETCH(int, delayMs);
    LauncherSandbox sandbox;
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    QVERIFY(launcher.mpProcess().waitForStarted(kStartTimeoutMs));
    const qint64 pid = launcher.mpProcess().processId();
    if (moment == "start") {
        QTRY_VERIFY_WITH_TIMEOUT(gpHoldsTerminationSignals(pid), kStartTimeoutMs);
        QTest::qWait(delayMs); // places the signal; nothing is awaited
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kStarted), kStartTimeoutMs);
        QVERIFY(sandbox.mpPlug());
        if (moment == "inserted")
            QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("button is inserted"), kStartTimeoutMs);
        else if (moment == "client started")
            QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("started") == 1, kStartTimeoutMs);
    }
    QCOMPARE(::kill(pid_t(pid), signalNumber), 0);
    QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.mpProcess().exitCode(), 0);
    QCOMPARE(gpLeftoverSockets(sandbox), QStringList());
    if (sandbox.mpRecordCount("started") > 0)
        QVERIFY(gpClientAnswersExit(sandbox));

    LauncherProcess next;
    next.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(next.mpHasLine(kStarted), kStartTimeoutMs);
    QVERIFY(next.mpTerminate());
}

// A volume label becomes the mount folder's name, and so part of log lines: control characters
// and the backslash are escaped there, so a label can never write a line of its own; blanks
// and letters beyond ASCII stay. The client is still started from the real folder.
void LauncherEndToEndTest::mountPointIsEscapedInLogLines_data()
{
    QTest::addColumn<QString>("mountName");
    QTest::addColumn<QString>("logged");
    QTest::newRow("newline and tabs forge a line")
        << "x\nError\t2026-01-01T00:00:00:000\tforged"
        << "x\\x0aError\\x092026-01-01T00:00:00:000\\x09forged";
    QTest::newRow("carriage return, bell, escape") << "a\rb\ac\x1b[2J" << "a\\x0db\\x07c\\x1b[2J";
    QTest::newRow("backslash") << "back\\slash" << "back\\\\slash";
    QTest::newRow("line separator") << QString::fromUtf8("a\u2028b") << "a\\u2028b";
    QTest::newRow("blanks and umlauts stay") << QString::fromUtf8("Jörg's stick") << QString::fromUtf8("Jörg's stick");
}

void LauncherEndToEndTest::mountPointIsEscapedInLogLines()
{
    QFETCH(QString, mountName);
    QFETCH(QString, logged);
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpPlug(mountName));
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment(), {"-enablelogging"});
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    // (The record is line by line: a folder name with a newline spans two of its lines.)
    QVERIFY(sandbox.mpRecord().join('\n').contains("folder " + sandbox.mpMountFolder(mountName) + "\n"));
    QVERIFY(launcher.mpTerminate());

    const QString path = sandbox.mpPath(logged) + "/Dravenloop_for_Windows.exe";
    QFile file(sandbox.mpLogFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList outputs{QString::fromLatin1(launcher.mpOutput()),
                              QString::fromUtf8(file.readAll())};
    for (const QString &output : outputs) {
        QVERIFY2(output.contains("button is inserted - path " + path + "."), qPrintable(output));
        QVERIFY2(output.contains("Launching process " + path + " with logging"), qPrintable(output));
        // Every line is one the launcher made: a level name, then a tab.
        for (const QString &line : output.split('\n', Qt::SkipEmptyParts)) {
            QVERIFY2(QRegularExpression("^(=====|(Debug|Info|Warn|Warning|Error|Critical|Diag)\t)")
                         .match(line)
                         .hasMatch(),
                     qPrintable(line));
            QVERIFY2(!line.contains("forged\t") && !line.endsWith("forged"), qPrintable(line));
        }
    }
}

// The event counter replaced by a new file renamed over it, or deleted, and the dongle pulled
// out before it was unmounted (its folders gone, its mount line left). When the launcher
// reports the removal it has let go of the old counter file: it holds no descriptor of a
// deleted one, which would tell it nothing until its reading ran out of time.
void LauncherEndToEndTest::counterReplacedOrDeleted_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("replaced") << true;
    QTest::newRow("deleted") << false;
}

void LauncherEndToEndTest::counterReplacedOrDeleted()
{
    QFETCH(bool, replaced);
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpPlug());
    LauncherProcess launcher;
    launcher.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    const qint64 pid = launcher.mpProcess().processId();
    const QString counter = sandbox.mpSystemRoot() + "/sys/kernel/uevent_seqnum";
    QVERIFY(gpOpenFiles(pid).contains(counter));

    // The counter first: a pass that reads the removal then comes after the counter changed.
    const SysfsFixture fixture(sandbox.mpSystemRoot());
    if (replaced)
        QVERIFY(fixture.mpReplaceEventCounter(1));
    else
        QVERIFY(QFile::remove(counter));
    QVERIFY(fixture.mpRemoveDongleFolders());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kRemoved), kStartTimeoutMs);
    const QStringList open = gpOpenFiles(pid);
    QVERIFY2(!open.contains(counter + " (deleted)"), qPrintable(open.join('\n')));
    QCOMPARE(open.contains(counter), replaced);
    QVERIFY(launcher.mpTerminate());
}

// Without a usable runtime folder the launcher's servers live below its home, in the cache
// folder: a folder that another account made first in the shared temp folder changes nothing.
void LauncherEndToEndTest::withoutRuntimeFolder_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("squatted");
    QTest::newRow("XDG_RUNTIME_DIR unset") << "unset" << false;
    QTest::newRow("XDG_RUNTIME_DIR open to others") << "0755" << false;
    QTest::newRow("temp folder name taken by another account") << "unset" << true;
}

void LauncherEndToEndTest::withoutRuntimeFolder()
{
    QFETCH(QString, runtime);
    QFETCH(bool, squatted);
    if (squatted && ::geteuid() != 0)
        QSKIP("giving a folder to another uid needs root");
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("XDG_CACHE_HOME");
    if (runtime == "unset")
        environment.remove("XDG_RUNTIME_DIR");
    else
        QCOMPARE(::chmod(QFile::encodeName(sandbox.mpRuntimeFolder()).constData(), 0755), 0);
    // The temp folder as another account would prepare it: its own folder under our old name.
    const QString temp = sandbox.mpPath("tmp");
    QVERIFY(QDir().mkpath(temp + QString("/dravenloop-%1").arg(::geteuid())));
    QCOMPARE(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
    if (squatted)
        QCOMPARE(::chown(QFile::encodeName(temp + QString("/dravenloop-%1").arg(::geteuid())).constData(),
                         65534, 65534), 0);
    environment.insert("TMPDIR", temp);
    QVERIFY(sandbox.mpPlug());

    LauncherProcess launcher;
    launcher.mpStart(environment);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    const QDir folder(gpCacheServerFolder(sandbox.mpHome() + "/.cache"));
    QVERIFY(folder.exists(ProductConstants::ClientInstanceName));
    QVERIFY(!folder.entryList(QDir::System).filter("dravenlooplauncher_").isEmpty());
    QCOMPARE(QFileInfo(folder.path()).permissions() & 0x0077, QFileDevice::Permissions());
    // A second launcher with the same environment finds the first there.
    LauncherProcess second;
    second.mpStart(environment);
    QVERIFY(second.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(second.mpProcess().exitCode(), 0);
    QVERIFY(!second.mpProcess().readAllStandardError().contains("Dravenloop Launcher Error"));
    QVERIFY(launcher.mpTerminate());
}

// With no safe folder at all the launcher cannot keep to one instance per user: it ends with
// code 0 and says why on standard error.
void LauncherEndToEndTest::noSafeFolderIsReported()
{
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("XDG_CACHE_HOME");
    const QString home = sandbox.mpPath("home-file");
    QVERIFY(QFile(home).open(QIODevice::WriteOnly)); // a file where the home should be
    environment.insert("HOME", home);
    LauncherProcess launcher;
    launcher.mpStart(environment);
    // It ends before Qt is started: Qt warns of no runtime folder and makes none.
    gpExpectRefusal(launcher, QString("<<%1>> on the path to <<%2>> is not a folder.")
                                  .arg(home, gpCacheServerFolder(home + "/.cache")));
}

// Every folder on the way to the cache folder counts, links followed: one that another user
// owns or may write to (the temp folder too) leaves no safe place, and nothing is made there.
// A link to a folder of this user is fine, and the servers live at the link's target.
void LauncherEndToEndTest::wholePathToTheCacheFolderIsChecked_data()
{
    QTest::addColumn<QString>("target"); // of the link ~/.cache: in the sandbox, or absolute
    QTest::addColumn<int>("owner");      // of the target and the link; -1: this user
    QTest::addColumn<int>("mode");       // of the target; -1: as it is
    QTest::addColumn<bool>("refused");
    QTest::newRow("another user's folder open to all") << "other" << int(kOtherUid) << 0777 << true;
    QTest::newRow("another user's private folder") << "other" << int(kOtherUid) << 0700 << true;
    QTest::newRow("the temp folder") << "/tmp" << -1 << -1 << true;
    QTest::newRow("a folder open to all, sticky like /tmp") << "shared" << -1 << 01777 << true;
    QTest::newRow("a folder open to the group") << "group" << -1 << 0770 << true;
    QTest::newRow("a folder open to others, not the group") << "others" << -1 << 0757 << true;
    QTest::newRow("a private folder of this user") << "mine" << -1 << 0700 << false;
}

void LauncherEndToEndTest::wholePathToTheCacheFolderIsChecked()
{
    QFETCH(QString, target);
    QFETCH(int, owner);
    QFETCH(int, mode);
    QFETCH(bool, refused);
    if (owner >= 0 && ::geteuid() != 0)
        QSKIP("giving a folder to another uid needs root");
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpIsValid());
    const QString folder = target.startsWith('/') ? target : sandbox.mpPath(target);
    if (!target.startsWith('/')) {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
    }
    const QString link = sandbox.mpHome() + "/.cache";
    QVERIFY(QFile::link(folder, link));
    if (owner >= 0) {
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), uid_t(owner), gid_t(owner)), 0);
        QCOMPARE(::lchown(QFile::encodeName(link).constData(), uid_t(owner), gid_t(owner)), 0);
    }
    const QString serverFolder = gpCacheServerFolder(folder);
    const bool existed = QFileInfo::exists(serverFolder);
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("XDG_CACHE_HOME");
    LauncherProcess launcher;
    if (refused) {
        launcher.mpStart(environment);
        gpExpectRefusal(launcher, QString("Folder <<%1>> on the path to <<%2>> is not owned by this "
                                          "user or root, or others may write to it.")
                                      .arg(folder, gpCacheServerFolder(link)));
        QVERIFY(existed || !QFileInfo::exists(serverFolder));
        return;
    }
    QVERIFY(sandbox.mpPlug());
    launcher.mpStart(environment);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QVERIFY(gpHoldsLauncherServer(serverFolder));
    QVERIFY(QFileInfo::exists(serverFolder + "/" + ProductConstants::ClientInstanceName));
    QVERIFY(launcher.mpTerminate());
}

// A folder of root on the way that others may pass through but not read (a /home of mode 0711
// on a shared host) is no reason to refuse: the launcher, run by a user without root's rights
// (as setpriv runs it), serves in its runtime folder below that folder, or without one in
// ~/.cache/dravenloop-<host>.
void LauncherEndToEndTest::folderOthersMayOnlyPassThrough_data()
{
    QTest::addColumn<bool>("runtime"); // XDG_RUNTIME_DIR below the folder; else unset
    QTest::newRow("XDG_RUNTIME_DIR unset: the cache folder") << false;
    QTest::newRow("XDG_RUNTIME_DIR below the folder") << true;
}

void LauncherEndToEndTest::folderOthersMayOnlyPassThrough()
{
    QFETCH(bool, runtime);
    if (::geteuid() != 0)
        QSKIP("running the launcher as a second uid needs root");
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("setpriv is not installed");
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpIsValid());
    QCOMPARE(::chmod(QFile::encodeName(sandbox.mpPath("")).constData(), 0755), 0);
    const QString passable = sandbox.mpPath("passable");
    QVERIFY(QDir().mkdir(passable));
    QCOMPARE(::chmod(QFile::encodeName(passable).constData(), 0711), 0);
    for (const QString &folder : {passable + "/home", passable + "/run"}) {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), kOtherUid, kOtherUid), 0);
    }
    // A copy of the launcher that the other user can reach, wherever the build lies.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    QCOMPARE(::chmod(QFile::encodeName(bin.path()).constData(), 0755), 0);
    const QString program = bin.filePath("dravenloop-launcher");
    QVERIFY(QFile::copy(gpTestBinary("dravenloop-launcher"), program));

    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.insert("HOME", passable + "/home");
    environment.remove("XDG_CACHE_HOME");
    if (runtime)
        environment.insert("XDG_RUNTIME_DIR", passable + "/run");
    else
        environment.remove("XDG_RUNTIME_DIR");
    gpAbortOnSanitizerReport(environment);
    QProcess launcher;
    QByteArray output;
    connect(&launcher, &QProcess::readyReadStandardOutput, &launcher,
            [&] { output += launcher.readAllStandardOutput(); });
    launcher.setProcessEnvironment(environment);
    launcher.start("setpriv", {QString("--reuid=%1").arg(kOtherUid),
                               QString("--regid=%1").arg(kOtherUid), "--clear-groups", "--",
                               program});
    QTRY_VERIFY_WITH_TIMEOUT(output.contains(kStarted.toLatin1())
                                 || launcher.state() == QProcess::NotRunning,
                             kStartTimeoutMs);
    QVERIFY2(launcher.state() == QProcess::Running, launcher.readAllStandardError().constData());
    QVERIFY(gpHoldsLauncherServer(runtime ? passable + "/run"
                                          : gpCacheServerFolder(passable + "/home/.cache")));
    launcher.terminate();
    QVERIFY(launcher.waitForFinished(10000));
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.exitCode(), 0);
}

// The host name is one component of the folder's name, whatever it holds: the launcher, set a
// host name of its own in a private UTS namespace, serves in a folder right in the cache
// folder, named with the bytes that could harm written as %XX.
void LauncherEndToEndTest::hostNameIsOneHarmlessComponent_data()
{
    QTest::addColumn<QString>("hostName");
    QTest::addColumn<QString>("folderName");
    QTest::addColumn<QString>("leftover"); // a folder that was in the cache folder already
    // (With a folder of the machine once called "x", the name would lead to $HOME/escaped.)
    QTest::newRow("climbs out of the cache folder")
        << "x/../../escaped" << "dravenloop-x%2F..%2F..%2Fescaped" << "dravenloop-x";
    QTest::newRow("a slash alone") << "/" << "dravenloop-%2F" << "";
    QTest::newRow("dot dot") << ".." << "dravenloop-.." << "";
    QTest::newRow("blank, tab, percent, umlaut")
        << QString::fromUtf8("a b\t%\u00e4") << "dravenloop-a%20b%09%25%C3%A4" << "";
    QTest::newRow("an ordinary name stays as it is")
        << "build-7.example_x~1" << "dravenloop-build-7.example_x~1" << "";
}

void LauncherEndToEndTest::hostNameIsOneHarmlessComponent()
{
    QFETCH(QString, hostName);
    QFETCH(QString, folderName);
    QFETCH(QString, leftover);
    if (::geteuid() != 0)
        QSKIP("a host name of its own needs root");
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpIsValid());
    const QString cache = sandbox.mpHome() + "/.cache";
    QStringList cacheEntries{folderName};
    if (!leftover.isEmpty()) {
        QVERIFY(QDir().mkpath(cache + "/" + leftover));
        QCOMPARE(::chmod(QFile::encodeName(cache + "/" + leftover).constData(), 0700), 0);
        cacheEntries << leftover;
    }
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.remove("XDG_CACHE_HOME");
    QVERIFY(sandbox.mpPlug());
    LauncherProcess launcher;
    launcher.mpSetHostName(hostName.toUtf8());
    launcher.mpStart(environment);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1
                                 || launcher.mpProcess().state() == QProcess::NotRunning,
                             kStartTimeoutMs);
    if (launcher.mpProcess().state() == QProcess::NotRunning
        && launcher.mpProcess().exitCode() == SessionProcess::kNoNamespaceExitCode)
        QSKIP("no private UTS namespace here");
    QCOMPARE(sandbox.mpRecordCount("listening"), 1);
    const QString folder = cache + "/" + folderName;
    QVERIFY2(gpHoldsLauncherServer(folder), qPrintable(folder));
    QVERIFY(QFileInfo::exists(folder + "/" + ProductConstants::ClientInstanceName));
    cacheEntries.sort();
    QCOMPARE(QDir(cache).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), cacheEntries);
    QCOMPARE(QDir(sandbox.mpHome()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{".cache"});
    QVERIFY(launcher.mpTerminate());
}

// XDG_RUNTIME_DIR is used only where it names a private folder: the launcher looks before Qt
// does, so neither the folder it names nor Qt's own /tmp/runtime-<user> is made, and Qt warns
// of nothing. The client gets the variable as the launcher found it.
void LauncherEndToEndTest::runtimeFolderIsNeverCreated_data()
{
    QTest::addColumn<QString>("runtime");
    QTest::addColumn<bool>("used");
    QTest::newRow("unset") << "unset" << false;
    QTest::newRow("empty") << "empty" << false;
    QTest::newRow("missing, in the sandbox") << "missing" << false;
    QTest::newRow("missing, in the temp folder") << "missing in temp" << false;
    QTest::newRow("open to others") << "0755" << false;
    QTest::newRow("private, in a folder open to all") << "in shared" << false;
    QTest::newRow("private, a link on the way") << "through a link" << true;
    QTest::newRow("private") << "private" << true;
}

void LauncherEndToEndTest::runtimeFolderIsNeverCreated()
{
    QFETCH(QString, runtime);
    QFETCH(bool, used);
    LauncherSandbox sandbox;
    QVERIFY(sandbox.mpIsValid());
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("XDG_CACHE_HOME");
    QString value = sandbox.mpRuntimeFolder();
    if (runtime == "unset" || runtime == "empty") {
        value.clear();
    } else if (runtime == "missing") {
        value = sandbox.mpPath("rt-123");
    } else if (runtime == "missing in temp") {
        QTemporaryDir name; // a name in the temp folder that nothing uses
        value = name.path();
        QVERIFY(name.remove());
    } else if (runtime == "0755") {
        QCOMPARE(::chmod(QFile::encodeName(value).constData(), 0755), 0);
    } else if (runtime == "in shared") {
        QVERIFY(QDir().mkpath(value = sandbox.mpPath("shared/run")));
        QCOMPARE(::chmod(QFile::encodeName(sandbox.mpPath("shared")).constData(), 01777), 0);
        QCOMPARE(::chmod(QFile::encodeName(value).constData(), 0700), 0);
    } else if (runtime == "through a link") {
        QVERIFY(QFile::link(QFileInfo(value).path(), sandbox.mpPath("link")));
        value = sandbox.mpPath("link/run");
    }
    if (runtime == "unset")
        environment.remove("XDG_RUNTIME_DIR");
    else
        environment.insert("XDG_RUNTIME_DIR", value);
    const passwd *user = ::getpwuid(::geteuid());
    QVERIFY(user != nullptr);
    const QString qtOwnFolder = QDir::tempPath() + "/runtime-" + QString::fromLocal8Bit(user->pw_name);
    const bool qtOwnFolderExisted = QFileInfo::exists(qtOwnFolder);
    QVERIFY(sandbox.mpPlug());

    LauncherProcess launcher;
    launcher.mpStart(environment);
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    const QString folder = used ? sandbox.mpRuntimeFolder() : gpCacheServerFolder(sandbox.mpHome() + "/.cache");
    QVERIFY2(gpHoldsLauncherServer(folder), qPrintable(folder));
    QCOMPARE(sandbox.mpRecordValue("runtime folder"), runtime == "unset" ? "unset" : '"' + value + '"');
    if (!used && !value.isEmpty() && runtime != "0755" && runtime != "in shared")
        QVERIFY2(!QFileInfo::exists(value), qPrintable(value));
    QVERIFY(qtOwnFolderExisted || !QFileInfo::exists(qtOwnFolder));
    QVERIFY(launcher.mpTerminate());
    const QByteArray errors = launcher.mpProcess().readAllStandardError();
    QVERIFY2(!errors.contains("QStandardPaths"), errors.constData());
}

// Standard output into a pipe whose reader has gone (a pager that was quit, tee ended by
// Ctrl+C): the next console line must not end the launcher, which then still ends normally.
void LauncherEndToEndTest::closedStandardOutputEndsNothing()
{
    LauncherSandbox sandbox;
    QProcess pager; // reads the first line, then goes
    LauncherProcess launcher;
    launcher.mpProcess().setStandardOutputProcess(&pager);
    pager.start("head", {"-n", "1"});
    launcher.mpStart(sandbox.mpEnvironment());
    QVERIFY(launcher.mpProcess().waitForStarted(kStartTimeoutMs));
    QVERIFY(pager.waitForFinished(kStartTimeoutMs));
    QCOMPARE(pager.readAllStandardOutput().trimmed().split('\t').value(2), kStarted.toLatin1());
    // The lines of the normal end go into the pipe that nobody reads any more.
    QCOMPARE(launcher.mpProcess().state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(launcher.mpProcess().processId()), SIGTERM), 0);
    QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
    QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.mpProcess().exitCode(), 0);
    QCOMPARE(gpLeftoverSockets(sandbox), QStringList());
}

// A client that cannot be started is said once, at Error level with the reason, and the
// launcher runs on: once the fault is mended, the next insertion starts the client.
void LauncherEndToEndTest::clientThatCannotStart_data()
{
    QTest::addColumn<bool>("override");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("override path names nothing") << true << QStringList() << "No such file";
    QTest::newRow("dongle's client without its run bit")
        << false << QStringList() << "Permission denied";
    QTest::newRow("dongle's client without its run bit, logging")
        << false << QStringList{"-enablelogging"} << "Permission denied";
}

void LauncherEndToEndTest::clientThatCannotStart()
{
    QFETCH(bool, override);
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    QString client = sandbox.mpMountFolder() + "/Dravenloop_for_Windows.exe";
    QVERIFY(sandbox.mpPlug());
    if (override) {
        client = sandbox.mpPath("override/client");
        QVERIFY(QDir().mkpath(sandbox.mpPath("override")));
        environment.insert("DRAVENLOOP_LAUNCHER_CLIENT_PATH", client);
    } else {
        QVERIFY(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner));
    }

    LauncherProcess launcher;
    launcher.mpStart(environment, arguments);
    const QString failed = QString("Launching client process %1 failed: ").arg(client);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(failed), kStartTimeoutMs);
    const QString output = QString::fromLatin1(launcher.mpOutput());
    const QString line = output.mid(output.lastIndexOf('\n', output.indexOf(failed)) + 1)
                             .section('\n', 0, 0);
    QVERIFY2(line.startsWith("Error\t") && line.contains(reason), qPrintable(line));

    // Mended: the next insertion starts it, and the failure was said only once.
    if (override)
        QVERIFY(QFile::copy(gpTestBinary("stand_in_client"), client));
    else
        QVERIFY(QFile::setPermissions(client, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(sandbox.mpUnplug());
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kRemoved), kStartTimeoutMs);
    QVERIFY(sandbox.mpPlug());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QCOMPARE(launcher.mpLineCount(failed), 1);
    QVERIFY(launcher.mpTerminate());
}

// The client is started with standard input, output and error open and nothing else, whatever
// the launcher holds at that moment: a display that is gone, many times over (while the
// session bus is looked for, the D-Bus library runs dbus-launch through pipes it does not
// close on exec), a descriptor the launcher's own parent left open to it, and dbus-launch
// held up by a display that hangs while the client starts.
void LauncherEndToEndTest::clientInheritsOnlyStandardDescriptors_data()
{
    QTest::addColumn<QString>("setup");
    for (int run = 1; run <= 8; ++run)
        QTest::addRow("stale DISPLAY, run %d", run) << "stale";
    QTest::newRow("descriptor left open by the launcher's parent") << "inherited";
    QTest::newRow("dbus-launch under way on a display that hangs") << "hanging";
}

void LauncherEndToEndTest::clientInheritsOnlyStandardDescriptors()
{
    QFETCH(QString, setup);
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(name);
    environment.insert("DISPLAY", LauncherSandbox::mpStaleDisplay());
    // The launcher's own connection and the first dbus-launch fail at once, the next is held.
    HangingDisplay hanging(2);
    if (setup == "hanging") {
        QVERIFY(hanging.mpListen());
        environment.insert("DISPLAY", hanging.mpDisplay());
    }
    int leftOpen[2] = {-1, -1};
    if (setup == "inherited")
        QCOMPARE(::pipe(leftOpen), 0); // without close-on-exec
    LauncherProcess launcher;
    launcher.mpStart(environment);
    QVERIFY(launcher.mpProcess().waitForStarted(kStartTimeoutMs));
    for (int fd : leftOpen) {
        if (fd >= 0)
            ::close(fd);
    }
    if (setup == "hanging" && !QTest::qWaitFor([&] { return hanging.mpHeldCount() > 0; }, 10000))
        QSKIP("the session bus is not autolaunched here (no dbus-launch): nothing to race with");
    QVERIFY(sandbox.mpPlug());
    QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    QCOMPARE(sandbox.mpRecordValue("descriptors"), QString("0 1 2"));
    // The launcher's end waits for the search for a session bus, which does not end: the
    // launcher ends all the same.
    QVERIFY(launcher.mpTerminate());
}

// Without HOME (a service with a bare environment) the log file goes below the home folder of
// the password database, as the local servers' folder does. The launcher runs in a private
// mount namespace whose password database gives this user the sandbox's home.
void LauncherEndToEndTest::logFolderWithoutHome_data()
{
    QTest::addColumn<QString>("home"); // "unset", or the value
    QTest::newRow("HOME unset") << "unset";
    QTest::newRow("HOME empty") << "";
}

void LauncherEndToEndTest::logFolderWithoutHome()
{
    QFETCH(QString, home);
    if (::geteuid() != 0)
        QSKIP("a password database of the test's own needs root (a private mount namespace)");
    LauncherSandbox sandbox;
    const QString passwd = sandbox.mpPath("passwd");
    QFile file(passwd);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QString("root:x:0:0:root:%1:/bin/sh\n").arg(sandbox.mpHome()).toUtf8());
    file.close();
    QProcessEnvironment environment = sandbox.mpEnvironment();
    environment.remove("HOME");
    if (home != "unset")
        environment.insert("HOME", home);

    LauncherProcess launcher;
    launcher.mpStartWithPasswordFile(environment, QFile::encodeName(passwd), {"-enablelogging"});
    QVERIFY(launcher.mpProcess().waitForStarted(kStartTimeoutMs));
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kStarted)
                                 || launcher.mpProcess().state() == QProcess::NotRunning,
                             kStartTimeoutMs);
    if (launcher.mpProcess().state() == QProcess::NotRunning
        && launcher.mpProcess().exitCode() == SessionProcess::kNoNamespaceExitCode)
        QSKIP("no private mount namespace here");
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."),
                             kStartTimeoutMs);
    QVERIFY(launcher.mpTerminate());
    QFile log(sandbox.mpLogFile());
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    QVERIFY(log.readAll().contains("DRAVENLOOP_LAUNCHER_CLIENT_PATH is not set."));
}

// Where Qt ends the process itself, the exit is not the launcher's 0: code 1 when the X server
// it runs on goes away (its single-instance socket stays, and the next launcher takes it
// over), SIGABRT when the platform the user forced cannot be used. Qt's exit on the main thread
// runs the exit handlers while the detector thread works: whatever the detector is doing at
// that moment, the exit is a clean one, with no report of a sanitizer build. Right after the
// start, with no session bus, the detector's first pass waits for the session client while
// dbus-launch looks for a bus on the display that goes. While the detector reads the system
// tree, the read is held until the exit has done all it does before it stops the detector, and
// the exit then waits for one more whole pass (gpHoldDetectorPass): a backend of a pass that
// the exit destroyed is met every time.
void LauncherEndToEndTest::exitThatQtDecides_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("forced platform that cannot be used") << "forced platform";
    for (int run = 1; run <= 3; ++run) {
        QTest::addRow("X server goes away right after the start, session bus autolaunched, run %d",
                      run)
            << "start";
    }
    QTest::newRow("X server goes away while the detector polls") << "polling";
    QTest::newRow("X server goes away while the detector reads the system tree") << "reading";
    QTest::newRow("X server goes away while the client runs, logging on") << "client";
}

void LauncherEndToEndTest::exitThatQtDecides()
{
    QFETCH(QString, cause);
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    auto server = std::make_unique<XvfbServer>();
    LauncherProcess launcher;
    if (cause == "forced platform") {
        environment.insert("QT_QPA_PLATFORM", "no-such-platform");
        launcher.mpStart(environment);
        QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
        QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::CrashExit);
        QCOMPARE(launcher.mpProcess().exitCode(), int(SIGABRT));
        return;
    }
    if (cause == "start" && QStandardPaths::findExecutable("dbus-launch").isEmpty())
        QSKIP("no dbus-launch here: the session bus is not autolaunched");
    QString reason;
    if (!server->mpStart(QSize(320, 200), &reason))
        QSKIP(qPrintable(reason));
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("XAUTHORITY");
    environment.insert("DISPLAY", server->mpDisplay());
    gpAbortOnSanitizerReport(environment);
    environment.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + sandbox.mpPath("no-system-bus"));
    if (cause == "start")
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
    else
        environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + sandbox.mpPath("no-bus"));
    QStringList arguments;
    if (cause == "client") {
        QVERIFY(sandbox.mpPlug());
        arguments << "-enablelogging";
    }
    const PassHoldPreload hold = gpHoldDetectorPass(sandbox);
    if (cause == "reading")
        hold.mpAddTo(environment);
    launcher.mpStart(environment, arguments);
    QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kStarted), kStartTimeoutMs);
    if (cause == "reading") {
        QTRY_COMPARE_WITH_TIMEOUT(hold.mpSteps(), QStringList{"held"}, kStartTimeoutMs);
    } else if (cause == "polling") {
        QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine("The executable is running on the input desktop."),
                                 kStartTimeoutMs);
    } else if (cause == "client") {
        QTRY_VERIFY_WITH_TIMEOUT(sandbox.mpRecordCount("listening") == 1, kStartTimeoutMs);
    }
    server.reset();
    QVERIFY(launcher.mpProcess().waitForFinished(kStartTimeoutMs));
    const QByteArray errors = launcher.mpProcess().readAllStandardError();
    QVERIFY2(gpRunTimeFault(errors).isEmpty(), qPrintable(gpRunTimeFault(errors)));
    QVERIFY2(launcher.mpProcess().exitStatus() == QProcess::NormalExit
                 && launcher.mpProcess().exitCode() == 1,
             qPrintable(QString("%1 with code %2; standard error: %3")
                            .arg(launcher.mpProcess().exitStatus() == QProcess::NormalExit
                                     ? "ended" : "crashed")
                            .arg(launcher.mpProcess().exitCode())
                            .arg(QString::fromLocal8Bit(errors))));
    if (cause == "reading")
        QCOMPARE(hold.mpSteps(), QStringList({"held", "released", "again"}));
    QVERIFY(!gpLeftoverSockets(sandbox).filter("dravenlooplauncher_").isEmpty());
    if (cause == "client")
        QVERIFY(sandbox.mpUnplug()); // the next launcher starts no second client
    LauncherProcess next;
    next.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(next.mpHasLine(kStarted), kStartTimeoutMs);
    QVERIFY(next.mpTerminate());
}

// A termination signal ends the launcher within a few seconds whatever its main thread waits
// for: a display that holds every connection (Qt's start waits for its answer), or one that
// lets the launcher come up offscreen and then holds dbus-launch, whose search for a session
// bus the exit waits for. The launcher says what did not end in time, and ends with code 0.
void LauncherEndToEndTest::signalWhileTheLauncherWaits_data()
{
    QTest::addColumn<int>("closedConnections");
    QTest::addColumn<QString>("step"); // a pattern for what did not end
    QTest::newRow("every connection to the display held") << 0 << "the start";
    QTest::newRow("dbus-launch held by the display")
        << 2 << "the stop of the dongle detector|the clean-up at exit";
}

void LauncherEndToEndTest::signalWhileTheLauncherWaits()
{
    QFETCH(int, closedConnections);
    QFETCH(QString, step);
    LauncherSandbox sandbox;
    QProcessEnvironment environment = sandbox.mpEnvironment();
    for (const char *name : {"QT_QPA_PLATFORM", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS"})
        environment.remove(name);
    gpAbortOnSanitizerReport(environment);
    HangingDisplay hanging(closedConnections);
    QVERIFY(hanging.mpListen());
    environment.insert("DISPLAY", hanging.mpDisplay());
    LauncherProcess launcher;
    launcher.mpStart(environment);
    if (closedConnections > 0) {
        QTRY_VERIFY_WITH_TIMEOUT(launcher.mpHasLine(kStarted), kStartTimeoutMs);
        if (!QTest::qWaitFor([&] { return hanging.mpHeldCount() > 0; }, 10000))
            QSKIP("the session bus is not autolaunched here (no dbus-launch): nothing waits");
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(hanging.mpHeldCount() > 0, kStartTimeoutMs);
    }
    QCOMPARE(::kill(pid_t(launcher.mpProcess().processId()), SIGTERM), 0);
    QVERIFY2(launcher.mpProcess().waitForFinished(TerminationSignals::kEndBoundMs + 5000),
             "still runs after SIGTERM");
    const QByteArray errors = launcher.mpProcess().readAllStandardError();
    QVERIFY2(gpRunTimeFault(errors).isEmpty(), qPrintable(gpRunTimeFault(errors)));
    QCOMPARE(launcher.mpProcess().exitStatus(), QProcess::NormalExit);
    QCOMPARE(launcher.mpProcess().exitCode(), 0);
    const QRegularExpression said(
        QString("^Dravenloop Launcher Error: Asked to end by SIGTERM, but (%1) did not end within "
                "%2 s\\. Exiting now\\.$")
            .arg(step)
            .arg(TerminationSignals::kEndBoundMs / 1000),
        QRegularExpression::MultilineOption);
    QCOMPARE(QString::fromLocal8Bit(errors).count(said), 1);

    LauncherProcess next;
    next.mpStart(sandbox.mpEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(next.mpHasLine(kStarted), kStartTimeoutMs);
    QVERIFY(next.mpTerminate());
}

QTEST_GUILESS_MAIN(LauncherEndToEndTest)
#include "tst_launcher_e2e.moc"
