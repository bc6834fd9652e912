#include "LinuxUserPlatform.h"

#include <QtGlobal>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {
// The password database entry of the real user id, or false when there is none.
bool gpReadPasswdEntry(QByteArray &aAccount, QByteArray &aGecos)
{
    long bufferSize = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    if (bufferSize <= 0)
        bufferSize = 16384;
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    struct passwd entry {};
    struct passwd *result = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0
        || result == nullptr)
        return false;
    aAccount = QByteArray(entry.pw_name ? entry.pw_name : "");
    aGecos = QByteArray(entry.pw_gecos ? entry.pw_gecos : "");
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
    QByteArray account;
    QByteArray gecos;
    if (!gpReadPasswdEntry(account, gecos))
        return false;
    aName = mpDisplayNameFromGecos(gecos);
    return true;
}

bool LinuxUserPlatform::mpGetLogonName(QString &aName)
{
    QByteArray account;
    QByteArray gecos;
    if (!gpReadPasswdEntry(account, gecos))
        return false;
    aName = QString::fromUtf8(account);
    return true;
}

QByteArray LinuxUserPlatform::mpGetEnvironmentValue(const char *apName)
{
    // qgetenv gives an empty, not a null, array for a variable that is set but empty.
    return qEnvironmentVariableIsSet(apName) ? qgetenv(apName) : QByteArray();
}
