#include "ClientProcess.h"

#include "TerminationSignals.h"

#include <unistd.h>

void ClientProcess::setupChildProcess()
{
    ::setsid();
    TerminationSignals::mpRestoreInChild();
}
