#pragma once

#include "PlatformSeam.h"

#include <QByteArray>
#include <QString>

// What the launcher program asks of the system about its user: the user's display and logon
// names, the home folder of its account, and an environment value (USERNAME, when the system
// gives no name).
class UserPlatform : public PlatformSeam<UserPlatform>
{
public:
    virtual ~UserPlatform();

    // The current user's display name; false when the system has none to give.
    virtual bool mpGetDisplayName(QString &aName) = 0;
    // The current user's logon (account) name; false when the system has none to give.
    virtual bool mpGetLogonName(QString &aName) = 0;
    // The home folder of the user's account (not $HOME); false when the system has none to give.
    virtual bool mpGetHomeFolder(QString &aFolder) = 0;
    // The raw bytes of an environment variable; a null array when it is unset.
    virtual QByteArray mpGetEnvironmentValue(const char *apName) = 0;
};

// The system's own implementation: LinuxUserPlatform,
// picked in linux/SystemPlatforms.cpp.
template <>
UserPlatform &PlatformSeam<UserPlatform>::mpSystem();
