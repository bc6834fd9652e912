#pragma once

#include "LinuxBackend.h"

#include <QByteArray>
#include <QString>
#include <QVector>

// One line of /proc/self/mountinfo: the device's major:minor (third field), the folder of the
// file system that is mounted (fourth field, "/" for its root; a bind mount of a sub-folder
// names it) and the mount point (fifth field), with their octal escapes decoded.
struct MountEntry
{
    quint32 mMajor = 0;
    quint32 mMinor = 0;
    QString mRoot;
    QString mMountPoint;
};

// The largest mountinfo read; a bigger file counts as holding no mounts.
constexpr qint64 kMountInfoLimit = 16 * 1024 * 1024;

// The entries of a mountinfo text, in its order. Lines that do not have the fields, whose
// major:minor is not two decimal numbers, or whose mount point decodes to a text with a zero
// byte, are left out.
QVector<MountEntry> gpParseMountInfo(const QByteArray &acText);

// The kernel writes blank, tab, newline and backslash in mount points as \ooo; these and any
// other three-digit octal escape up to \377 are decoded, anything else is kept as it stands.
QByteArray gpDecodeMountInfoEscapes(const QByteArray &acField);

// "major:minor" as two decimal numbers (a trailing newline allowed); false otherwise.
bool gpParseMajorMinor(const QByteArray &acText, quint32 &aMajor, quint32 &aMinor);
