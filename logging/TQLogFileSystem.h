#pragma once

#include <QString>

// The file operations of the log-file writer, with the reason of a failure in the system's
// words (as QFile::errorString gives it).

// Opens a regular file for appending (made when missing; emptied with aEmpty), closed on exec.
// A folder, fifo or device under the name is refused and never waited for. Answers the
// descriptor and the file's size, or -1 with the reason.
int gpOpenRegularFile(const QString &acPath, bool aEmpty, qint64 &aSize, QString &aReason);
// Whether the name stands for a file (a dangling symbolic link stands for none).
bool gpNameIsTaken(const QString &acPath);
// Whether the name still stands for the open file aDescriptor.
bool gpNameIsOpenFile(const QString &acPath, int aDescriptor);
// Whether gpMoveRegularFile can move the file as things stand: a regular file under the old
// name, and no folder under the new one. False with the reason the move would give.
bool gpCanMoveRegularFile(const QString &acFrom, const QString &acTo, QString &aReason);
// Renames a regular file, in one step replacing what the new name held; anything else under
// the old name, and a folder under the new one, stays where it is. False with the reason.
bool gpMoveRegularFile(const QString &acFrom, const QString &acTo, QString &aReason);
// Moves what the name holds (anything but a folder) to a name of its own beside it: the name
// with a random ending, made for it alone, so that nothing is put over another file. True with
// that name, or with an empty one when the name held nothing; false with the reason.
bool gpMoveAside(const QString &acPath, QString &aAside, QString &aReason);
// Moves what gpMoveAside set aside back under its name. False with the reason.
bool gpMoveBack(const QString &acAside, const QString &acPath, QString &aReason);
// Removes the name (not a folder). False with the reason.
bool gpRemoveFile(const QString &acPath, QString &aReason);
