#pragma once

#include "PrivateTemporaryDir.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

// What the end-to-end tests wait for, and for how long at most.
namespace LauncherLines {
constexpr int kStartTimeoutMs = 20000;
inline const QString kStarted = QStringLiteral("Dravenloop Launcher started.");
inline const QString kInserted =
    QStringLiteral("Dravenloop Button was inserted. Launching client process.");
inline const QString kRemoved = QStringLiteral("Dravenloop Button was removed.");
inline const QString kKeyward = QStringLiteral(
    "Not launching the client because an instance of Keyward is running.");
inline const QString kExiting = QStringLiteral("Exiting client process.");
} // namespace LauncherLines

// A private world for one run of the real launcher: its own runtime folder (local servers),
// home (log file), system root (fake dongle) and a record file that the stand-in client
// writes. The client copy on the fake dongle is the stand-in client. It lies where local
// servers may live (PrivateTemporaryDir.h), so its runtime folder and home can serve them.
class LauncherSandbox
{
public:
    LauncherSandbox();
    // Ends a stand-in client that is still running.
    ~LauncherSandbox();

    bool mpIsValid() const { return mDir.isValid(); }
    QString mpPath(const QString &acRelative) const { return mDir.filePath(acRelative); }
    QString mpRuntimeFolder() const { return mpPath(QStringLiteral("run")); }
    QString mpHome() const { return mpPath(QStringLiteral("home")); }
    QString mpSystemRoot() const { return mpPath(QStringLiteral("root")); }
    QString mpLogFile() const;

    // The environment for the launcher (and so for the client it starts).
    QProcessEnvironment mpEnvironment() const;
    // Points this test process at the sandbox's runtime folder, so that its own local
    // servers and clients meet the launcher's.
    void mpUseRuntimeFolderHere() const;

    // Plugs the fake dongle, mounted at the folder acMountName inside the sandbox, with the
    // stand-in client in its root; unplugs it. False when the helper script failed.
    bool mpPlug(const QString &acMountName = QStringLiteral("dongle"));
    bool mpUnplug();
    QString mpMountFolder(const QString &acMountName = QStringLiteral("dongle")) const;

    // The record lines the stand-in clients wrote; the value of the first line that begins
    // with acKey followed by a blank (the empty text when there is none); how many lines
    // begin with acKey.
    QStringList mpRecord() const;
    QString mpRecordValue(const QString &acKey) const;
    int mpRecordCount(const QString &acKey) const;

    // An X display name (":N") on which no server listens: a display that is gone.
    static QString mpStaleDisplay();

private:
    bool mpRunFakeDongle(const QStringList &acArguments);

    PrivateTemporaryDir mDir;
};

// A process started as a shell starts one (SIGPIPE at its default action), and if asked in a
// session of its own (so that its process group is its own), optionally with a terminal device
// as its controlling terminal and standard input. If asked (root only, PrivateNamespace.h): in a
// private mount namespace in which the file mPasswordFile is the password database
// (/etc/passwd); in a UTS namespace of its own whose host name is mHostName. When a namespace
// cannot be made, the process ends with kNoNamespaceExitCode before its program runs.
class SessionProcess : public QProcess
{
    Q_OBJECT

public:
    static constexpr int kNoNamespaceExitCode = 121;

    using QProcess::QProcess;
    bool mOwnSession = false;
    QByteArray mTerminal;
    QByteArray mPasswordFile;
    QByteArray mHostName;

protected:
    void setupChildProcess() override;
};

// A pseudo-terminal: the test holds the master side, a child gets the slave side.
class PseudoTerminal
{
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool mpIsOpen() const { return mMaster >= 0; }
    QByteArray mpSlaveName() const { return mSlaveName; }
    // Types the bytes on the keyboard (Ctrl+C is "\x03").
    bool mpType(const QByteArray &acBytes);
    // Closes the master side: the terminal hangs up.
    void mpClose();

private:
    int mMaster = -1;
    QByteArray mSlaveName;
};

// The real launcher binary as a child process, with its standard output collected.
class LauncherProcess : public QObject
{
    Q_OBJECT

public:
    explicit LauncherProcess(QObject *apParent = nullptr);
    ~LauncherProcess() override;

    void mpStart(const QProcessEnvironment &acEnvironment, const QStringList &acArguments = {});
    // Has the launcher started with acName as its host name (see SessionProcess).
    void mpSetHostName(const QByteArray &acName) { mProcess.mHostName = acName; }
    // Starts the launcher as the leader of a session and process group of its own, as a shell
    // does; with a terminal, that is its controlling terminal and standard input.
    void mpStartInOwnSession(const QProcessEnvironment &acEnvironment,
                             const QByteArray &acTerminal = QByteArray());
    // Starts the launcher with acPasswordFile as its password database (see SessionProcess).
    void mpStartWithPasswordFile(const QProcessEnvironment &acEnvironment,
                                 const QByteArray &acPasswordFile,
                                 const QStringList &acArguments = {});
    QProcess &mpProcess() { return mProcess; }
    QByteArray mpOutput() const { return mOutput; }
    bool mpHasLine(const QString &acText) const;
    int mpLineCount(const QString &acText) const;
    // The console time stamp of the aIndex-th line (from 0) that holds acText; invalid when
    // there is none.
    QDateTime mpLineTime(const QString &acText, int aIndex = 0) const;
    // SIGTERM, then waits up to 10 s for the end; true when it ended by itself with code 0.
    bool mpTerminate();

private:
    SessionProcess mProcess;
    QByteArray mOutput;
};
