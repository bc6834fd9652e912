#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

// On Linux the requests are SIGTERM, SIGINT and SIGHUP, blocked in every thread and read from a
// signalfd in the event loop; a broken pipe is SIGPIPE.

namespace {
sigset_t gpTerminationSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

bool TerminationSignals::mpBlock()
{
    const sigset_t set = gpTerminationSet();
    return ::pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

void TerminationSignals::mpIgnoreBrokenPipes()
{
    ::signal(SIGPIPE, SIG_IGN);
}

void TerminationSignals::mpRestoreInChild()
{
    ::signal(SIGPIPE, SIG_DFL);
    const sigset_t set = gpTerminationSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(QObject *apParent) : QObject(apParent)
{
    if (!mpBlock())
        return;
    const sigset_t set = gpTerminationSet();
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd < 0)
        return;
    mNotifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::mpOnReadable);
}

TerminationSignals::~TerminationSignals()
{
    if (mNotifier == nullptr)
        return;
    const int fd = int(mNotifier->socket());
    delete mNotifier;
    ::close(fd);
}

void TerminationSignals::mpOnReadable()
{
    signalfd_siginfo info;
    while (::read(int(mNotifier->socket()), &info, sizeof info) == ssize_t(sizeof info)) {
        mRequested = true;
        emit sgTerminationRequested(int(info.ssi_signo));
    }
}
