/*
 * Finds the user name by trying each source in turn and stopping at the first non-empty one.
 */
#include "UserName.h"

#include "TQLoggerItem.h"
#include "TQLoggerModel.h"
#include "UserPlatform.h"

QString gpGetCurrentUserName()
{
    UserPlatform *platform = UserPlatform::mpGet();
    QString name;
    QString found;
    if (platform->mpGetDisplayName(found))
        name = found;
    gpLog(TQLogLevelDebug, QStringLiteral("Username returned by GetUserNameEx: <<%1>>").arg(name));
    if (name.isEmpty()) {
        // found is cleared so that nothing left over from the first lookup passes as the logon
        // name.
        found.clear();
        if (platform->mpGetLogonName(found))
            name = found;
        gpLog(TQLogLevelDebug, QStringLiteral("Username returned by GetUserName: <<%1>>").arg(name));
    }
    if (name.isEmpty()) {
        name = QString::fromLatin1(platform->mpGetEnvironmentValue("USERNAME"));
        gpLog(TQLogLevelDebug, QStringLiteral("Username in USERNAME environment variable: <<%1>>").arg(name));
    }
    return name;
}
