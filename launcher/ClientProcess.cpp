/*
 * Hooks the shared child setup into QProcess's fork, before exec.
 */
#include "ClientProcess.h"

#include "ChildProcessSetup.h"

void ClientProcess::setupChildProcess()
{
    gpSetUpChildProcess();
}
