#pragma once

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
// first. <file> comes from the server name by gpLocalServerFileName below.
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

// The largest socket path, in bytes of UTF-8, that a Linux socket address can hold.
constexpr int kLocalServerMaxPathBytes = 107;

// The file name of a server name within its folder. The name is used unchanged when it is
// not empty, is neither "." nor "..", holds no '/' and no NUL character, and
// "<folder>/<name>" takes at most 107 bytes of UTF-8. Any other name becomes "dravenloop-"
// followed by the first 32 lower-case hex digits of the SHA-256 of the name's UTF-8 bytes.
QString gpLocalServerFileName(const QString &acName, const QString &acFolder);

// Serialises the start of local servers of one name among the processes that use this
// framework: held from the first connection attempt until listening succeeded or failed, so
// that the name of a dead server is never removed while another process creates a new one.
// The lock is the file "<socket path>.lock" (flock, released when the process ends).
class LocalServerStartLock
{
public:
    explicit LocalServerStartLock(const QString &acServerPath);
    ~LocalServerStartLock();
    LocalServerStartLock(const LocalServerStartLock &) = delete;
    LocalServerStartLock &operator=(const LocalServerStartLock &) = delete;

    bool mpIsHeld() const { return mFd >= 0; }

private:
    int mFd = -1;
};
