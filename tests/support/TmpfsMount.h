#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// A small file system of its own (tmpfs, owned by the caller, mode 0755) mounted on a
// temporary folder while it lives: a disk that fills up, or one that cannot be written at all.
// Mounting needs root; mpError() says why there is none, for QSKIP.
class TmpfsMount
{
public:
    explicit TmpfsMount(qint64 aSizeBytes, bool aReadOnly = false)
    {
        if (::geteuid() != 0) {
            mError = QStringLiteral("mounting a file system needs root");
            return;
        }
        if (!mDir.isValid()) {
            mError = QStringLiteral("no temporary folder: ") + mDir.errorString();
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(aSizeBytes) + ",mode=0755";
        if (::mount("tmpfs", QFile::encodeName(mDir.path()).constData(), "tmpfs",
                    aReadOnly ? MS_RDONLY : 0, options.constData())
            != 0) {
            mError = QStringLiteral("mounting a tmpfs failed: ") + qt_error_string(errno);
            return;
        }
        mMounted = true;
    }
    ~TmpfsMount()
    {
        if (mMounted)
            ::umount2(QFile::encodeName(mDir.path()).constData(), MNT_DETACH);
    }
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool mpIsMounted() const { return mMounted; }
    QString mpError() const { return mError; }
    QString mpPath() const { return mDir.path(); }
    QString mpFilePath(const QString &acName) const { return mDir.filePath(acName); }

private:
    QTemporaryDir mDir;
    bool mMounted = false;
    QString mError;
};

// A folder this process cannot write into, and the reason the system gives. Root writes past
// permissions, so for root it is an empty read-only tmpfs; for others a folder of mode 0555.
class UnwritableFolder
{
public:
    UnwritableFolder()
    {
        if (::geteuid() == 0) {
            mMount = std::make_unique<TmpfsMount>(4096, true);
            mError = mMount->mpError();
            mPath = mMount->mpPath();
            mReason = qt_error_string(EROFS);
            return;
        }
        mPath = mDir.path();
        if (!mDir.isValid() || ::chmod(QFile::encodeName(mPath).constData(), 0555) != 0)
            mError = QStringLiteral("no folder to take the write permission from");
        mReason = qt_error_string(EACCES);
    }
    ~UnwritableFolder()
    {
        if (!mMount)
            ::chmod(QFile::encodeName(mPath).constData(), 0700);
    }
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;

    bool mpIsValid() const { return mError.isEmpty(); }
    QString mpError() const { return mError; }
    QString mpPath() const { return mPath; }
    QString mpReason() const { return mReason; }

private:
    QTemporaryDir mDir;
    std::unique_ptr<TmpfsMount> mMount;
    QString mPath;
    QString mReason;
    QString mError;
};
