#pragma once

#include "LinuxBackend.h"

#include "UserPlatform.h"

// The user from the password database entry of the real user id: the display name is the
// first comma-separated field of its GECOS field, the logon name its account name, the home
// folder its home directory.
class LinuxUserPlatform : public UserPlatform
{
public:
    bool mpGetDisplayName(QString &aName) override;
    bool mpGetLogonName(QString &aName) override;
    bool mpGetHomeFolder(QString &aFolder) override;
    QByteArray mpGetEnvironmentValue(const char *apName) override;

    // The display name that a GECOS field gives: its text up to the first comma.
    static QString mpDisplayNameFromGecos(const QByteArray &acGecos);
};
