#pragma once

#include "PrivateFolderPath.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// Where tests make folders that local servers may use: every folder above them must be owned by
// this user or root and writable by nobody else (PrivateFolderPath.h), which the shared temp
// folder is not. The first that qualifies of: /run/dravenloop-tests (as root: open to a second
// uid that a test lets in), ~/.cache/dravenloop-tests (the home of the password database).
// Both are short, as socket paths below them must stay within 107 bytes. Mode 0755.
inline QString gpPrivateTemporaryBase()
{
    static const QString sBase = [] {
        QStringList candidates;
        if (::geteuid() == 0)
            candidates << QStringLiteral("/run/dravenloop-tests");
        if (const passwd *entry = ::getpwuid(::geteuid()))
            candidates << QFile::decodeName(entry->pw_dir) + QStringLiteral("/.cache/dravenloop-tests");
        QStringList refusals;
        for (const QString &candidate : candidates) {
            QDir().mkpath(candidate);
            ::chmod(QFile::encodeName(candidate).constData(), 0755);
            QTemporaryDir probe(candidate + QStringLiteral("/probe-XXXXXX"));
            QString reason = QStringLiteral("could not make a folder in it");
            if (probe.isValid() && !gpResolvePrivateFolder(probe.path(), false, reason).isEmpty())
                return candidate;
            refusals << candidate + QStringLiteral(": ") + reason;
        }
        qWarning("No folder for test folders that local servers may use: %s",
                 qPrintable(refusals.join(QStringLiteral("; "))));
        return candidates.value(0);
    }();
    return sBase;
}

// A temporary folder (mode 0700, removed with the object) below gpPrivateTemporaryBase: unlike
// one in the shared temp folder, it can serve as a runtime, cache or home folder.
class PrivateTemporaryDir : public QTemporaryDir
{
public:
    PrivateTemporaryDir() : QTemporaryDir(gpPrivateTemporaryBase() + QStringLiteral("/XXXXXX")) {}
};
