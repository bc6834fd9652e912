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
    // reason (why each candidate was refused) in aError.
    static QString mpGetServerFolder(QString &aError);

    // The user's own runtime folder (the first candidate for the servers' folder) when it is
    // private; empty otherwise, with the reason in aError when the system names one at all.
    // Nothing is created.
    static QString mpGetRuntimeFolder(QString &aError);
};
