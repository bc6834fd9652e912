#pragma once

#include <QString>

// Where the local servers of one user live: a place of this user's that another account can
// neither reach nor take a name in, so that nobody else can connect to a server or start one
// under its name first. A socket path is answered only where the folder is safe; the rules of
// each system stand beside its implementation (on Linux: linux/LocalServerLocation.cpp).
class LocalServerLocation
{
public:
    // The socket path for a server name; empty when no safe folder is available, with the
    // reason in aError.
    static QString mpGetServerPath(const QString &acName, QString &aError);

    // The private folder of this user's local servers; empty when there is none, with the
    // reason (why each candidate was refused) in aError. apIsRuntimeFolder, when given, tells
    // whether it is the user's own runtime folder (the first candidate, never created) rather
    // than one that the system's rules make for the servers.
    static QString mpGetServerFolder(QString &aError, bool *apIsRuntimeFolder = nullptr);
};
