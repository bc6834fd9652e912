#pragma once

#include <QFile>
#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// A file attribute of the system (as chattr sets them) on a file while the object lives, or
// until mpClear(): immutable (the file cannot be renamed, written or removed) or append-only (it
// can only be written at its end: it cannot be renamed, emptied or cut back). Setting either
// needs root and a file system that keeps them (ext4, tmpfs); mpError() says why there is
// none, for QSKIP.
class FileAttribute
{
public:
    enum Kind { Immutable = FS_IMMUTABLE_FL, AppendOnly = FS_APPEND_FL };

    FileAttribute(const QString &acPath, Kind aKind) : mPath(acPath), mFlag(aKind)
    {
        if (::geteuid() != 0) {
            mError = QStringLiteral("file attributes are set by root only");
            return;
        }
        if (!mpChange(true)) {
            mError = QStringLiteral("setting a file attribute failed: ") + qt_error_string(errno);
            return;
        }
        mSet = true;
    }
    ~FileAttribute() { mpClear(); }
    FileAttribute(const FileAttribute &) = delete;
    FileAttribute &operator=(const FileAttribute &) = delete;

    bool mpIsSet() const { return mSet; }
    QString mpError() const { return mError; }
    // Takes the attribute off again; true when it is off.
    bool mpClear()
    {
        if (mSet && mpChange(false))
            mSet = false;
        return !mSet;
    }

private:
    bool mpChange(bool aOn) const
    {
        const int descriptor =
            ::open(QFile::encodeName(mPath).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = aOn ? flags | mFlag : flags & ~mFlag;
            done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        const int error = errno;
        ::close(descriptor);
        errno = error;
        return done;
    }

    QString mPath;
    int mFlag;
    bool mSet = false;
    QString mError;
};
