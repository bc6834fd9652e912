#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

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
    mFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (mFd < 0)
        return;
    mNotifier = new QSocketNotifier(mFd, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::mpOnReadable);
}

TerminationSignals::~TerminationSignals()
{
    delete mNotifier;
    if (mFd >= 0)
        ::close(mFd);
}

void TerminationSignals::mpOnReadable()
{
    signalfd_siginfo info;
    while (::read(mFd, &info, sizeof info) == ssize_t(sizeof info)) {
        mRequested = true;
        emit sgTerminationRequested(int(info.ssi_signo));
    }
}
