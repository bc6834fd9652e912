// The scripts as a user runs them: scripts/build (which scripts/run, scripts/fake-dongle,
// scripts/demo and scripts/bench build with) on small CMake projects, and scripts/fake-dongle;
// and cmake --install of this build.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

QTEST_GUILESS_MAIN(TestScripts)
#include "tst_scripts.moc"
