/*
 * Runs Xvfb as a child process and learns its display from the -displayfd pipe. mpStart forks,
 * sends the child's output to the log file and execs Xvfb with the number of the pipe's write end.
 * The parent closes its copy of that end, so a child that exits shows up as end of file, and then
 * mpReadDisplayNumber gathers bytes up to a newline within the time limit. mpStop sends SIGTERM
 * and reaps the child; the destructor runs it, and so does a start that fails after the fork.
 */
#include "XvfbServer.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

XvfbServer::~XvfbServer()
{
    mpStop();
}

bool XvfbServer::mpStart(const QString &acLogPath, int aTimeoutMs, QString *apReason)
{
    int fds[2];
    if (pipe(fds) != 0) {
        *apReason = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // Only the read end is close-on-exec; the write end must survive exec because Xvfb is told its
    // number.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const QByteArray log = acLogPath.toLocal8Bit();
    const QByteArray writeFd = QByteArray::number(fds[1]);
    mPid = fork();
    if (mPid == 0) {
        const int logFd = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (logFd >= 0) {
            dup2(logFd, STDOUT_FILENO);
            dup2(logFd, STDERR_FILENO);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", writeFd.constData(), "-screen", "0", "800x600x24",
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        // Reached only when exec fails; the parent then reads end of file.
        _exit(127);
    }
    // Without this close, read would never return 0 after the child dies, and the wait would last
    // until the timeout.
    close(fds[1]);
    if (mPid < 0) {
        close(fds[0]);
        *apReason = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    mDisplay = mpReadDisplayNumber(fds[0], aTimeoutMs, apReason);
    close(fds[0]);
    if (mDisplay.isEmpty()) {
        mpStop();
        return false;
    }
    return true;
}

QString XvfbServer::mpReadDisplayNumber(int aReadFd, int aTimeoutMs, QString *apReason)
{
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n')) {
        const qint64 left = aTimeoutMs - clock.elapsed();
        pollfd poller{aReadFd, POLLIN, 0};
        // The time left is worked out again on every round, so restarting after EINTR does not
        // stretch the total wait. A budget of 0 or less counts as a timeout without polling.
        const int ready = left > 0 ? poll(&poller, 1, int(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            *apReason = QStringLiteral("Xvfb did not report a display within %1 ms").arg(aTimeoutMs);
            return QString();
        }
        char buffer[16];
        const ssize_t got = read(aReadFd, buffer, sizeof buffer);
        if (got <= 0) {
            *apReason = QStringLiteral("Xvfb ended without a display (is it installed?)");
            return QString();
        }
        number.append(buffer, int(got));
    }
    // For example, "1\n" becomes ":1".
    return QStringLiteral(":") + QString::fromLatin1(number.trimmed());
}

void XvfbServer::mpStop()
{
    if (mPid <= 0)
        return;
    kill(mPid, SIGTERM);
    // waitpid is retried when a signal interrupts it, so the child is always reaped.
    while (waitpid(mPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Setting -1 makes later calls do nothing, so the destructor after a failed start or an
    // explicit stop is harmless.
    mPid = -1;
}
