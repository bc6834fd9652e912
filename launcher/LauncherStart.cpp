#include "LauncherStart.h"

#include "ProductConstants.h"
#include "TQLoggerItem.h"
#include "TQLoggerModel.h"
#include "UserPlatform.h"

QString gpSingleInstanceName(const QString &acUserName)
{
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(ProductConstants::LauncherInstanceName),
                                       acUserName);
}

bool gpRefuseSystemUser(const QString &acUserName)
{
    if (acUserName != QLatin1String("SYSTEM"))
        return false;
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelError,
        QStringLiteral("The launcher should not be run as SYSTEM user. Exiting now."), 0);
    UserPlatform::mpGet()->mpShowErrorBox(
        QStringLiteral("The Dravenloop Launcher application should not be run as SYSTEM user. "
                       "Exiting now."),
        QStringLiteral("Dravenloop Launcher Error"));
    return true;
}
