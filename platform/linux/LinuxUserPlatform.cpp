#include "LinuxUserPlatform.h"

#include <QFile>
#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
// The fields of a password database entry that the launcher uses.
struct PasswdEntry
{
    QByteArray mAccount;
    QByteArray mGecos;
    QByteArray mHome;
};

// The password database entry of aUid, or false when there is none.
bool gpReadPasswdEntry(uid_t aUid, PasswdEntry &aEntry)
{
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    struct passwd entry {};
    struct passwd *result = nullptr;
    if (::getpwuid_r(aUid, &entry, buffer.data(), buffer.size(), &result) != 0
        || result == nullptr)
        return false;
    aEntry.mAccount = QByteArray(entry.pw_name ? entry.pw_name : "");
    aEntry.mGecos = QByteArray(entry.pw_gecos ? entry.pw_gecos : "");
    aEntry.mHome = QByteArray(entry.pw_dir ? entry.pw_dir : "");
    return true;
}
} // namespace

QString LinuxUserPlatform::mpDisplayNameFromGecos(const QByteArray &acGecos)
{
    const int comma = acGecos.indexOf(',');
    return QString::fromUtf8(comma < 0 ? acGecos : acGecos.left(comma));
}

bool LinuxUserPlatform::mpGetDisplayName(QString &aName)
{
    PasswdEntry entry;
    if (!gpReadPasswdEntry(::getuid(), entry))
        return false;
    aName = mpDisplayNameFromGecos(entry.mGecos);
    return true;
}

bool LinuxUserPlatform::mpGetLogonName(QString &aName)
{
    PasswdEntry entry;
    if (!gpReadPasswdEntry(::getuid(), entry))
        return false;
    aName = QString::fromUtf8(entry.mAccount);
    return true;
}

bool LinuxUserPlatform::mpGetHomeFolder(QString &aFolder)
{
    // The effective user's: the one whose files the process makes, and whom the checks of the
    // local-server folder take for its owner.
    PasswdEntry entry;
    if (!gpReadPasswdEntry(::geteuid(), entry) || entry.mHome.isEmpty())
        return false;
    aFolder = QFile::decodeName(entry.mHome);
    return true;
}

QByteArray LinuxUserPlatform::mpGetEnvironmentValue(const char *apName)
{
    // qgetenv gives an empty, not a null, array for a variable that is set but empty.
    return qEnvironmentVariableIsSet(apName) ? qgetenv(apName) : QByteArray();
}
