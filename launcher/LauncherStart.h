#pragma once

#include <QString>

// The per-user single-instance name: "dravenlooplauncher_<user name>".
QString gpSingleInstanceName(const QString &acUserName);

// The launcher must not run for the user "SYSTEM" (exactly so, with case). For that user it
// logs an Error line, shows the error box, returns when the box is dismissed, and answers
// true: the program must then end. Any other name passes.
bool gpRefuseSystemUser(const QString &acUserName);

// Without a safe folder for local servers (see LocalServerLocation) the launcher cannot keep to
// one instance per user and must end; no log output is attached yet to say so. Writes the
// reason on standard error and answers true when the server of acInstanceName has no safe
// place; answers false, silently, when it has one.
bool gpReportNoServerFolder(const QString &acInstanceName);

// Writes "Dravenloop Launcher Error: No safe place for local servers: <reason> Exiting now."
// on standard error (the reason escaped as in log lines).
void gpSayNoSafePlace(const QString &acReason);
