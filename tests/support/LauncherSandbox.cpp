#include "LauncherSandbox.h"

#include "PrivateNamespace.h"
#include "TestBinary.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

LauncherSandbox::LauncherSandbox()
{
    QDir root(mDir.path());
    for (const char *folder : {"run", "home", "root"})
        root.mkpath(QLatin1String(folder));
    ::chmod(QFile::encodeName(mpRuntimeFolder()).constData(), 0700);
}

LauncherSandbox::~LauncherSandbox()
{
    // Clients start one after the other; only the last one can still run, and only when it
    // has not recorded its exit (an ended client's number may belong to another process).
    int runningPid = 0;
    const QStringList record = mpRecord();
    // A "started 1234" line sets the candidate to 1234, and a later "exit received" clears it to
    // 0, so only the last client's state counts.
    for (const QString &line : record) {
        if (line.startsWith(QLatin1String("started ")))
            runningPid = line.mid(8).toInt();
        else if (line == QLatin1String("exit received"))
            runningPid = 0;
    }
    if (runningPid > 0)
        ::kill(runningPid, SIGKILL);
}

QString LauncherSandbox::mpLogFile() const
{
    return mpHome() + QStringLiteral("/.local/share/Tovak/Dravenloop Launcher/service.log");
}

QProcessEnvironment LauncherSandbox::mpEnvironment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without XDG_DATA_HOME, the data folder falls back to $HOME/.local/share, which is the path
    // mpLogFile builds. Dropping the display variables keeps the launcher off the host's display,
    // and the offscreen platform lets Qt run without one.
    for (const char *name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "DRAVENLOOP_LAUNCHER_CLIENT_PATH",
                             "DISPLAY", "WAYLAND_DISPLAY"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), mpRuntimeFolder());
    environment.insert(QStringLiteral("HOME"), mpHome());
    environment.insert(QStringLiteral("DRAVENLOOP_LAUNCHER_SYSTEM_ROOT"), mpSystemRoot());
    environment.insert(QStringLiteral("DRAVENLOOP_TEST_CLIENT_RECORD"), mpPath("record"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

void LauncherSandbox::mpUseRuntimeFolderHere() const
{
    // This only affects local-server lookups that this process makes after the call, so it must
    // come before the test creates its own servers or clients.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(mpRuntimeFolder()));
}

QString LauncherSandbox::mpMountFolder(const QString &acMountName) const
{
    return mpPath(acMountName);
}

bool LauncherSandbox::mpPlug(const QString &acMountName)
{
    return mpRunFakeDongle({QStringLiteral("plug"), mpSystemRoot(), mpMountFolder(acMountName),
                            gpTestBinary(QStringLiteral("stand_in_client"))});
}

bool LauncherSandbox::mpUnplug()
{
    return mpRunFakeDongle({QStringLiteral("unplug"), mpSystemRoot()});
}

bool LauncherSandbox::mpRunFakeDongle(const QStringList &acArguments)
{
    QProcess script;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DRAVENLOOP_FAKE_DONGLE_BIN"),
                       QStringLiteral(DRAVENLOOP_FAKE_DONGLE_BIN));
    script.setProcessEnvironment(environment);
    // The helper is run through bash with the script path first, then the command and its
    // arguments. The fake-dongle binary is passed to it through the environment.
    script.start(QStringLiteral("bash"),
                 QStringList{QStringLiteral(DRAVENLOOP_FAKE_DONGLE)} + acArguments);
    // The result is false on a 30 s timeout, a failed start, a crash or a nonzero exit code.
    return script.waitForFinished(30000) && script.exitStatus() == QProcess::NormalExit
           && script.exitCode() == 0;
}

QStringList LauncherSandbox::mpRecord() const
{
    QFile file(mDir.filePath(QStringLiteral("record")));
    // A missing record file means no client has written yet, so the result is an empty list rather
    // than an error.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString LauncherSandbox::mpRecordValue(const QString &acKey) const
{
    const QStringList record = mpRecord();
    for (const QString &line : record) {
        // The key must be followed by a blank: with key "pid", the line "pid 42" gives "42", while
        // "pidfile x" does not match.
        if (line.startsWith(acKey + QLatin1Char(' ')))
            return line.mid(acKey.size() + 1);
    }
    return QString();
}

int LauncherSandbox::mpRecordCount(const QString &acKey) const
{
    int count = 0;
    const QStringList record = mpRecord();
    for (const QString &line : record)
        count += line.startsWith(acKey) ? 1 : 0;
    return count;
}

QString LauncherSandbox::mpStaleDisplay()
{
    // A server listens on /tmp/.X11-unix/XN and on the abstract socket of the same name.
    QFile sockets(QStringLiteral("/proc/net/unix"));
    // If /proc/net/unix cannot be read, only the socket file's existence is checked.
    const QByteArray listening = sockets.open(QIODevice::ReadOnly) ? sockets.readAll() : QByteArray();
    for (int number = 4711;; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        // In /proc/net/unix the path ends its line, and an abstract socket shows as "@" plus the
        // path. Matching the path followed by '\n' therefore finds both, while keeping X4711 from
        // matching X47110. If X4711 is taken, X4712 is tried next.
        if (!QFile::exists(socket) && !listening.contains(socket.toLatin1() + '\n'))
            return QStringLiteral(":%1").arg(number);
    }
}

// This runs in the child between fork and exec. Failures end it with _exit, which skips the exit
// handlers copied from the parent.
void SessionProcess::setupChildProcess()
{
    // As a shell starts a program: SIGPIPE at its default (this Qt process ignores it, and an
    // ignored signal stays ignored across exec).
    ::signal(SIGPIPE, SIG_DFL);
    if (!mPasswordFile.isEmpty()
        && (!gpEnterPrivateMountNamespace()
            || ::mount(mPasswordFile.constData(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0))
        ::_exit(kNoNamespaceExitCode);
    if (!mHostName.isEmpty() && !gpEnterOwnHostName(mHostName.constData(), size_t(mHostName.size())))
        ::_exit(kNoNamespaceExitCode);
    // Without mOwnSession, mTerminal is ignored even if it is set.
    if (!mOwnSession)
        return;
    ::setsid();
    if (mTerminal.isEmpty())
        return;
    const int fd = ::open(mTerminal.constData(), O_RDWR);
    if (fd < 0)
        ::_exit(127);
    ::ioctl(fd, TIOCSCTTY, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
}

PseudoTerminal::PseudoTerminal()
{
    // O_NOCTTY keeps the master from becoming this test's controlling terminal. O_CLOEXEC keeps
    // children from inheriting it, so mpClose really hangs the terminal up.
    mMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (mMaster < 0)
        return;
    char name[128];
    // The slave cannot be opened until grantpt and unlockpt succeed. On any failure the master is
    // closed, so mpIsOpen is false and mSlaveName stays empty.
    if (::grantpt(mMaster) != 0 || ::unlockpt(mMaster) != 0
        || ::ptsname_r(mMaster, name, sizeof name) != 0) {
        mpClose();
        return;
    }
    mSlaveName = name;
}

PseudoTerminal::~PseudoTerminal()
{
    mpClose();
}

bool PseudoTerminal::mpType(const QByteArray &acBytes)
{
    // The result is true only when every byte went out in one write; it is false after mpClose.
    return mMaster >= 0 && ::write(mMaster, acBytes.constData(), size_t(acBytes.size())) == acBytes.size();
}

void PseudoTerminal::mpClose()
{
    if (mMaster >= 0)
        ::close(mMaster);
    // Resetting to -1 makes a second close, such as the one in the destructor, do nothing.
    mMaster = -1;
}

LauncherProcess::LauncherProcess(QObject *apParent) : QObject(apParent)
{
    // Only standard output is collected. Standard error stays on its own channel and never reaches
    // mOutput.
    connect(&mProcess, &QProcess::readyReadStandardOutput, this,
            [this] { mOutput += mProcess.readAllStandardOutput(); });
}

LauncherProcess::~LauncherProcess()
{
    if (mProcess.state() != QProcess::NotRunning) {
        mProcess.kill();
        mProcess.waitForFinished(10000);
    }
}

void LauncherProcess::mpStart(const QProcessEnvironment &acEnvironment,
                              const QStringList &acArguments)
{
    mProcess.setProcessEnvironment(acEnvironment);
    mProcess.setProcessChannelMode(QProcess::SeparateChannels);
    mProcess.setProgram(gpTestBinary(QStringLiteral("dravenloop-launcher")));
    mProcess.setArguments(acArguments);
    mProcess.start();
}

void LauncherProcess::mpStartInOwnSession(const QProcessEnvironment &acEnvironment,
                                          const QByteArray &acTerminal)
{
    // setupChildProcess reads these fields at fork time, so they must be set before mpStart. They
    // also stay set for any later start of this object.
    mProcess.mOwnSession = true;
    mProcess.mTerminal = acTerminal;
    mpStart(acEnvironment);
}

void LauncherProcess::mpStartWithPasswordFile(const QProcessEnvironment &acEnvironment,
                                              const QByteArray &acPasswordFile,
                                              const QStringList &acArguments)
{
    mProcess.mPasswordFile = acPasswordFile;
    mpStart(acEnvironment, acArguments);
}

bool LauncherProcess::mpHasLine(const QString &acText) const
{
    return mpLineCount(acText) > 0;
}

int LauncherProcess::mpLineCount(const QString &acText) const
{
    // This counts occurrences in the whole output, not lines, so text that appears twice on one
    // line counts twice.
    return QString::fromLatin1(mOutput).count(acText);
}

QDateTime LauncherProcess::mpLineTime(const QString &acText, int aIndex) const
{
    const QStringList lines = QString::fromLatin1(mOutput).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Only lines with at least three tab-separated fields take part. The second field is
        // parsed as the time, and aIndex counts down over matching lines only.
        if (fields.size() >= 3 && line.contains(acText) && aIndex-- == 0)
            return QDateTime::fromString(fields[1], QStringLiteral("yyyy-MM-ddThh:mm:ss:zzz"));
    }
    return QDateTime();
}

bool LauncherProcess::mpTerminate()
{
    if (mProcess.state() == QProcess::NotRunning)
        return false;
    mProcess.terminate();
    if (!mProcess.waitForFinished(10000))
        return false;
    // Output still buffered when the process ended has not gone through readyReadStandardOutput,
    // because no event loop ran, so it is read here.
    mOutput += mProcess.readAllStandardOutput();
    return mProcess.exitStatus() == QProcess::NormalExit && mProcess.exitCode() == 0;
}
