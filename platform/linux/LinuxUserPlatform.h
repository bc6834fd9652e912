#pragma once

#include "LinuxBackend.h"

#include "UserPlatform.h"

// The user from the password database: the display name is the first comma-separated field
// of the GECOS field, the logon name the account name, both of the real user id's entry; the
// home folder is the home directory of the effective user id's entry.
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
