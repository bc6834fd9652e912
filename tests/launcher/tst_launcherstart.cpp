// The launcher's start in process: the user-name lookup, the command line, the refusal of the
// user SYSTEM and the single-instance name.
#include "CommandLine.h"
#include "FakeErrorBoxPlatform.h"
#include "FakeUserPlatform.h"
#include "LauncherStart.h"
#include "LogRecorder.h"
#include "StdoutCapture.h"
#include "UserName.h"

#include <QtTest>


// Each test function attaches a fresh log recorder in init and detaches it in cleanup, so log
// checks see only that function's lines.
class LauncherStartTest : public QObject
{
    Q_OBJECT

private slots:
    void init() { mRecorder = LogRecorder::mpAttach(); }
    void cleanup() { mRecorder->mpDetach(); }

    void userName_data();
    void userName();
    void commandLine_data();
    void commandLine();
    void refuseSystemUser_data();
    void refuseSystemUser();
    void singleInstanceName();

private:
    LogRecorder *mRecorder = nullptr;
};

// The rows show the lookup order. It tries the display name first, then the logon name, then
// USERNAME, and stops at the first success that is not empty. Each source tried logs a line, with
// an empty value when it failed.
void LauncherStartTest::userName_data()
{
    QTest::addColumn<bool>("displayOk");
    QTest::addColumn<QString>("display");
    QTest::addColumn<bool>("logonOk");
    QTest::addColumn<QString>("logon");
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("lines");

    const QString ex = "Username returned by GetUserNameEx: <<%1>>";
    const QString plain = "Username returned by GetUserName: <<%1>>";
    const QString env = "Username in USERNAME environment variable: <<%1>>";
    QTest::newRow("display name wins") << true << "Ann Lee" << true << "ann" << QByteArray("x")
                                       << "Ann Lee" << QStringList{ex.arg("Ann Lee")};
    QTest::newRow("empty display name: logon name")
        << true << "" << true << "ann" << QByteArray("x") << "ann"
        << QStringList{ex.arg(""), plain.arg("ann")};
    QTest::newRow("failed display name: logon name")
        << false << "" << true << "ann" << QByteArray() << "ann"
        << QStringList{ex.arg(""), plain.arg("ann")};
    // The single byte 0xF6 becomes U+00F6, one code point per byte, so "J\xf6rg" reads as the name
    // with o-umlaut.
    QTest::newRow("empty logon name: USERNAME, byte for byte")
        << false << "" << true << "" << QByteArray("J\xf6rg") << QString::fromUtf8("J\u00f6rg")
        << QStringList{ex.arg(""), plain.arg(""), env.arg(QString::fromUtf8("J\u00f6rg"))};
    QTest::newRow("nothing anywhere") << false << "" << false << "" << QByteArray() << ""
                                      << QStringList{ex.arg(""), plain.arg(""), env.arg("")};
    // The display name is returned untrimmed, so the exact comparison in gpRefuseSystemUser does
    // not refuse " SYSTEM ".
    QTest::newRow("kept as it is") << true << " SYSTEM " << true << "x" << QByteArray()
                                   << " SYSTEM " << QStringList{ex.arg(" SYSTEM ")};
}

void LauncherStartTest::userName()
{
    QFETCH(bool, displayOk);
    QFETCH(QString, display);
    QFETCH(bool, logonOk);
    QFETCH(QString, logon);
    QFETCH(QByteArray, variable);
    QFETCH(QString, expected);
    QFETCH(QStringList, lines);

    FakeUserPlatform platform;
    platform.mDisplayNameOk = displayOk;
    platform.mDisplayName = display;
    platform.mLogonNameOk = logonOk;
    platform.mLogonName = logon;
    platform.mUserNameVariable = variable;
    QCOMPARE(gpGetCurrentUserName(), expected);
    QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug), lines);
    // No state is kept: a second call asks and logs again.
    QCOMPARE(gpGetCurrentUserName(), expected);
    // Twice the lines shows that the second call asked every source again.
    QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug).size(), 2 * lines.size());
}

// Switch names must match in lower case exactly, while level names ignore case: WARN gives 3,
// Status gives -1, and no level leaves 0. An unknown switch only prints an error, but an unknown
// or missing level makes the read return false.
void LauncherStartTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("logging");
    QTest::addColumn<int>("level");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("loggingLines");

    QTest::newRow("none") << QStringList{} << true << false << 0 << QByteArray() << 0;
    QTest::newRow("logging twice, level in capitals")
        << QStringList{"-enablelogging", "-loglevel", "WARN", "-enablelogging"} << true << true
        << 3 << QByteArray() << 2;
    QTest::newRow("status, last level wins")
        << QStringList{"-loglevel", "fatal", "-loglevel", "Status"} << true << false << -1
        << QByteArray() << 0;
    // "-LogLevel" is unknown, so "debug" is not taken as its level and is reported as a second
    // unknown switch. "-enablelogging" after them still counts.
    QTest::newRow("other capitals: two unknown arguments")
        << QStringList{"-LogLevel", "debug", "-enablelogging"} << true << true << 0
        << QByteArray("ERROR: Invalid switch \"-LogLevel\"\nERROR: Invalid switch \"debug\"\n")
        << 1;
    QTest::newRow("unknown level, as passed")
        << QStringList{"-loglevel", "Warning"} << false << false << 0
        << QByteArray("ERROR: \"Warning\" is not a known log level.\n") << 0;
    QTest::newRow("no level after unknown switch")
        << QStringList{"-x", "-loglevel"} << false << false << 0
        << QByteArray("ERROR: Invalid switch \"-x\"\n"
                      "ERROR: Too few arguments while defining log level.\n")
        << 0;
    // The argument is printed as text, not used as a format string.
    QTest::newRow("percent signs are text") << QStringList{"%s%n"} << true << false << 0
                                            << QByteArray("ERROR: Invalid switch \"%s%n\"\n") << 0;
}

void LauncherStartTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, goesOn);
    QFETCH(bool, logging);
    QFETCH(int, level);
    QFETCH(QByteArray, output);
    QFETCH(int, loggingLines);

    // bytes keeps every argument alive while argv points into it. The program name comes first, as
    // in a real argv.
    QList<QByteArray> bytes{"dravenloop-launcher"};
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    QVector<const char *> argv;
    for (const QByteArray &argument : bytes)
        argv << argument.constData();

    LauncherOptions options;
    StdoutCapture capture;
    QCOMPARE(gpReadCommandLine(argv.size(), argv.data(), options), goesOn);
    QCOMPARE(capture.mpText(), output);
    // Options are compared only when the read succeeds; after a refusal the test does not check
    // them.
    if (goesOn) {
        QCOMPARE(options.mEnableLogging, logging);
        QCOMPARE(options.mLogLevel, level);
    }
    QCOMPARE(mRecorder->mpMessages(TQLogLevelDebug)
                 .count("The 'enablelogging' command line parameter was passed."),
             loggingLines);
}

// Only the exact upper-case name is refused: no case folding, no trimming, and an empty name
// passes.
void LauncherStartTest::refuseSystemUser_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("refused");
    QTest::newRow("SYSTEM") << "SYSTEM" << true;
    QTest::newRow("lower case") << "system" << false;
    QTest::newRow("with a blank") << "SYSTEM " << false;
    QTest::newRow("no name") << "" << false;
}

void LauncherStartTest::refuseSystemUser()
{
    QFETCH(QString, user);
    QFETCH(bool, refused);

    FakeErrorBoxPlatform platform;
    QCOMPARE(gpRefuseSystemUser(user), refused);
    // The fake records each box as one string, with the title before the bar and the text after
    // it.
    const QStringList boxes{"Dravenloop Launcher Error|The Dravenloop Launcher application should "
                            "not be run as SYSTEM user. Exiting now."};
    QCOMPARE(platform.mBoxes, refused ? boxes : QStringList());
    const QStringList errors{"The launcher should not be run as SYSTEM user. Exiting now."};
    QCOMPARE(mRecorder->mpMessages(TQLogLevelError), refused ? errors : QStringList());
}

void LauncherStartTest::singleInstanceName()
{
    // The user name is appended unchanged, spaces included. An empty name leaves only the prefix
    // and its underscore.
    QCOMPARE(gpSingleInstanceName("Ann Lee"), QString("dravenlooplauncher_Ann Lee"));
    QCOMPARE(gpSingleInstanceName(QString()), QString("dravenlooplauncher_"));
}

QTEST_GUILESS_MAIN(LauncherStartTest)
#include "tst_launcherstart.moc"
