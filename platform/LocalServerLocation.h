#pragma once

#include "LocalServerFileName.h"

#include <QString>

// Where the local servers of one user live on Linux, so that another account can neither
// connect to them nor take their names:
//
//   $XDG_RUNTIME_DIR/<file>                  when XDG_RUNTIME_DIR is an absolute path to a
//                                            real folder (not a symbolic link) owned by this
//                                            user, with no access for group or others;
//   <cache>/dravenloop-<host>/<file>         otherwise; <cache> is $XDG_CACHE_HOME when that
//                                            is an absolute path, else ~/.cache ($HOME, else
//                                            the home folder of the password database);
//                                            <host> is the machine's host name (a home shared
//                                            by several machines holds one folder each). The
//                                            folder (and <cache>, when missing) is created
//                                            with mode 0700; it is refused unless it is a real
//                                            folder owned by this user with no access for group
//                                            or others.
//
// A folder in the shared temp folder is never used: another account could take its name
// first. <file> comes from the server name by gpLocalServerFileName (LocalServerFileName.h).
class LocalServerLocation
{
public:
    // The socket path for a server name; empty when no safe folder is available, with the
    // reason in aError.
    static QString mpGetServerPath(const QString &acName, QString &aError);

    // The private folder of this user's local servers; empty when there is none, with the
    // reason (why each candidate was refused) in aError.
    static QString mpGetServerFolder(QString &aError);
};
