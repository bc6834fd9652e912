/*
 * Start-up checks that main runs before the core exists: the per-user instance name, refusal of
 * the SYSTEM user, and the report when local servers have no safe folder.
 */
#include "LauncherStart.h"

#include "ErrorBoxPlatform.h"
#include "LocalServerLocation.h"
#include "ProductConstants.h"
#include "TQLogEscape.h"
#include "TQLoggerItem.h"
#include "TQLoggerModel.h"
#include "TQStandardError.h"

QString gpSingleInstanceName(const QString &acUserName)
{
    // Example: user "ann" gives "<launcher instance name>_ann". An empty user name leaves the name
    // ending in "_".
    return QStringLiteral("%1_%2").arg(QString::fromLatin1(ProductConstants::LauncherInstanceName),
                                       acUserName);
}

bool gpRefuseSystemUser(const QString &acUserName)
{
    // The comparison is exact and case-sensitive, so "system" passes.
    if (acUserName != QLatin1String("SYSTEM"))
        return false;
    TQLoggerModel::mpGetInstance(QString())->mpLog(
        TQLogLevelError,
        QStringLiteral("The launcher should not be run as SYSTEM user. Exiting now."), 0);
    ErrorBoxPlatform::mpGet()->mpShowErrorBox(
        QStringLiteral("The Dravenloop Launcher application should not be run as SYSTEM user. "
                       "Exiting now."),
        QStringLiteral("Dravenloop Launcher Error"));
    return true;
}

bool gpReportNoServerFolder(const QString &acInstanceName)
{
    QString error;
    // A non-empty server path means a safe place exists. Otherwise error holds the reason, which
    // is passed on.
    if (!LocalServerLocation::mpGetServerPath(acInstanceName, error).isEmpty())
        return false;
    gpSayNoSafePlace(error);
    return true;
}

void gpSayNoSafePlace(const QString &acReason)
{
    gpSayOnStandardError(
        QStringLiteral("Dravenloop Launcher Error: No safe place for local servers: %1 Exiting now.")
            .arg(gpEscapeForLog(acReason)));
}
