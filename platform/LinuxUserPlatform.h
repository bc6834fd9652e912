#pragma once

#include "UserPlatform.h"

// The user from the password database entry of the real user id: the display name is the
// first comma-separated field of its GECOS field, the logon name its account name. The error
// box is a Qt message box when a window system is available, otherwise text on standard error.
class LinuxUserPlatform : public UserPlatform
{
public:
    bool mpGetDisplayName(QString &aName) override;
    bool mpGetLogonName(QString &aName) override;
    QByteArray mpGetEnvironmentValue(const char *apName) override;
    void mpShowErrorBox(const QString &acText, const QString &acCaption) override;
    QString mpGetOperatingSystemName() override;

    // The display name that a GECOS field gives: its text up to the first comma.
    static QString mpDisplayNameFromGecos(const QByteArray &acGecos);
    // True when message boxes can be shown: a GUI application on a platform with a screen
    // that someone can see (not "offscreen" or "minimal").
    static bool mpCanShowWindows();
};
