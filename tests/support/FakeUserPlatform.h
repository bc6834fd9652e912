/*
 * Each name or folder getter writes its out-parameter only when its Ok flag is set. On failure the
 * call returns false and the caller's variable keeps whatever it held.
 */
#pragma once

#include "UserPlatform.h"

#include <QByteArray>
#include <QString>

// User names and environment as the test sets them; installs itself while it lives.
class FakeUserPlatform : public UserPlatform
{
public:

    bool mDisplayNameOk = true;
    QString mDisplayName;
    bool mLogonNameOk = true;
    QString mLogonName;
    QByteArray mUserNameVariable; // null: USERNAME unset
    bool mHomeFolderOk = true;
    QString mHomeFolder;

    bool mpGetDisplayName(QString &aName) override
    {
        if (mDisplayNameOk)
            aName = mDisplayName;
        return mDisplayNameOk;
    }
    bool mpGetLogonName(QString &aName) override
    {
        if (mLogonNameOk)
            aName = mLogonName;
        return mLogonNameOk;
    }
    bool mpGetHomeFolder(QString &aFolder) override
    {
        if (mHomeFolderOk)
            aFolder = mHomeFolder;
        return mHomeFolderOk;
    }
    QByteArray mpGetEnvironmentValue(const char *apName) override
    {
        // Only USERNAME is answered; any other variable name gives a null QByteArray, as if unset.
        return qstrcmp(apName, "USERNAME") == 0 ? mUserNameVariable : QByteArray();
    }

private:
    const PlatformInstallation<UserPlatform> mInstallation{this};
};
