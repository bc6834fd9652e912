#pragma once

#include "LocalServerFileName.h"

#include <QString>

// Where the local servers of one user live on Linux, so that another account can neither
// connect to them nor take their names:
//
//   $XDG_RUNTIME_DIR/<file>                  when XDG_RUNTIME_DIR is an absolute path to a
//                                            private folder (below); it is never created;
//   <cache>/dravenloop-<host>/<file>         otherwise; <cache> is $XDG_CACHE_HOME when that
//                                            is an absolute path, else ~/.cache ($HOME, else
//                                            the home folder of the password database);
//                                            <host> is the machine's host name, made one
//                                            harmless path component (gpLocalServerFolderName).
//                                            Missing folders on the way are created with mode
//                                            0700.
//
// A private folder is one that gpResolvePrivateFolder (PrivateFolderPath.h) accepts: a real
// folder of this user with no access for group or others, every folder on its resolved path
// owned by this user or root and writable by nobody else. The answer is that resolved path, so
// a link on the way can't be turned elsewhere afterwards. The shared temp folder is therefore
// never used: anybody may write there. <file> comes from the server name by
// gpLocalServerFileName (LocalServerFileName.h).
class LocalServerLocation
{
public:
    // The socket path for a server name; empty when no safe folder is available, with the
    // reason in aError.
    static QString mpGetServerPath(const QString &acName, QString &aError);

    // The private folder of this user's local servers; empty when there is none, with the
    // reason (why each candidate was refused) in aError.
    static QString mpGetServerFolder(QString &aError);

    // $XDG_RUNTIME_DIR, resolved, when it names a private folder; empty otherwise, with the
    // reason in aError when the variable is set at all. Nothing is created.
    static QString mpGetRuntimeFolder(QString &aError);
};
