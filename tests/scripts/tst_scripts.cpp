// The scripts as a user runs them: scripts/build (which scripts/run, scripts/fake-dongle,
// scripts/demo and scripts/bench build with) on small CMake projects, scripts/fake-dongle and
// scripts/demo (with the programs of this build); and cmake --install of this build.
#include "LocalServerFixture.h"
#include "PrivateTemporaryDir.h"
#include "TestBinary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

namespace {
constexpr int kScriptTimeoutMs = 120000;

struct ScriptRun
{
    bool mFinished = false;
    int mExitCode = -1;
    QString mOutput; // standard output and error, as a terminal would show them
};

// Runs a script of the project with bash in acFolder.
ScriptRun gpRunScript(const QString &acFolder, const QString &acScript, const QStringList &acArguments,
                      const QProcessEnvironment &acEnvironment = QProcessEnvironment::systemEnvironment())
{
    QProcess script;
    script.setWorkingDirectory(acFolder);
    script.setProcessEnvironment(acEnvironment);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(DRAVENLOOP_SCRIPTS "/") + acScript} + acArguments);
    ScriptRun run;
    run.mFinished = script.waitForFinished(kScriptTimeoutMs) && script.exitStatus() == QProcess::NormalExit;
    run.mExitCode = script.exitCode();
    run.mOutput = QString::fromLocal8Bit(script.readAll());
    return run;
}

// A demo run takes a bit over a minute: the launcher asks the client to exit 60 s after the
// fake dongle is unplugged.
constexpr int kDemoTimeoutMs = 180000;
const QString kDemoClientLine = QStringLiteral("listening on the local server \"dravenloopclient\" in ");

// The environment of a user with the home folder acHome, whose runtime folder is acRuntime (none
// when empty), to run scripts/demo with the programs of this build.
QProcessEnvironment gpDemoEnvironment(const QString &acHome, const QString &acRuntime)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                             "DRAVENLOOP_LAUNCHER_CLIENT_PATH", "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(name);
    environment.insert("HOME", acHome);
    if (!acRuntime.isEmpty())
        environment.insert("XDG_RUNTIME_DIR", acRuntime);
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("DRAVENLOOP_DEMO_BUILD", DRAVENLOOP_BUILD_DIR);
    return environment;
}

// scripts/demo running in a session of its own, as in a terminal of its own; stopped like
// Ctrl+C there (the whole process group) if it still runs when the object goes.
class DemoRun
{
public:
    explicit DemoRun(const QProcessEnvironment &acEnvironment)
    {
        mProcess.setProcessEnvironment(acEnvironment);
        mProcess.setProcessChannelMode(QProcess::MergedChannels);
        mProcess.start("setsid", {"bash", DRAVENLOOP_SCRIPTS "/demo"});
    }
    ~DemoRun()
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        ::kill(-pid_t(mProcess.processId()), SIGINT);
        mProcess.waitForFinished(30000);
    }
    DemoRun(const DemoRun &) = delete;
    DemoRun &operator=(const DemoRun &) = delete;

    QProcess &mpProcess() { return mProcess; }
    // What it wrote so far.
    QString mpOutput()
    {
        mOutput += QString::fromLocal8Bit(mProcess.readAll());
        return mOutput;
    }

private:
    QProcess mProcess;
    QString mOutput;
};

bool gpIsSocket(const QString &acPath)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(acPath).constData(), &info) == 0 && S_ISSOCK(info.st_mode);
}

bool gpWrite(const QString &acPath, const QByteArray &acContent)
{
    QFile file(acPath);
    return file.open(QIODevice::WriteOnly) && file.write(acContent) == acContent.size();
}
} // namespace

class TestScripts : public QObject
{
    Q_OBJECT

private slots:
    void buildFailureStopsWithTheError_data();
    void buildFailureStopsWithTheError();
    void buildShowsProgressThenNothing();
    void fakeDongleUnplugWithoutTree();
    void installPutsTheLauncherInBin();
    void demoRunsBesideTheUsersLauncher_data();
    void demoRunsBesideTheUsersLauncher();
    void demoSaysWhyTheLauncherDidNotStart();
};

// A build that fails, in CMake or in the compiler, ends the script with a non-zero exit and
// shows the error.
void TestScripts::buildFailureStopsWithTheError_data()
{
    QTest::addColumn<QByteArray>("cmakeLists");
    QTest::addColumn<QString>("error");
    const QByteArray project = "cmake_minimum_required(VERSION 3.16)\nproject(broken CXX)\n";
    QTest::newRow("compiler error")
        << project + "add_executable(app main.cpp)\n" << "undeclared_in_this_test";
    QTest::newRow("CMake error") << project + "add_executable(app missing_in_this_test.cpp)\n"
                                 << "missing_in_this_test.cpp";
}

void TestScripts::buildFailureStopsWithTheError()
{
    QFETCH(QByteArray, cmakeLists);
    QFETCH(QString, error);
    QTemporaryDir project;
    QVERIFY(gpWrite(project.filePath("CMakeLists.txt"), cmakeLists));
    QVERIFY(gpWrite(project.filePath("main.cpp"), "int main() { return undeclared_in_this_test; }\n"));
    const ScriptRun run = gpRunScript(project.path(), "build", {"build", "--", "app"});
    QVERIFY(run.mFinished);
    QVERIFY2(run.mExitCode != 0, qPrintable(run.mOutput));
    QVERIFY2(run.mOutput.contains(error), qPrintable(run.mOutput));
    QVERIFY(!QFile::exists(project.filePath("build/app")));
}

// The first build shows its progress; once everything is built, the script says nothing (also
// with sources found by a glob that CMake checks again at every build, as the project's are).
void TestScripts::buildShowsProgressThenNothing()
{
    QTemporaryDir project;
    QVERIFY(gpWrite(project.filePath("CMakeLists.txt"),
                    "cmake_minimum_required(VERSION 3.16)\nproject(fine CXX)\n"
                    "file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*.cpp)\n"
                    "add_executable(app ${sources})\n"));
    QVERIFY(gpWrite(project.filePath("main.cpp"), "int main() { return 0; }\n"));
    const QStringList arguments{"build", "-DCMAKE_BUILD_TYPE=Release", "--", "app"};
    const ScriptRun first = gpRunScript(project.path(), "build", arguments);
    QVERIFY(first.mFinished);
    QVERIFY2(first.mExitCode == 0, qPrintable(first.mOutput));
    QVERIFY2(first.mOutput.contains("Building CXX object"), qPrintable(first.mOutput));
    QVERIFY(QFileInfo(project.filePath("build/app")).isExecutable());
    const ScriptRun again = gpRunScript(project.path(), "build", arguments);
    QVERIFY(again.mFinished);
    QCOMPARE(again.mExitCode, 0);
    QCOMPARE(again.mOutput, QString());
}

// Unplugging from a system tree that does not exist says so and fails; no tree is made.
void TestScripts::fakeDongleUnplugWithoutTree()
{
    QTemporaryDir folder;
    const QString root = folder.filePath("no such root");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DRAVENLOOP_FAKE_DONGLE_BIN", DRAVENLOOP_FAKE_DONGLE_BIN);
    const ScriptRun run = gpRunScript(folder.path(), "fake-dongle", {"unplug", root}, environment);
    QVERIFY(run.mFinished);
    QVERIFY2(run.mExitCode != 0, qPrintable(run.mOutput));
    QVERIFY2(run.mOutput.contains(root), qPrintable(run.mOutput));
    QVERIFY(!QFileInfo::exists(root));
}

// cmake --install puts the launcher in bin/ below the prefix, and nothing else anywhere.
void TestScripts::installPutsTheLauncherInBin()
{
    QTemporaryDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start("cmake", {"--install", DRAVENLOOP_BUILD_DIR, "--prefix", prefix.path()});
    QVERIFY(install.waitForFinished(kScriptTimeoutMs));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QDirIterator files(prefix.path(), QDir::Files, QDirIterator::Subdirectories);
    QStringList installed;
    while (files.hasNext())
        installed << QDir(prefix.path()).relativeFilePath(files.next());
    QCOMPARE(installed, QStringList{"bin/dravenloop-launcher"});
    QVERIFY(QFileInfo(prefix.filePath("bin/dravenloop-launcher")).isExecutable());
}

// XDG_RUNTIME_DIR names the user's own private folder in the shared temp folder, which the
// launcher does not keep local servers below: it serves in the folder below ~/.cache, where
// the user's own launcher may run already. The demo's launcher serves in a runtime folder of
// its own that the launcher takes, below ~/.cache; the demo runs through, and the folder it
// names holds the client's socket. The user's launcher is left alone.
void TestScripts::demoRunsBesideTheUsersLauncher_data()
{
    QTest::addColumn<bool>("usersLauncher");
    QTest::newRow("runtime folder in the temp folder, the user's launcher running") << true;
    QTest::newRow("runtime folder in the temp folder, no launcher of the user's") << false;
}

void TestScripts::demoRunsBesideTheUsersLauncher()
{
    QFETCH(bool, usersLauncher);
    PrivateTemporaryDir home;
    QTemporaryDir runtime("/tmp/dravenloop-runtime-XXXXXX"); // mode 0700
    QVERIFY(home.isValid() && runtime.isValid());
    const QProcessEnvironment environment = gpDemoEnvironment(home.path(), runtime.path());
    const QString usersFolder = gpCacheServerFolder(home.path() + "/.cache");
    QProcess launcher;
    if (usersLauncher) {
        launcher.setProcessEnvironment(environment);
        launcher.start(gpTestBinary("dravenloop-launcher"), QStringList());
        QTRY_VERIFY_WITH_TIMEOUT(gpHoldsLauncherServer(usersFolder), 20000);
    }

    DemoRun demo(environment);
    QTRY_VERIFY2_WITH_TIMEOUT(demo.mpOutput().contains(kDemoClientLine)
                                  || demo.mpProcess().state() == QProcess::NotRunning,
                              qPrintable(demo.mpOutput()), 60000);
    const QString folder =
        QRegularExpression(QRegularExpression::escape(kDemoClientLine) + "(.*)\n")
            .match(demo.mpOutput())
            .captured(1);
    QVERIFY2(gpIsSocket(folder + "/dravenloopclient"), qPrintable(demo.mpOutput()));
    QVERIFY2(folder.startsWith(home.path() + "/.cache/dravenloop-demo."), qPrintable(folder));
    QTRY_VERIFY_WITH_TIMEOUT(demo.mpProcess().state() == QProcess::NotRunning, kDemoTimeoutMs);
    QVERIFY2(demo.mpProcess().exitCode() == 0, qPrintable(demo.mpOutput()));
    QVERIFY(!QFileInfo::exists(folder));
    if (usersLauncher) {
        QCOMPARE(launcher.state(), QProcess::Running);
        QVERIFY(gpHoldsLauncherServer(usersFolder));
        QCOMPARE(::kill(pid_t(launcher.processId()), SIGTERM), 0);
        QVERIFY(launcher.waitForFinished(20000));
        QCOMPARE(launcher.exitCode(), 0);
    }
}

// A launcher that ends instead of starting: the demo says how it ended (its exit status and its
// standard error) and that another launcher of this user may hold its folder, and fails.
void TestScripts::demoSaysWhyTheLauncherDidNotStart()
{
    PrivateTemporaryDir home;
    QProcessEnvironment environment = gpDemoEnvironment(home.path(), QString());
    environment.insert("QT_QPA_PLATFORM", "no-such-platform"); // Qt aborts the launcher
    const ScriptRun run = gpRunScript(home.path(), "demo", {}, environment);
    QVERIFY(run.mFinished);
    QVERIFY2(run.mExitCode != 0, qPrintable(run.mOutput));
    QVERIFY2(run.mOutput.contains("the launcher did not start: it ended with exit status 134 and "
                                  "its standard error above"),
             qPrintable(run.mOutput));
    QVERIFY2(run.mOutput.contains("launcher stderr | qt.qpa.plugin: Could not find the Qt platform "
                                  "plugin \"no-such-platform\""),
             qPrintable(run.mOutput));
    QVERIFY2(run.mOutput.contains("Another launcher may hold " + home.path() + "/.cache/dravenloop-demo."),
             qPrintable(run.mOutput));
}

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
