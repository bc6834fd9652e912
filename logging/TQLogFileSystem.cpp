/*
 * Wraps the POSIX file calls the log writer needs; each reports failure with a reason from
 * qt_error_string instead of waiting. Opening checks the name with stat, opens without blocking,
 * then checks the descriptor with fstat before handing it over. Moves are tested with stat and
 * lstat before rename replaces the target in one step. gpMoveAside and gpMoveBack bracket a rename
 * that may have to be undone.
 */
#include "TQLogFileSystem.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString gpNotRegularReason(const struct stat &acInfo)
{
    // A folder gets the system's own text for EISDIR; a fifo, device or socket gets a fixed one.
    return S_ISDIR(acInfo.st_mode) ? qt_error_string(EISDIR) : QStringLiteral("Not a regular file");
}

// Why a file cannot be made whose folder is missing: the nearest folder above that exists may
// take no new entry (no permission, a read-only file system), so the missing one cannot be made.
QString gpMissingFolderReason(const QString &acPath)
{
    if (acPath.isEmpty())
        return qt_error_string(ENOENT);
    QFileInfo folder(QFileInfo(acPath).absolutePath());
    // Climbs toward the root until some folder exists, so the permission test below is made where
    // the missing folder would have to be created.
    while (!folder.exists() && !folder.isRoot())
        folder = QFileInfo(folder.absolutePath());
    if (::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) != 0)
        return qt_error_string(errno);
    // The nearest existing folder takes new entries, so the plain missing-entry reason stands.
    return qt_error_string(ENOENT);
}

// Takes the open descriptor on as the writer's: regular, emptied if asked, blocking again.
bool gpTakeOn(int aDescriptor, bool aEmpty, qint64 &aSize, QString &aReason)
{
    struct stat info {};
    // Tests the opened object itself, since the name may have been swapped after the stat in
    // gpOpenRegularFile.
    if (::fstat(aDescriptor, &info) != 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        aReason = gpNotRegularReason(info);
        return false;
    }
    // Setting the flags to O_APPEND alone drops O_NONBLOCK, so later writes block as usual and
    // still append.
    if ((aEmpty && ::ftruncate(aDescriptor, 0) != 0) || ::fcntl(aDescriptor, F_SETFL, O_APPEND) != 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    aSize = aEmpty ? 0 : qint64(info.st_size);
    return true;
}

} // namespace

int gpOpenRegularFile(const QString &acPath, bool aEmpty, qint64 &aSize, QString &aReason)
{
    const QByteArray path = QFile::encodeName(acPath);
    struct stat info {};
    if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
        aReason = gpNotRegularReason(info);
        return -1;
    }
    // Not blocking: a fifo put there since would otherwise hold the writer until a reader came.
    const int descriptor =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        // O_CREAT makes a missing file, so ENOENT here points to a missing folder on the way.
        aReason = errno == ENOENT ? gpMissingFolderReason(acPath) : qt_error_string(errno);
        return -1;
    }
    if (!gpTakeOn(descriptor, aEmpty, aSize, aReason)) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

bool gpNameIsTaken(const QString &acPath)
{
    struct stat info {};
    return ::stat(QFile::encodeName(acPath).constData(), &info) == 0;
}

bool gpNameIsOpenFile(const QString &acPath, int aDescriptor)
{
    struct stat named {};
    struct stat open {};
    return ::stat(QFile::encodeName(acPath).constData(), &named) == 0
           && ::fstat(aDescriptor, &open) == 0 && named.st_dev == open.st_dev
           && named.st_ino == open.st_ino;
}

bool gpCanMoveRegularFile(const QString &acFrom, const QString &acTo, QString &aReason)
{
    struct stat info {};
    if (::stat(QFile::encodeName(acFrom).constData(), &info) != 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        aReason = gpNotRegularReason(info);
        return false;
    }
    // lstat does not follow a symbolic link under the new name, and rename replaces the link
    // itself, so only a real folder there is refused.
    if (::lstat(QFile::encodeName(acTo).constData(), &info) == 0 && S_ISDIR(info.st_mode)) {
        aReason = qt_error_string(EISDIR);
        return false;
    }
    return true;
}

bool gpMoveRegularFile(const QString &acFrom, const QString &acTo, QString &aReason)
{
    if (!gpCanMoveRegularFile(acFrom, acTo, aReason))
        return false;
    if (::rename(QFile::encodeName(acFrom).constData(), QFile::encodeName(acTo).constData()) != 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    return true;
}

bool gpMoveAside(const QString &acPath, QString &aAside, QString &aReason)
{
    const QByteArray path = QFile::encodeName(acPath);
    struct stat info {};
    // Only a certain absence clears the result; any other lstat failure still goes on to try the
    // move.
    if (::lstat(path.constData(), &info) != 0 && errno == ENOENT) {
        aAside.clear();
        return true;
    }
    QByteArray aside = path + ".XXXXXX";
    // mkostemp replaces the six X's and creates the file, reserving a unique name that the rename
    // below then takes over.
    const int descriptor = ::mkostemp(aside.data(), O_CLOEXEC);
    if (descriptor < 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    ::close(descriptor);
    // The empty file made for the name is replaced in the same step.
    const bool moved = ::rename(path.constData(), aside.constData()) == 0;
    // Saved before unlink can change errno.
    const int error = errno;
    if (!moved)
        ::unlink(aside.constData());
    // ENOENT means the name emptied between lstat and rename, so nothing was moved; this counts as
    // success with an empty aside name.
    if (!moved && error != ENOENT) {
        aReason = qt_error_string(error);
        return false;
    }
    aAside = moved ? QFile::decodeName(aside) : QString();
    return true;
}

bool gpMoveBack(const QString &acAside, const QString &acPath, QString &aReason)
{
    const QByteArray aside = QFile::encodeName(acAside);
    if (::rename(aside.constData(), QFile::encodeName(acPath).constData()) != 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    return true;
}

bool gpRemoveFile(const QString &acPath, QString &aReason)
{
    if (::unlink(QFile::encodeName(acPath).constData()) != 0) {
        aReason = qt_error_string(errno);
        return false;
    }
    return true;
}
