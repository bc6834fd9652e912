#include "LauncherStart.h"

#include "ErrorBoxPlatform.h"
#include "LocalServerLocation.h"
#include "ProductConstants.h"
#include "TQLoggerItem.h"
#include "TQLoggerModel.h"
#include "ZNRLogEscape.h"

#include <cstdio>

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
    ErrorBoxPlatform::mpGet()->mpShowErrorBox(
        QStringLiteral("The Dravenloop Launcher application should not be run as SYSTEM user. "
                       "Exiting now."),
        QStringLiteral("Dravenloop Launcher Error"));
    return true;
}

bool gpReportNoServerFolder(const QString &acInstanceName)
{
    QString error;
    if (!LocalServerLocation::mpGetServerPath(acInstanceName, error).isEmpty())
        return false;
    gpSayNoSafePlace(error);
    return true;
}

void gpSayNoSafePlace(const QString &acReason)
{
    const QString text = QStringLiteral("No safe place for local servers: %1 Exiting now.")
                             .arg(gpEscapeForLog(acReason));
    std::fprintf(stderr, "Dravenloop Launcher Error: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
