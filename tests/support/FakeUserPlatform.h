#pragma once

#include "UserPlatform.h"

#include <QStringList>

// User names and environment as the test sets them; error boxes are recorded, not shown.
// Installs itself while it lives.
class FakeUserPlatform : public UserPlatform
{
public:

    bool mDisplayNameOk = true;
    QString mDisplayName;
    bool mLogonNameOk = true;
    QString mLogonName;
    QByteArray mUserNameVariable; // null: USERNAME unset
    QStringList mBoxes;           // "<caption>|<text>" per box shown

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
    QByteArray mpGetEnvironmentValue(const char *apName) override
    {
        return qstrcmp(apName, "USERNAME") == 0 ? mUserNameVariable : QByteArray();
    }
    void mpShowErrorBox(const QString &acText, const QString &acCaption) override
    {
        mBoxes << acCaption + QLatin1Char('|') + acText;
    }
    QString mpGetOperatingSystemName() override { return QStringLiteral("Test OS 1.0"); }

private:
    const PlatformInstallation<UserPlatform> mInstallation{this};
};
