#pragma once

#include "PlatformSeam.h"

#include <QByteArray>
#include <QString>

// What the launcher program asks of the system about its user and its surroundings: the
// user's display and logon names, an environment value, an error box, and the name of the
// operating system for the start-up banner.
class UserPlatform : public PlatformSeam<UserPlatform>
{
public:
    virtual ~UserPlatform();

    // The current user's display name; false when the system has none to give.
    virtual bool mpGetDisplayName(QString &aName) = 0;
    // The current user's logon (account) name; false when the system has none to give.
    virtual bool mpGetLogonName(QString &aName) = 0;
    // The raw bytes of an environment variable; a null array when it is unset.
    virtual QByteArray mpGetEnvironmentValue(const char *apName) = 0;
    // Shows a modal error box with one OK button and returns when it is dismissed.
    virtual void mpShowErrorBox(const QString &acText, const QString &acCaption) = 0;
    // The operating system's name and version, for the start-up banner.
    virtual QString mpGetOperatingSystemName() = 0;
};

// The system's own implementation: LinuxUserPlatform.
template <>
UserPlatform &PlatformSeam<UserPlatform>::mpSystem();
