/*
 * Turns SIGTERM and SIGINT into a Qt signal. The handler writes the signal number as one byte into
 * one end of a socket pair, and a QSocketNotifier on the other end wakes the event loop, which
 * reads the bytes and emits sgTerminationRequested for each. The pair and the installed flag are
 * shared by the whole process, so only the first object that gets hold of the flag sets them up.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int sgSignalSockets[2] = {-1, -1};
std::atomic<bool> sgInstalled{false};

void gpOnSignal(int aSignal)
{
    // write may change errno, and the code the signal interrupted may be about to read it, so
    // errno is restored.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(aSignal);
    [[maybe_unused]] const ssize_t written = ::write(sgSignalSockets[0], &byte, 1);
    errno = savedErrno;
}

bool gpInstallHandler(int aSignal, void (*apHandler)(int))
{
    struct sigaction action {};
    action.sa_handler = apHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(aSignal, &action, nullptr) == 0;
}
} // namespace

TerminationSignals::TerminationSignals(QObject *apParent) : QObject(apParent)
{
    // A second object finds the flag already set and keeps mNotifier null, so it reports inactive
    // and its destructor does nothing.
    if (sgInstalled.exchange(true))
        return;
    // Non-blocking, so the handler's write never blocks when the buffer is full; that byte is
    // dropped instead.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sgSignalSockets)
        != 0) {
        // Resets the flag on failure, so a later object can try again.
        sgInstalled = false;
        return;
    }
    mNotifier = new QSocketNotifier(sgSignalSockets[1], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, &TerminationSignals::mpOnReadable);
    gpInstallHandler(SIGTERM, gpOnSignal);
    gpInstallHandler(SIGINT, gpOnSignal);
}

TerminationSignals::~TerminationSignals()
{
    if (mNotifier == nullptr)
        return;
    // Default handlers come back before the pair is closed, so no handler writes into a closed or
    // reused descriptor.
    gpInstallHandler(SIGTERM, SIG_DFL);
    gpInstallHandler(SIGINT, SIG_DFL);
    delete mNotifier;
    ::close(sgSignalSockets[0]);
    ::close(sgSignalSockets[1]);
    sgSignalSockets[0] = sgSignalSockets[1] = -1;
    sgInstalled = false;
}

void TerminationSignals::mpOnReadable()
{
    unsigned char byte = 0;
    // Drains every waiting byte, because several signals may arrive before one activation; the
    // read fails once the non-blocking socket is empty.
    while (::read(sgSignalSockets[1], &byte, 1) == 1)
        emit sgTerminationRequested(byte);
}
