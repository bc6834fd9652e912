/*
 * Starts a private Xvfb server and learns its display. mpStart gives Xvfb the write end of a pipe
 * through -displayfd, then mpReadDisplayNumber reads the number from the read end. mpStartForQt
 * runs mpStart first and only then sets Qt's environment. The destructor terminates and reaps any
 * child still recorded in mPid.
 */
#include "XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {
// Applies to each wait for the next byte, not to the whole read.
constexpr int kStartTimeoutMs = 15000;
}

XvfbServer::~XvfbServer()
{
    // mPid is -1 before a start, after a failed spawn, and once the child has been reaped.
    if (mPid > 0) {
        ::kill(mPid, SIGTERM);
        ::waitpid(mPid, nullptr, 0);
    }
}

bool XvfbServer::mpStartForQt(const QSize &acScreenSize, QString *apReason)
{
    if (!mpStart(acScreenSize, apReason))
        return false;
    qputenv("DISPLAY", mDisplay.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("XAUTHORITY");
    return true;
}

bool XvfbServer::mpStart(const QSize &acScreenSize, QString *apReason, const QStringList &acArguments)
{
    int fds[2];
    if (::pipe(fds) != 0) {
        *apReason = QString("pipe: %1").arg(std::strerror(errno));
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const QByteArray fd = QByteArray::number(fds[1]);
    // A 1280 by 800 size gives "1280x800x24".
    const QByteArray screen = QString("%1x%2x24").arg(acScreenSize.width()).arg(acScreenSize.height()).toLatin1();
    QList<QByteArray> extra;
    // The byte arrays must outlive the spawn, because args holds pointers into them.
    for (const QString &argument : acArguments)
        extra << argument.toLocal8Bit();
    std::vector<const char *> args = {"Xvfb", "-displayfd", fd.constData(), "-screen", "0",
                                      screen.constData(), "-nolisten", "tcp", "-br"};
    for (const QByteArray &argument : extra)
        args.push_back(argument.constData());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = ::posix_spawnp(&mPid, "Xvfb", &actions, nullptr,
                                       const_cast<char **>(args.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        mPid = -1;
        ::close(fds[0]);
        *apReason = QString("Xvfb could not be run: %1").arg(std::strerror(spawned));
        return false;
    }
    mDisplay = mpReadDisplayNumber(fds[0], apReason);
    ::close(fds[0]);
    return !mDisplay.isEmpty();
}

// Xvfb writes its display number and a line end to the descriptor once clients may connect;
// it closes it without a number when it fails.
QString XvfbServer::mpReadDisplayNumber(int aFd, QString *apReason)
{
    QByteArray number;
    pollfd ready = {aFd, POLLIN, 0};
    while (!number.endsWith('\n')) {
        // On a timeout mPid stays set, so the destructor still stops the server.
        if (::poll(&ready, 1, kStartTimeoutMs) <= 0) {
            *apReason = "Xvfb did not report a display in time";
            return QString();
        }
        char c;
        if (::read(aFd, &c, 1) != 1) {
            int status = 0;
            ::waitpid(mPid, &status, 0);
            mPid = -1;
            *apReason = QString("Xvfb could not be started (wait status %1)").arg(status);
            return QString();
        }
        number.append(c);
    }
    // "99\n" becomes ":99".
    return ":" + QString::fromLatin1(number.trimmed());
}
